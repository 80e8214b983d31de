#include "Brennic/qt/Notices.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "Brennic/core/Texts.h"
#include "Velk/Velk.h"

namespace brennic::qt {

namespace {

void showNotice(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(BRENNIC_TEXT_APP_NAME), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("notice"));
    box.exec();
}

// The library returns from a notice when the user has seen it. Notices come from its worker
// threads as well as from the user-interface thread (a stop that fails); widgets live on the
// latter.
void onNotice(const char* utf8Text, void*) {
    const QString text = QString::fromUtf8(utf8Text);
    if (QThread::currentThread() == qApp->thread()) {
        showNotice(text);
    } else {
        QMetaObject::invokeMethod(
            qApp, [text] { showNotice(text); }, Qt::BlockingQueuedConnection);
    }
}

}  // namespace

void showLibraryNoticesAsMessageBoxes() {
    Velk_SetNoticeHandler(onNotice, nullptr);
}

}  // namespace brennic::qt
