// Setting and removing environment variables from a test, on every platform the suite runs on.
#pragma once

#include <cstdlib>

namespace velk::test {

// nullptr removes the variable.
inline void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

}  // namespace velk::test
