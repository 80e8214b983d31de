/*
 * Forwards control calls, addressed by box id, to the simulated boxes. Most look the box up in the
 * hub and run one SimBox method on it, falling back to a neutral result when the id is unknown;
 * plugging in, resetting and questions about open handles or enumerating threads go to the hub
 * itself. The class keeps no state of its own, so locking is left to the hub and the boxes.
 */
#include "Velk/sim/SimBus.h"

#include <memory>

#include "Velk/sim/SimHub.h"

namespace velk::sim {

namespace {

// Runs action on the box if it exists; otherwise the call is harmless and gives fallback.
template <typename Result, typename Action>
Result onBox(int id, Result fallback, Action action) {
    // The shared pointer keeps the box alive for the whole action, which matters for the waiting
    // calls: a reset meanwhile cannot free the box under them.
    const std::shared_ptr<SimBox> box = SimHub::instance().box(id);
    // Result is deduced from fallback alone, so the fallback's type decides what the caller gets
    // back.
    return box ? action(*box) : fallback;
}

// The form for actions without a result; the number of arguments selects between the two.
template <typename Action>
void onBox(int id, Action action) {
    if (const std::shared_ptr<SimBox> box = SimHub::instance().box(id)) {
        action(*box);
    }
}

}  // namespace

SimBus& SimBus::instance() {
    // Built on first use, and thread-safe as a function-local static.
    static SimBus bus;
    return bus;
}

void SimBus::reset() {
    SimHub::instance().reset();
}

int SimBus::plug(int device) {
    return SimHub::instance().plug(device);
}

void SimBus::unplug(int box) {
    onBox(box, [](SimBox& b) { b.unplug(); });
}

void SimBus::replug(int box) {
    onBox(box, [](SimBox& b) { b.replug(); });
}

bool SimBus::isPlugged(int box) const {
    return onBox(box, false, [](SimBox& b) { return b.isPlugged(); });
}

void SimBus::inject(int box, const Packet& packet) {
    onBox(box, [&](SimBox& b) { b.inject(packet); });
}

void SimBus::setAnswer(int box, std::uint8_t commandCode, std::optional<Packet> answer) {
    // Capturing by reference is fine here because the action runs before onBox returns.
    onBox(box, [&](SimBox& b) { b.setAnswer(commandCode, answer); });
}

void SimBus::setAnswerDelay(int box, std::uint32_t ms) {
    onBox(box, [&](SimBox& b) { b.setAnswerDelay(ms); });
}

void SimBus::setWithholdAnswers(int box, bool withhold) {
    onBox(box, [&](SimBox& b) { b.setWithholdAnswers(withhold); });
}

void SimBus::holdTime(int box, std::optional<std::uint64_t> atMs) {
    onBox(box, [&](SimBox& b) { b.holdTime(atMs); });
}

std::vector<CapturedCommand> SimBus::commands(int box) const {
    return onBox(box, std::vector<CapturedCommand>{}, [](SimBox& b) { return b.commands(); });
}

std::vector<SentStatus> SimBus::statusSent(int box) const {
    return onBox(box, std::vector<SentStatus>{}, [](SimBox& b) { return b.statusSent(); });
}

bool SimBus::waitForCommands(int box, std::size_t count, std::uint32_t realTimeoutMs) const {
    // An unknown box gives false at once, without waiting out the timeout.
    return onBox(box, false, [&](SimBox& b) { return b.waitForCommands(count, realTimeoutMs); });
}

bool SimBus::waitForBlockedReads(int box, Pipe pipe, int count, std::uint32_t realTimeoutMs) const {
    return onBox(box, false,
                 [&](SimBox& b) { return b.waitForBlockedReads(pipe, count, realTimeoutMs); });
}

void SimBus::setProbeFails(int box, bool fails) {
    onBox(box, [&](SimBox& b) { b.setProbeFails(fails); });
}

void SimBus::setOpenable(int box, bool openable) {
    onBox(box, [&](SimBox& b) { b.setOpenable(openable); });
}

void SimBus::failNextRead(int box, Pipe pipe) {
    onBox(box, [&](SimBox& b) { b.failNextRead(pipe); });
}

void SimBus::failNextWrite(int box, Pipe pipe) {
    onBox(box, [&](SimBox& b) { b.failNextWrite(pipe); });
}

void SimBus::cancelPendingFailures(int box) {
    onBox(box, [](SimBox& b) { b.cancelPendingFailures(); });
}

void SimBus::holdWrites(int box, Pipe pipe, bool hold) {
    onBox(box, [&](SimBox& b) { b.holdWrites(pipe, hold); });
}

void SimBus::failHandle(int box, platform::DriverHandle handle) {
    onBox(box, [&](SimBox& b) { b.failHandle(handle); });
}

std::vector<platform::DriverHandle> SimBus::pipeHandles(int box, Pipe pipe) const {
    // Asks the hub rather than the box, because SimBox counts opens but does not record which
    // handles were opened.
    return SimHub::instance().pipeHandles(box, pipe);
}

std::set<std::string> SimBus::enumeratingThreads() const {
    return SimHub::instance().enumeratingThreads();
}

int SimBus::pipeResets(int box, Pipe pipe) const {
    return onBox(box, 0, [&](SimBox& b) { return b.pipeResets(pipe); });
}

int SimBus::openHandles(int box) const {
    // Handles open now, in contrast to opens below, which counts successful pipe opens and never
    // goes down.
    return SimHub::instance().openHandles(box);
}

int SimBus::opens(int box, Pipe pipe) const {
    return onBox(box, 0, [&](SimBox& b) { return b.opens(pipe); });
}

std::uint64_t SimBus::soundOutBytes(int box) const {
    // The fallback is spelled as a 64-bit zero because a plain 0 would make Result an int and
    // narrow large byte counts.
    return onBox(box, std::uint64_t{0}, [](SimBox& b) { return b.soundOutBytes(); });
}

std::string SimBus::interfacePath(int box) const {
    // The lambda returns a string by value, so the path is copied while the box is still held,
    // although SimBox hands out a reference.
    return onBox(box, std::string{}, [](SimBox& b) { return b.interfacePath(); });
}

}  // namespace velk::sim
