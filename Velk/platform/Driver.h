// The operations the device code needs from the box's driver, and nothing more: the contract
// every backend keeps (win32 for real boxes on Windows, sim for the simulated box, absent where
// no driver for real boxes exists). No call has a time-out of its own.
//
// Threads. Every operation may be called from several threads at once, on different handles.
// The library uses each transfer handle from one thread only, which also closes it: it never
// closes a handle while another thread is inside a transfer on it.
//
// Connections. A handle belongs to the connection of the box it was opened in. When the box goes
// (unplugged, or gone from the bus), every transfer and control request on its handles fails
// from then on, and a read or write blocked on one in any thread ends at once, failed; a box
// plugged in again is a new connection, on which the old handles stay dead. Failed calls leave a
// handle open: it is still closed.
#pragma once

#include <cstdint>
#include <string>

namespace velk::platform {

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

using DriverHandle = std::intptr_t;
inline constexpr DriverHandle kInvalidHandle = -1;

// An enumeration of the present interfaces of one class; nullptr when it cannot be had.
using InterfaceSet = void*;

enum class InterfaceLookup {
    Found,        // the path of interface i was read
    NoMoreItems,  // i is past the last interface: the enumeration ends
    Skip,         // interface i could not be enumerated or its path not read
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual const char* name() const = 0;

    // The interfaces of one class present now: a snapshot, which boxes plugged in or out later
    // do not change. Does not wait for any box. nullptr when the system cannot enumerate the
    // class; a class without a present interface is an empty set, not nullptr.
    virtual InterfaceSet openInterfaceSet(const Guid& interfaceClass) = 0;
    // Interface index of the set, counted from 0; path is written only when Found. A nullptr set
    // has no items. Does not wait for any box.
    virtual InterfaceLookup interfacePath(InterfaceSet set, const Guid& interfaceClass,
                                          std::uint32_t index, std::string& path) = 0;
    // Frees the set; nullptr is allowed.
    virtual void closeInterfaceSet(InterfaceSet set) = 0;

    // Opens an interface path or a pipe path (interface path, backslash, pipe name). Does not
    // wait for the box to send or take anything. kInvalidHandle when the path names nothing
    // present or cannot be opened now.
    virtual DriverHandle open(const char* path) = 0;
    // A control request of the driver (an IOCTL_ code) on an interface or pipe handle. Blocks
    // until the driver has completed it; none of the library's requests waits for the box's
    // status or sound. false: the request failed, was refused (an unknown code, a handle it
    // does not apply to, sizes or a record it does not take) or the handle is dead; out is
    // then not to be used.
    virtual bool control(DriverHandle handle, std::uint32_t code, const void* in,
                         std::uint32_t inSize, void* out, std::uint32_t outSize) = 0;
    // One transfer from a pipe that comes from the box. Blocks, for as long as it takes, until
    // the box sends, the box goes, or the driver fails the handle's I/O. true: the transfer
    // arrived in buffer, with its length in *transferred. The read may be short (fewer than
    // size bytes, where the box ended the transfer early): the caller reads *transferred,
    // never size. false: nothing usable arrived, whatever *transferred holds: the handle is
    // dead, the box went, the pipe does not come from the box, or the buffer was smaller than
    // what the box sent (an overflow, as on a bulk pipe). transferred may be null.
    //
    // A close of the handle from another thread need not end the read (on Windows the box's
    // driver ends it, failed; the simulated box does not). The library does not rely on it: it
    // wakes a blocked reader by having the box send.
    virtual bool read(DriverHandle handle, void* buffer, std::uint32_t size,
                      std::uint32_t* transferred) = 0;
    // One transfer of size bytes to a pipe that goes to the box. Blocks until the box has
    // taken them all; a box that takes nothing keeps it blocked until the box goes. true: every
    // byte went; there is no short write. false: the transfer failed (dead handle, box gone, a
    // pipe that does not go to the box, a size the pipe does not take); some of the bytes may
    // have reached the box.
    virtual bool write(DriverHandle handle, const void* buffer, std::uint32_t size) = 0;
    // Releases the handle, whatever state its box is in. kInvalidHandle is allowed.
    virtual void close(DriverHandle handle) = 0;
};

// The backend of this process, chosen where the library is composed (Velk/compose/), above
// every backend. It is chosen on first use, from QX_DRIVER ("win32", "sim" or "absent"; on
// Windows also "win32-wine", for the project's test driver under wine) or, when unset or
// unknown, the platform's default: win32 on Windows; elsewhere there is no driver for real
// boxes, so every box is absent.
Driver& driver();

// Chooses the backend by name before the first use; false when the name is unknown or a
// backend is already in use.
bool selectDriver(const char* name);

// Tests only: forget the chosen backend so that the next use chooses again.
void resetDriverChoiceForTests();

// Tests only: makes backend the one in use from now on, whatever was chosen before, until
// resetDriverChoiceForTests. For a test's own backend, which wraps one of the library's; it is
// never destroyed, as a worker may still be inside it when the test ends.
void installDriverForTests(Driver& backend);

}  // namespace velk::platform
