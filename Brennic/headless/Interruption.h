// SIGINT and SIGTERM as a request to the headless run: the recording is stopped and its file
// finished before the program ends, instead of the program dying with the file unfinished.
#pragma once

namespace brennic {

// From now on the first SIGINT or SIGTERM is noted rather than ending the process; the next
// one ends it as usual, for a user who will not wait for the stop.
void noteInterruptions();

// The signal noted, 0 while none has come.
int interruptionSignal();

}  // namespace brennic
