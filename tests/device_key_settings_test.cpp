// The device key and key-word multiplier: their defaults, a deployment's overrides through the
// environment, and what a malformed override does.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "DeviceFamilyFixture.h"
#include "Environment.h"
#include "Velk/device/KeySettings.h"
#include "Velk/device/ReplyCipher.h"

namespace velk::test {
namespace {

using device::KeySettings;

TEST(KeySettings, OverridesAreTakenOnlyWhenWellFormed) {
    const KeySettings builtIn = device::builtInKeySettings();
    struct Case {
        const char* key;
        const char* multiplier;
        bool accepted;
        std::uint16_t multiplierTaken;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, builtIn.multiplier},
        {"0123456789abcdef", nullptr, true, builtIn.multiplier},
        {" ~!@#$%^&*()_+{}", "258", true, 258},  // space and tilde are printable
        {nullptr, "0x1F4", true, 500},
        {nullptr, "0X00ff", true, 255},
        {nullptr, "65535", true, 65535},
        {nullptr, "0", true, 0},
        {"", nullptr, false, 0},
        {"0123456789abcde", nullptr, false, 0},    // 15 characters
        {"0123456789abcdefg", nullptr, false, 0},  // 17 characters
        {"0123456789abcd\tf", nullptr, false, 0},
        {"0123456789abcd\x7f"
         "f",
         nullptr, false, 0},
        {"0123456789abcd\xc3\xa9", nullptr, false, 0},  // 16 bytes, not ASCII
        {nullptr, "", false, 0},
        {nullptr, "65536", false, 0},
        {nullptr, "0x10000", false, 0},
        {nullptr, "-1", false, 0},
        {nullptr, "+5", false, 0},
        {nullptr, " 5", false, 0},
        {nullptr, "5 ", false, 0},
        {nullptr, "12a", false, 0},
        {nullptr, "0x", false, 0},
        {"0123456789abcdef", "oops", false, 0},  // one bad value rejects both
    };
    for (const Case& c : cases) {
        const std::optional<KeySettings> parsed = device::parseKeySettings(c.key, c.multiplier);
        const std::string label = std::string("key ") + (c.key ? "set" : "unset") +
                                  ", multiplier " + (c.multiplier ? c.multiplier : "unset");
        ASSERT_EQ(parsed.has_value(), c.accepted) << label;
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->multiplier, c.multiplierTaken) << label;
        if (c.key != nullptr) {
            EXPECT_EQ(std::memcmp(parsed->deviceKey.data(), c.key, 16), 0) << label;
        } else {
            EXPECT_EQ(parsed->deviceKey, builtIn.deviceKey) << label;
        }
    }
}

class KeyOverrideTest : public DeviceFamilyTest {
protected:
    void TearDown() override {
        DeviceFamilyTest::TearDown();
        setEnvironment("QX_DEVICE_KEY", nullptr);
        setEnvironment("QX_KEY_MULTIPLIER", nullptr);
        device::forgetKeySettingsForTests();
    }

    void override(const char* key, const char* multiplier) {
        setEnvironment("QX_DEVICE_KEY", key);
        setEnvironment("QX_KEY_MULTIPLIER", multiplier);
        device::forgetKeySettingsForTests();
    }
};

// A box built with the deployment's key: its answer, enciphered here under that key and
// multiplier, comes out right only if the library deciphers with them too.
TEST_F(KeyOverrideTest, TheEnvironmentSetsTheKeyAndMultiplierOfLibraryAndBox) {
    override("Deployment-Key#7", "0xBEEF");
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);

    const std::uint8_t plain[16] = {'p', 'l', 'a', 'i', 'n', ' ', 'b', 'y',
                                    't', 'e', 's', ' ', 'o', 'f', ' ', 'x'};
    device::KeySchedule deploymentKey, zero = {}, zeroInverse;
    device::expandKey(reinterpret_cast<const std::uint8_t*>("Deployment-Key#7"), 0xBEEF,
                      deploymentKey);
    device::invertSchedule(zero, zeroInverse);
    Packet answer{};
    answer[0] = 14;
    device::cipherBlocks(plain, answer.data() + 1, 16, deploymentKey);
    bus().setAnswer(box, 0x1E, answer);

    unsigned char out[17];
    ASSERT_EQ(handle.ReadModuleNmb(out), 1);
    unsigned char recovered[16];
    device::cipherBlocks(out, recovered, 16, zeroInverse);
    EXPECT_EQ(std::memcmp(recovered, plain, 16), 0);

    // The simulated box holds the same settings, so its own answers round-trip as well.
    ASSERT_EQ(handle.ReadManuSerial(out), 1);
    device::cipherBlocks(out, recovered, 16, zeroInverse);
    EXPECT_EQ(std::memcmp(recovered, bus().identity(box).manuSerial.data(), 16), 0);

    // The application's caller key is expanded with the deployment's multiplier too.
    const std::uint8_t callerKey[16] = {'c', 'a', 'l',  'l',  'e',  'r',  ' ',  'k',
                                        'e', 'y', 0x00, 0xFF, 0x80, 0x7F, 0x01, 0x99};
    handle.SetKey(callerKey);
    device::KeySchedule callerForward, callerInverse;
    device::expandKey(callerKey, 0xBEEF, callerForward);
    device::invertSchedule(callerForward, callerInverse);
    ASSERT_EQ(handle.ReadModuleNmb(out), 1);
    device::cipherBlocks(out, recovered, 16, callerInverse);
    EXPECT_EQ(std::memcmp(recovered, plain, 16), 0);

    // The settings were read once: a later change of the environment is not taken.
    setEnvironment("QX_DEVICE_KEY", "Another-Key#8765");
    setEnvironment("QX_KEY_MULTIPLIER", "258");
    const std::optional<KeySettings> inForce = device::keySettings();
    ASSERT_TRUE(inForce);
    EXPECT_EQ(inForce->multiplier, 0xBEEF);
    EXPECT_EQ(std::memcmp(inForce->deviceKey.data(), "Deployment-Key#7", 16), 0);
}

// The default would decipher with a key the deployment did not choose: the identity reads
// refuse instead, and everything else works.
TEST_F(KeyOverrideTest, AMalformedOverrideStopsOnlyTheIdentityReads) {
    override("too short", nullptr);
    CHusb_IO handle(0);
    const int box = plugAndOpen(handle);
    unsigned char out[17];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(handle.ReadModuleNmb(out), -4);
    EXPECT_EQ(handle.ReadManuSerial(out), -4);
    EXPECT_EQ(handle.ReadAdaptChar(out), -4);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_TRUE(bus().commands(box).empty());
    EXPECT_EQ(handle.ReadQX_Type(out), 1);
}

}  // namespace
}  // namespace velk::test
