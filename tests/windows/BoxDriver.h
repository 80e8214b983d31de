// The test driver under wine (tests/windows/driver): installs it into the wine prefix on first
// use and plugs and unplugs boxes through its control device.
#pragma once

#include <string>

#include "Velk/platform/Driver.h"

namespace velk::test {

class BoxDriver {
public:
    // Installed and answering on its control device, or the reason why not in error().
    static BoxDriver& instance();
    bool ready() const { return control_ != nullptr; }
    const std::string& error() const { return error_; }

    // Publishes a box under slot 0..3 on the interface class.
    bool plug(unsigned slot, const platform::Guid& interfaceClass);
    bool unplug(unsigned slot);

private:
    BoxDriver();
    bool install();
    bool openControl(unsigned realTimeoutMs);

    void* control_ = nullptr;
    std::string error_;
};

// A file in the folder of this test program.
std::string besideThisProgram(const char* file);

// The interface paths the library's Windows backend enumerates for the class, in the form wine
// opens (platform/WinePathDriver.h), waiting (real time, bounded) until there are count of
// them: interface arrival is asynchronous under wine.
bool waitForInterfaces(const platform::Guid& interfaceClass, std::size_t count,
                       unsigned realTimeoutMs, std::string* firstPath = nullptr);

}  // namespace velk::test
