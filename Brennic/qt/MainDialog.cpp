#include "Brennic/qt/MainDialog.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <utility>

#include "Brennic/core/Texts.h"
#include "Brennic/qt/AboutDialog.h"
#include "Brennic/qt/DialogUnits.h"

namespace brennic::qt {

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

MainDialog::MainDialog(DeviceFactory makeDevice, QWidget* parent)
    : QDialog(parent),
      test_(new QPushButton(text(BRENNIC_TEXT_SIGNAL_TEST), this)),
      timer_(new QTimer(this)),
      core_(*this, std::move(makeDevice)) {
    setObjectName(QStringLiteral("brennic"));
    setWindowTitle(text(BRENNIC_TEXT_APP_NAME));
    setFont(dialogFont());
    const DialogUnits units(font());
    resize(units.size(173, 46));

    // In tab order: cancel, About, then the test button. As in the Win32 dialog, a push button
    // with the focus takes Enter. Enter elsewhere is the Win32 dialog's OK command, which ends
    // it as cancel does: here cancel, the first of the two in the tab order, becomes the
    // dialog's default button when it shows, and takes that Enter.
    auto* cancel = new QPushButton(text(BRENNIC_TEXT_CANCEL), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(units.rect(114, 25, 50, 14));
    cancel->setAutoDefault(true);
    connect(cancel, &QPushButton::clicked, this, &MainDialog::reject);

    auto* about = new QPushButton(text(BRENNIC_TEXT_ABOUT), this);
    about->setObjectName(QStringLiteral("about"));
    about->setGeometry(units.rect(115, 7, 50, 14));
    about->setAutoDefault(true);
    connect(about, &QPushButton::clicked, this, &MainDialog::showAbout);

    // A check box drawn as a push button: it stays in while the test runs. Being a check box,
    // it leaves Enter to the default button.
    test_->setObjectName(QStringLiteral("test"));
    test_->setCheckable(true);
    test_->setAutoDefault(false);
    test_->setGeometry(units.rect(7, 7, 101, 32));
    connect(test_, &QPushButton::clicked, this,
            [this](bool pressed) { core_.testClicked(pressed); });
    setTabOrder(cancel, about);
    setTabOrder(about, test_);

    // A window here has no system menu of its own to extend: the About item goes into the
    // dialog's context menu, after a separator, as the Win32 dialog adds it to its system menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    auto* aboutItem = new QAction(text(BRENNIC_TEXT_ABOUT_MENU_ITEM), this);
    aboutItem->setObjectName(QStringLiteral("aboutItem"));
    connect(aboutItem, &QAction::triggered, this, &MainDialog::showAbout);
    addAction(aboutItem);

    connect(timer_, &QTimer::timeout, this, [this] { core_.timerTick(); });
}

int MainDialog::run() {
    // Centred before the initialisation, as the Win32 dialog centres itself: a message shown
    // from there opens over the place where the dialog will be.
    if (const QScreen* screen = this->screen(); screen != nullptr) {
        move(screen->availableGeometry().center() - rect().center());
    }
    core_.initialise();
    return exec();
}

void MainDialog::reject() {
    core_.cancel();
}

void MainDialog::showAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainDialog::showMessage(const char* message) {
    QMessageBox box(QMessageBox::NoIcon, text(BRENNIC_TEXT_APP_NAME), text(message),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("message"));
    box.button(QMessageBox::Ok)->setText(text(BRENNIC_TEXT_OK));
    box.exec();
}

void MainDialog::setTestText(const char* label) {
    test_->setText(text(label));
}

void MainDialog::setTestPressed(bool pressed) {
    test_->setChecked(pressed);
}

void MainDialog::setTestEnabled(bool enabled) {
    test_->setEnabled(enabled);
}

void MainDialog::startTimer(unsigned periodMs) {
    timer_->start(static_cast<int>(periodMs));
}

void MainDialog::endDialog() {
    timer_->stop();
    done(QDialog::Rejected);
}

}  // namespace brennic::qt
