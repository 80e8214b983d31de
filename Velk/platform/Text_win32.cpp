// The code-page-936 conversions on Windows, by the system's own tables.
#include "Velk/platform/Text.h"

#include <windows.h>

namespace velk::platform {

std::wstring cp936ToUtf16(const std::string& cp936) {
    // MultiByteToWideChar fails on a length of 0, so empty text is answered before the call.
    if (cp936.empty()) {
        return {};
    }
    // Flags of 0 let the system substitute bytes it cannot map; MB_ERR_INVALID_CHARS would make
    // the call fail on them.
    const int n =
        MultiByteToWideChar(936, 0, cp936.data(), static_cast<int>(cp936.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(936, 0, cp936.data(), static_cast<int>(cp936.size()), wide.data(), n);
    }
    return wide;
}

std::string cp936ToUtf8(const std::string& cp936) {
    const std::wstring wide = cp936ToUtf16(cp936);
    // Covers both empty input and a failed first conversion; the caller cannot tell them apart.
    if (wide.empty()) {
        return {};
    }
    // Sized first, then filled: n excludes a terminator, so the string's length is exactly the
    // converted text.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                            nullptr, nullptr);
    }
    return utf8;
}

}  // namespace velk::platform
