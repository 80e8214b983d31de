// The main dialog, resource 102: the Win32 window of the signal test. Window events go to the
// toolkit-free SignalTestDialog; this class only carries out what it asks of the window.
#pragma once

#include <windows.h>

#include "Brennic/core/SignalTestDialog.h"

namespace brennic::win32 {

class MainDialog : private DialogView {
public:
    MainDialog(HINSTANCE instance, DeviceFactory makeDevice);
    // Runs the dialog modally; returns when it has ended.
    void run();

private:
    static INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
    void initialise();
    bool paintMinimised();

    // DialogView.
    void showMessage(const char* text) override;
    void setTestText(const char* text) override;
    void setTestPressed(bool pressed) override;
    void setTestEnabled(bool enabled) override;
    void startTimer(unsigned periodMs) override;
    void endDialog() override;

    HINSTANCE instance_;
    HICON icon_;
    HWND window_ = nullptr;
    SignalTestDialog core_;
};

}  // namespace brennic::win32
