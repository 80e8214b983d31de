// brennic: the signal-test program as a Qt 6 dialog on libVelk.
#include <QApplication>
#include <QIcon>
#include <memory>

#include "Brennic/core/VelkDevice.h"
#include "Brennic/qt/MainDialog.h"
#include "Brennic/qt/Notices.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brennic"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brennic/Brennic.ico")));
    brennic::qt::showLibraryNoticesAsMessageBoxes();

    brennic::VelkDevice* opened = nullptr;
    brennic::qt::MainDialog dialog([&opened](int deviceNumber) {
        auto device = std::make_unique<brennic::VelkDevice>(deviceNumber);
        opened = device.get();
        return device;
    });
    dialog.run();

    // Closed here rather than left to the end of the process, so that the library's workers
    // have ended before the process takes its memory away.
    if (opened != nullptr) {
        opened->handle().ExistUSB_IO();
    }
    return 0;
}
