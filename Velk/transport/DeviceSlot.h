// The per-device state record and the library-wide table of four of them. Handles hold only
// a device number; everything the library knows about a box lives in its slot.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "Velk/platform/Mutex.h"
#include "Velk/platform/ThreadSafety.h"
#include "Velk/platform/WakeSignal.h"
#include "Velk/transport/Ring.h"

namespace velk::transport {

inline constexpr int DEVICE_SLOTS = 4;
inline constexpr std::uint32_t kPacketSize = 64;

using Flag = std::atomic<std::uint8_t>;

// The mailbox of one worker thread for its whole life.
struct WorkerBlock {
    Flag run{0};
    // Counts the workers started in this block. A worker that a close gave up on may still
    // run when the device is opened again; it knows by this that the block is no longer its own.
    std::atomic<std::uint32_t> generation{0};
    // Makes a start, a retirement and an owner's write to the slot each one step (Workers.h).
    platform::Mutex startLock;
    // The worker's device. A worker never reaches into the handle that started it, since
    // that handle may be destroyed while a worker that did not stop in time still runs.
    std::atomic<int> deviceNumber{0};
    std::atomic<std::uint8_t*> transferBuf{nullptr};
    std::atomic<std::uint32_t> transferSize{0};
    char pipeName[20] = {};
    Flag startFlag{0};
    Flag sendRequest{0};
    char fileName[1024] = {};
    Flag playActive{0};
    Flag playFinished{0};
    Flag playStop{0};
};

// Call control, and what the reader stores for it from status packets.
struct LineState {
    // What SetDialPara holds until the application sets its own.
    static constexpr std::int32_t kDialPara1AtOpen = 5;
    static constexpr std::int32_t kDialPara2AtOpen = 5;
    static constexpr std::int32_t kDialPara3AtOpen = 6;

    std::atomic<std::uint32_t> diFlags{0};
    // As the device family's answers (DeviceState::answerLock).
    platform::Mutex oeLock;
    std::array<std::uint8_t, 65> oeData VELK_GUARDED_BY(oeLock) = {};
    // The buffers a lock guards here and in the slot are std::array rather than plain arrays:
    // clang checks a use through data() against the lock, where a plain array handed to memcpy
    // escapes the check.
    //
    // Keeps the store of a caller-number message and a decode of callerBuf apart, so that a
    // decode reads one whole message.
    platform::Mutex callerLock;
    std::array<std::uint8_t, 129> callerBuf VELK_GUARDED_BY(callerLock) = {};
    // The number ReadstrCallNmb hands out; valid until its next call for this device.
    std::array<char, 64> callerText VELK_GUARDED_BY(callerLock) = {};

    static constexpr std::size_t kRingEntries = 30;
    // Key codes come from the reader and from the recorder's sound packets: a push holds the
    // lock. The taking side needs none (Ring.h).
    platform::Mutex dtmfPushLock;
    Ring<std::uint8_t, kRingEntries> dtmfRing;
    Flag dtmfIn{0}, dtmfOut{0};
    Ring<std::uint16_t, kRingEntries> toneRing;
    std::atomic<std::uint16_t> toneIn{0}, toneOut{0};

    std::atomic<std::int32_t> dialPara1{0}, dialPara2{0}, dialPara3{0};
    platform::Mutex dialTextLock;
    std::array<char, 41> dialText VELK_GUARDED_BY(dialTextLock) = {};
};

// Recording, playback and the host streams.
struct SoundState {
    // No job is running after an open: a stop finds the last one ended.
    static constexpr std::uint8_t kRecordFinishedAtOpen = 1;
    static constexpr std::uint8_t kPlayParamAtOpen = 1;

