// The main dialog in Qt 6 Widgets: the same controls, texts and behaviour as the Win32 one.
// Window events go to the toolkit-free SignalTestDialog; this class carries out what it asks.
#pragma once

#include <QDialog>

#include "Brennic/core/SignalTestDialog.h"

class QPushButton;
class QTimer;

namespace brennic::qt {

class MainDialog : public QDialog, private DialogView {
    Q_OBJECT
public:
    MainDialog(DeviceFactory makeDevice, QWidget* parent = nullptr);

    // The dialog's initialisation, then the dialog, modally; returns when it has ended.
    int run();
    // Cancel, Escape and closing the window all end here.
    void reject() override;

    void showAbout();

private:
    // DialogView.
    void showMessage(const char* text) override;
    void setTestText(const char* text) override;
    void setTestPressed(bool pressed) override;
    void setTestEnabled(bool enabled) override;
    void startTimer(unsigned periodMs) override;
    void endDialog() override;

    QPushButton* test_;
    QTimer* timer_;
    SignalTestDialog core_;
};

}  // namespace brennic::qt
