// The code-page-936 conversion on POSIX systems, through iconv.
#include "Velk/platform/Text.h"

#include <iconv.h>

namespace velk::platform {

std::string cp936ToUtf8(const std::string& cp936) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return cp936;
    }
    std::string out(cp936.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(cp936.data());
    std::size_t inLeft = cp936.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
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

}  // namespace velk::platform