    std::atomic<std::int32_t> recordLength{0};
    Flag recordFinished{0}, recordOn{0}, hostReadMode{0};
    // connectionLosses before the box was last told to stream, and the mode it was told.
    std::atomic<std::uint32_t> streamToldAtLosses{0};
    Flag streamMode{0};
    // Raised by a stop that gave up on a recorder still in its read: the stop's commands do
    // not wait for that recorder to pause (it cannot until the box sends).
    Flag recordWake{0};
    Flag playRequest{0};
    std::atomic<std::int32_t> playError{0};
    Flag playing{0}, playFromFile{0}, playSeekRequest{0};
    std::atomic<std::int32_t> playStartPermille{0};
    std::atomic<std::uint64_t> playFileLength{0}, playedBytes{0};
    Flag playMode{0}, playParam{0};
    std::atomic<std::uint32_t> hostReadSize{0};
    std::uint8_t hostReadBufA[528] = {};
    std::uint8_t hostReadBufB[528] = {};
    Flag hostReadFullA{0}, hostReadFullB{0}, hostReadNext{0};
    // 1 from OpenReadSoundInPC to CloseReadSoundInPC: tells the recorder's wait for a read
    // request that the stream was closed rather than not yet read.
    Flag hostReadOpen{0};
    std::atomic<std::int32_t> hostWriteSize{0};
    std::uint8_t hostWriteBuf[528] = {};
    Flag hostWriteFull{0};
    char recordNameCopy[1024] = {};
    char playNameCopy[1024] = {};
};

// Device information, flash and the reply cipher.
struct DeviceState {
    // The reader stores every answer as it comes, unasked ones too, while the application may
    // be copying out the last: the copies go under this lock, so that none is read half-written.
    platform::Mutex answerLock;
    std::array<std::uint8_t, 65> replyBuf VELK_GUARDED_BY(answerLock) = {};
    std::array<std::uint8_t, 51> spBuf VELK_GUARDED_BY(answerLock) = {};
    std::atomic<std::uint8_t> flashResult{0};
    std::atomic<std::uint16_t> adcWord{0};
    std::uint16_t deviceKeySched[7][10] = {};
    std::uint16_t callerKeySched[7][10] = {};
};

// The connection, its workers and the command channel belong to the record itself; each
// family above it keeps its fields in a group of its own.
struct DeviceSlot {
    // Connection and workers.
    WorkerBlock watcher, reader, writer, recorder, player;
    Flag watcherAlive{0}, readerAlive{0}, writerAlive{0}, recorderAlive{0}, playerAlive{0};
    Flag readerOnline{0};
    std::atomic<std::uint32_t> pipesOpen{0};
    Flag commandPipeLost{0}, recordPipeLost{0}, playPipeLost{0};
    std::atomic<std::uint32_t> linkNotice{0};
    // Counts the connections the reader declared lost. A box forgets a stream command with its
    // connection: a recording compares this count at its start with the one its command saw.
    std::atomic<std::uint32_t> connectionLosses{0};
    // Wakes the pipe workers early from an idle wait when they have something to do.
    platform::WakeSignal workerWake;
    // The sound workers' own: the streams' events (play requests, host blocks, starts and
    // stops) come dozens of times a second per box, and would otherwise wake the watcher and
    // the writer each time for nothing.
    platform::WakeSignal soundWake;
    // Wakes an application call that waits on the device the moment what it waits for changes:
    // the busy flag clears, a worker ends, a pipe opens.
    platform::WakeSignal stateChanged;

    // Command channel and status.
    std::atomic<std::uint32_t> telStatus{0};
    Flag recordPause{0};
    Flag recordReading{0};
    // Lock order: channelLock before claimLock, never the other way round. A hand-over holds
    // the channel for its waits and takes the claim lock for each placing of a packet; the
    // writer takes only the claim lock, and only try-locks the channel.
    //
    // One hand-over at a time per device, waits included.
    platform::Mutex channelLock;
    // Guards cmdBuf and sendRequest between the hand-over and the writer's claim, and the
    // busy flag's owner between a hand-over and a waiter that gives up.
    platform::Mutex claimLock VELK_ACQUIRED_AFTER(channelLock);
    std::array<std::uint8_t, kPacketSize> cmdBuf VELK_GUARDED_BY(claimLock) = {};
    // Counts the commands handed over; the last one owns the busy flag. Awaited: a waiter
    // gives that command up after its poll limit; nobody gives up the others.
    std::atomic<std::uint32_t> commandSerial{0};
    Flag commandAwaited{0};
    // The writer's outcome for each packet it wrote: the serial whose write ended last, and
    // by serial (modulo the size) whether it failed. The writer writes one packet at a time, so
    // a waiter that looks late still finds its own packet's outcome among the last ones.
    static constexpr std::uint32_t kWriteOutcomes = 16;
    std::atomic<std::uint32_t> writeEndedSerial{0};
    Flag writeFailed[kWriteOutcomes] = {};
    // Caller-number acknowledgements the reader owes the box. The reader never waits on the
    // channel: the writer sends them as soon as the channel is idle, and a hand-over sends
    // them before its own packet, which came after them.
    std::atomic<std::uint32_t> acksOwed{0};

    // The echo buffer of the handle that opened the device: the one pointer into an
    // application's memory, cleared under the lock before that handle can go away.
    platform::Mutex echoLock;
    std::uint8_t* echoTarget VELK_GUARDED_BY(echoLock) = nullptr;

    LineState line;
    SoundState sound;
    DeviceState device;
};

// The slot of a device number, or nullptr for a number outside 0..DEVICE_SLOTS-1.
DeviceSlot* findSlot(int deviceNumber);

// Stores the values a slot starts a connection with, status word 0x200.
void resetForOpen(DeviceSlot& slot);

// Single bits change by atomic read-modify-write: several threads change different bits of
// the same word at the same time.
inline void setBits(DeviceSlot& s, std::uint32_t bits) {
    s.telStatus.fetch_or(bits);
}
inline void clearBits(DeviceSlot& s, std::uint32_t bits) {
    s.telStatus.fetch_and(~bits);
}
// The outstanding command is complete (or was never handed over): the channel is free again,
// and whoever waits on it learns so at once.
inline void clearBusy(DeviceSlot& s) {
    clearBits(s, 0x10);  // TS_BUSY
    s.stateChanged.notify();
    if (s.acksOwed.load() != 0) {
        s.workerWake.notify();  // the writer sends an owed acknowledgement now
    }
}
// Clears the bits and tells whether any was set, in one step: an event is reported once.
inline bool takeBits(DeviceSlot& s, std::uint32_t bits) {
    return (s.telStatus.fetch_and(~bits) & bits) != 0;
}
inline bool hasBits(const DeviceSlot& s, std::uint32_t bits) {
    return (s.telStatus.load() & bits) != 0;
}

}  // namespace velk::transport
