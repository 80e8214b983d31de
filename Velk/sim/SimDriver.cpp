#include "Velk/sim/SimDriver.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Velk/platform/Thread.h"
#include "Velk/sim/SimHub.h"
#include "Velk/sim/SimInterfaceClass.h"

namespace velk::sim {

namespace {

using platform::DriverHandle;
using platform::InterfaceLookup;

constexpr std::uint32_t kStatusProbe = 0x8000200C;
constexpr std::uint32_t kStreamSetup = 0x80002010;
constexpr std::uint32_t kPipeReset = 0x220008;

// The record the driver takes as the input of its own control requests. The data word is an
// address in the caller's process, which a 64-bit caller cannot even express in 32 bits: the
// box never follows it.
struct ControlRecord {
    std::uint32_t word0;
    std::uint32_t length;
    std::uint32_t data;
    std::uint32_t request;
};

bool isRequest(const void* in, std::uint32_t inSize, std::uint32_t length, std::uint32_t request) {
    ControlRecord record{};
    if (in == nullptr || inSize != sizeof record) {
        return false;
    }
    std::memcpy(&record, in, sizeof record);
    return record.word0 == 0 && record.length == length && record.request == request;
}

// A snapshot of the boxes of one class, as the enumeration found them when it was made.
struct InterfaceList {
    platform::Guid interfaceClass;
    std::vector<std::string> paths;
};

bool sameGuid(const platform::Guid& a, const platform::Guid& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

platform::InterfaceSet SimDriver::openInterfaceSet(const platform::Guid& interfaceClass) {
    SimHub::instance().noteEnumeration(platform::currentThreadName());
    auto list = std::make_unique<InterfaceList>();
    list->interfaceClass = interfaceClass;
    // A class the driver does not publish is simply empty, as with any unknown class.
    if (const std::optional<int> device = deviceOfInterfaceClass(interfaceClass)) {
        list->paths = SimHub::instance().pluggedPaths(*device);
    }
    return list.release();
}

InterfaceLookup SimDriver::interfacePath(platform::InterfaceSet set,
                                         const platform::Guid& interfaceClass, std::uint32_t index,
                                         std::string& path) {
    const auto* list = static_cast<const InterfaceList*>(set);
    if (list == nullptr || !sameGuid(list->interfaceClass, interfaceClass) ||
        index >= list->paths.size()) {
        return InterfaceLookup::NoMoreItems;
    }
    path = list->paths[index];
    return InterfaceLookup::Found;
}

void SimDriver::closeInterfaceSet(platform::InterfaceSet set) {
    delete static_cast<InterfaceList*>(set);
}

DriverHandle SimDriver::open(const char* path) {
    if (path == nullptr) {
        return platform::kInvalidHandle;
    }
    return SimHub::instance().open(path);
}

bool SimDriver::control(DriverHandle handle, std::uint32_t code, const void* in,
                        std::uint32_t inSize, void* out, std::uint32_t outSize) {
    const std::optional<SimEndpoint> target = SimHub::instance().endpoint(handle);
    if (!target) {
        return false;
    }
    const bool onInterface = !target->pipe;
    switch (code) {
        case kStatusProbe:
            if (!onInterface || !isRequest(in, inSize, 1, 1138) || out == nullptr || outSize != 1 ||
                !target->box->probe(target->connection)) {
                return false;
            }
            *static_cast<std::uint8_t*>(out) = 0;
            return true;
        case kStreamSetup:
            return onInterface && isRequest(in, inSize, 6, 1137) && outSize == 0 &&
                   target->box->setUpStream(target->connection);
        case kPipeReset:
            return !onInterface && target->box->resetPipe(target->connection, *target->pipe);
        default:
            return false;
    }
}

bool SimDriver::read(DriverHandle handle, void* buffer, std::uint32_t size,
                     std::uint32_t* transferred) {
    if (transferred != nullptr) {
        *transferred = 0;
    }
    const std::optional<SimEndpoint> source = SimHub::instance().endpoint(handle);
    if (!source || !source->pipe || buffer == nullptr) {
        return false;
    }
    switch (*source->pipe) {
        case Pipe::Status: {
            Packet packet{};
            // A buffer smaller than the packet overflows, as on a real bulk pipe.
            if (size < packet.size() ||
                !source->box->readStatus(source->connection, handle, packet)) {
                return false;
            }
            std::memcpy(buffer, packet.data(), packet.size());
            if (transferred != nullptr) {
                *transferred = static_cast<std::uint32_t>(packet.size());
            }
            return true;
        }
        case Pipe::SoundIn:
            return source->box->readSoundIn(source->connection, static_cast<std::uint8_t*>(buffer),
                                            size, transferred);
        default:
            return false;  // the command and sound-out pipes only go to the box
    }
}

bool SimDriver::write(DriverHandle handle, const void* buffer, std::uint32_t size) {
    const std::optional<SimEndpoint> sink = SimHub::instance().endpoint(handle);
    if (!sink || !sink->pipe || buffer == nullptr) {
        return false;
    }
    switch (*sink->pipe) {
        case Pipe::Command:
            return sink->box->writeCommand(sink->connection, handle,
                                           static_cast<const std::uint8_t*>(buffer), size);
        case Pipe::SoundOut:
            return sink->box->writeSoundOut(sink->connection,
                                            static_cast<const std::uint8_t*>(buffer), size);
        default:
            return false;  // the status and sound-in pipes only come from the box
    }
}

void SimDriver::close(DriverHandle handle) {
    SimHub::instance().close(handle);
}

}  // namespace velk::sim
