// The virtual table a handle gets from the constructor an MSVC program calls: MSVC's five slots
// in the order applications see (run-time class, destructor, serialise, validity check, dump).
// The other checks call through the table only where an entry does something visible; the last
// three do nothing, so only their places show a swap. Built for x86_64 Windows, where the
// constructor's entry takes the handle as a plain first argument (i686's __thiscall does not).
#if defined(_WIN32) && defined(__x86_64__)

#include <gtest/gtest.h>

#include <cstring>

#include "Velk/Velk.h"

extern "C" {
CHusb_IO* velk_msvc_construct_int(void* memory, int deviceNumber);
void velk_msvc_get_runtime_class();
void velk_msvc_scalar_deleting_destructor();
void velk_msvc_serialize();
void velk_msvc_assert_valid();
void velk_msvc_dump();
}

namespace velk::test {
namespace {

TEST(MsvcTable, AHandleAnMsvcProgramConstructsHasMsvcsSlotsInTheApplicationsOrder) {
    // Device 0, which every test opens and closes: the destructor closes the handle's device,
    // and a slot no test touched stays that way.
    alignas(CHusb_IO) unsigned char memory[sizeof(CHusb_IO)];
    std::memset(memory, 0xA5, sizeof memory);
    CHusb_IO* handle = velk_msvc_construct_int(memory, 0);
    ASSERT_EQ(static_cast<void*>(handle), static_cast<void*>(memory));
    EXPECT_EQ(handle->deviceNumber, 0);

    using Entry = void (*)();
    const Entry* table = nullptr;
    std::memcpy(&table, memory, sizeof table);
    const Entry expected[] = {&velk_msvc_get_runtime_class, &velk_msvc_scalar_deleting_destructor,
                              &velk_msvc_serialize, &velk_msvc_assert_valid, &velk_msvc_dump};
    for (int slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(table[slot], expected[slot]) << "slot " << slot;
    }
    // Not through the table, which is MSVC's now.
    handle->CHusb_IO::~CHusb_IO();
}

}  // namespace
}  // namespace velk::test

#endif
