/*
 * Turns code-page-936 text into UTF-8. On Windows the text goes by way of UTF-16 and the system's
 * tables, and comes back empty when a conversion fails. Elsewhere iconv converts it directly, and
 * the input comes back unchanged when no converter can be opened.
 */
#include "Velk/platform/Text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace velk::platform {

#if defined(_WIN32)

std::wstring cp936ToUtf16(const std::string& cp936) {
    if (cp936.empty()) {
        return {};
    }
    // With no buffer the call only returns the number of UTF-16 units needed; as the length is
    // passed explicitly, no terminator is counted.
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
    if (wide.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                            nullptr, nullptr);
    }
    return utf8;
}

#else

std::string cp936ToUtf8(const std::string& cp936) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return cp936;
    }
    // Two output bytes per input byte plus four spare: 3 bytes of input get room for 10.
    std::string out(cp936.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(cp936.data());
    std::size_t inLeft = cp936.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        // On failure iconv has already moved the pointers and counts past what it converted, so
        // the loop resumes at the offending byte. A lead byte cut off at the end of the text also
        // ends up as '?'.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            if (outLeft == 0) {
                break;  // cannot happen: three UTF-8 bytes at most per two input bytes
            }
            // A byte that is no character of the code page is shown as '?' and skipped.
            *outPtr++ = '?';
            --outLeft;
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

#endif

}  // namespace velk::platform
