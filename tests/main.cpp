// Every test program runs against the simulated box.
#include <gtest/gtest.h>

#include "Velk/platform/Driver.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!velk::platform::selectDriver("sim")) {
        return 2;
    }
    return RUN_ALL_TESTS();
}
