// The program's UTF-8 texts as the UTF-16 that Windows shows whatever the system's code page.
#pragma once

#include <windows.h>

#include <string>

namespace brennic::win32 {

inline std::wstring widen(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), length);
    text.resize(static_cast<std::size_t>(length) - 1);
    return text;
}

}  // namespace brennic::win32
