// The About box, resource 100, shown modally over its owner.
#pragma once

#include <windows.h>

namespace brennic::win32 {

void showAboutDialog(HINSTANCE instance, HWND owner);

}  // namespace brennic::win32
