// The worker threads every open device runs: the transport family's watcher, reader and writer,
// and the sound family's recorder and player. The table is filled here, above both families, so
// that opening a device (transport) names no family above its own.
#include "Velk/platform/Thread.h"
#include "Velk/sound/SoundWorkers.h"
#include "Velk/transport/Workers.h"

namespace velk::transport {

namespace {

using platform::ThreadPriority;

// The recorder keeps only small frames on its stack.
constexpr std::size_t kRecorderStack = 10000;

constexpr DeviceWorkers kDeviceWorkers{
    .watcher = {"QXWatch", ThreadPriority::Normal, 0, watcherWorker},
    .reader = {"QXDrv0", ThreadPriority::Normal, 0, readerWorker},
    .writer = {"QXDrv1", ThreadPriority::Normal, 0, writerWorker},
    // Above the others, so that the sound-in stream is read as fast as the box sends it.
    .recorder = {"QXDrv2", ThreadPriority::Highest, kRecorderStack, sound::recorderWorker},
    .player = {"QXDrv3", ThreadPriority::Normal, 0, sound::playerWorker},
};

}  // namespace

const DeviceWorkers& deviceWorkers() {
    return kDeviceWorkers;
}

}  // namespace velk::transport
