// The library's Windows backend against the test driver under wine: what it finds, what it opens.
#include <gtest/gtest.h>

#include <string>

#include "BoxDriver.h"
#include "Velk/platform/Win32Driver.h"
#include "Velk/sim/SimInterfaceClass.h"

namespace velk::test {
namespace {

using platform::kInvalidHandle;

TEST(Win32DriverTest, FindsAPluggedBoxOpensItsPipesAndLosesItWhenUnplugged) {
    BoxDriver& driver = BoxDriver::instance();
    ASSERT_TRUE(driver.ready()) << driver.error();
    const platform::Guid interfaceClass = sim::interfaceClassOf(2);
    ASSERT_TRUE(waitForInterfaces(interfaceClass, 0, 5000));

    ASSERT_TRUE(driver.plug(0, interfaceClass));
    std::string path;
    ASSERT_TRUE(waitForInterfaces(interfaceClass, 1, 5000, &path));
    EXPECT_TRUE(waitForInterfaces(sim::interfaceClassOf(1), 0, 0)) << "published on one class";

    platform::Win32Driver backend;
    for (int pipe = 0; pipe < 4; ++pipe) {
        const std::string pipePath = path + "\\QXDrv" + std::to_string(pipe);
        const platform::DriverHandle handle = backend.open(pipePath.c_str());
        EXPECT_NE(handle, kInvalidHandle) << pipePath;
        backend.close(handle);
    }

    ASSERT_TRUE(driver.unplug(0));
    EXPECT_TRUE(waitForInterfaces(interfaceClass, 0, 5000));
    EXPECT_EQ(backend.open((path + "\\QXDrv0").c_str()), kInvalidHandle);
}

}  // namespace
}  // namespace velk::test
