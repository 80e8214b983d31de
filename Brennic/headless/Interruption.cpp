#include "Brennic/headless/Interruption.h"

#include <atomic>
#include <csignal>

namespace brennic {

namespace {

// Written by the handler, whichever thread the system runs it on, and read by the run's poll.
std::atomic<int> noted{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler must not take a lock");

extern "C" void noteSignal(int signal) {
    int none = 0;
    noted.compare_exchange_strong(none, signal);
    // The next one, of either kind, ends the process as usual.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

#if defined(_WIN32)

void noteInterruptions() {
    std::signal(SIGINT, noteSignal);
    std::signal(SIGTERM, noteSignal);
}

#else

void noteInterruptions() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

#endif

int interruptionSignal() {
    return noted.load();
}

}  // namespace brennic
