// Notices on POSIX systems: a line on standard error.
#include "Velk/platform/Notice.h"

#include <cstdio>

#include "Velk/platform/Text.h"

namespace velk::platform {

void showSystemNotice(const std::string& cp936Text) {
    std::fprintf(stderr, "%s\n", cp936ToUtf8(cp936Text).c_str());
}

}  // namespace velk::platform
