// The message boxes the library shows the user.
#pragma once

#include <string>

namespace velk::platform {

using NoticeHandler = void (*)(const char* utf8Text, void* context);

// An application's handler replaces the platform's message box. Without one, Windows shows a
// message box that stays on top and other systems print to standard error.
void setNoticeHandler(NoticeHandler handler, void* context);

// Shows text (code page 936) and returns when the user has dismissed it.
void showNotice(const std::string& cp936Text);

// The system's own way of showing a notice, used when no handler is set: one file per system
// (Notice_win32.cpp, Notice_posix.cpp).
void showSystemNotice(const std::string& cp936Text);

}  // namespace velk::platform
