// Conversions of the library's code-page-936 texts.
#pragma once

#include <string>

namespace velk::platform {

std::string cp936ToUtf8(const std::string& cp936);

#if defined(_WIN32)
std::wstring cp936ToUtf16(const std::string& cp936);
#endif

}  // namespace velk::platform
