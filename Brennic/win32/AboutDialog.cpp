/*
 * Shows the About box modally: DialogBoxParamW creates it from its template and returns only once
 * aboutProc, which centres the box as it opens, has ended it on OK or Cancel.
 */
#include "Brennic/win32/AboutDialog.h"

#include "Brennic/win32/Centre.h"
#include "resource.h"

namespace brennic::win32 {

namespace {

INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            centreWindow(dialog);
            // TRUE lets Windows give the first control the focus.
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace

void showAboutDialog(HINSTANCE instance, HWND owner) {
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, aboutProc, 0);
}

}  // namespace brennic::win32
