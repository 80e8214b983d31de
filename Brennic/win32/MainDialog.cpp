/*
 * Runs the signal test's window as a modal Win32 dialog and passes its events to core_. dialogProc
 * finds the object through the dialog's user data and hands messages to handle(), which turns
 * clicks, timer ticks and cancelling into core_ calls and deals with the About box, icon and
 * painting itself. The core acts on the window through the DialogView overrides at the end. These
 * use window_, which is set at WM_INITDIALOG, so they need a running dialog.
 */
#include "Brennic/win32/MainDialog.h"

#include <utility>

#include "Brennic/core/Texts.h"
#include "Brennic/win32/AboutDialog.h"
#include "Brennic/win32/Centre.h"
#include "Brennic/win32/Wide.h"
#include "resource.h"

namespace brennic::win32 {

namespace {

constexpr UINT_PTR kTimerId = 1;
// System commands use their low four bits for the system's own purposes.
constexpr WPARAM kSystemCommandMask = 0xFFF0;

}  // namespace

MainDialog::MainDialog(HINSTANCE instance, DeviceFactory makeDevice)
    : instance_(instance),
      icon_(LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME))),
      core_(*this, std::move(makeDevice)) {}

void MainDialog::run() {
    DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_BRENNIC_DIALOG), nullptr, dialogProc,
                    reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK MainDialog::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        auto* self = reinterpret_cast<MainDialog*>(lParam);
        self->window_ = dialog;
    }
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find zero in the user data
    // and get FALSE, which leaves them to the default handling.
    auto* self = reinterpret_cast<MainDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return self != nullptr ? self->handle(message, wParam, lParam) : FALSE;
}

INT_PTR MainDialog::handle(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            initialise();
            return TRUE;
        case WM_SYSCOMMAND:
            // With the low four bits masked off, a command of 0x0012 compares as 0x0010 and still
            // opens the About box.
            if ((wParam & kSystemCommandMask) == IDM_ABOUTBOX) {
                showAboutDialog(instance_, window_);
                return TRUE;
            }
            return FALSE;
        case WM_PAINT:
            // FALSE while the window is not minimised leaves the painting to the dialog manager;
            // BeginPaint has not run by then.
            return paintMinimised() ? TRUE : FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(icon_);
        case WM_TIMER:
            if (wParam == kTimerId) {
                core_.timerTick();
            }
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_TEST:
                    if (HIWORD(wParam) == BN_CLICKED) {
                        core_.testClicked(IsDlgButtonChecked(window_, IDC_TEST) == BST_CHECKED);
                    }
                    return TRUE;
                case ID_APP_ABOUT:
                    showAboutDialog(instance_, window_);
                    return TRUE;
                // The dialog has no OK button; Enter ends it as the cancel button does.
                case IDOK:
                case IDCANCEL:
                    core_.cancel();
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

void MainDialog::initialise() {
    centreWindow(window_);
    wchar_t aboutItem[128] = {};
    const HMENU systemMenu = GetSystemMenu(window_, FALSE);
    if (systemMenu != nullptr && LoadStringW(instance_, IDS_ABOUTBOX, aboutItem, 128) > 0) {
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, aboutItem);
    }
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    // Comes last, so that whatever the core asks of the view finds the window centred and its
    // icons set.
    core_.initialise();
}

// Minimised, the dialog shows its icon centred where its client area was.
bool MainDialog::paintMinimised() {
    if (!IsIconic(window_)) {
        return false;
    }
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window_, &paint);
    SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(window_, &client);
    // Adding 1 rounds an odd gap up: a client area 37 wide with a 32-pixel icon gives (5 + 1) / 2
    // = 3.
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon_);
    EndPaint(window_, &paint);
    return true;
}

void MainDialog::showMessage(const char* text) {
    MessageBoxW(window_, widen(text).c_str(), widen(BRENNIC_TEXT_APP_NAME).c_str(), MB_OK);
}

void MainDialog::setTestText(const char* text) {
    SetDlgItemTextW(window_, IDC_TEST, widen(text).c_str());
}

void MainDialog::setTestPressed(bool pressed) {
    // CheckDlgButton sends no BN_CLICKED, so a state set here does not come back as testClicked.
    CheckDlgButton(window_, IDC_TEST, pressed ? BST_CHECKED : BST_UNCHECKED);
}

void MainDialog::setTestEnabled(bool enabled) {
    EnableWindow(GetDlgItem(window_, IDC_TEST), enabled ? TRUE : FALSE);
}

void MainDialog::startTimer(unsigned periodMs) {
    // Reusing kTimerId replaces a running timer instead of adding a second one.
    SetTimer(window_, kTimerId, periodMs, nullptr);
}

void MainDialog::endDialog() {
    // EndDialog only marks the dialog as ended; the window is destroyed after the current message
    // has been handled, so the calling core code still returns normally.
    EndDialog(window_, IDCANCEL);
}

}  // namespace brennic::win32
