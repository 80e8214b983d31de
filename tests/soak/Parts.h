// The parts of the soak, each a function of the run. Every part leaves no device open and no
// worker running behind it.
#pragma once

#include <string>
#include <vector>

#include "SoakRun.h"
#include "WatchedDevice.h"

namespace velk::soak {

// 1,000 opens and closes: threads, handles and heap bytes back where they started.
void openAndClose(SoakRun& run);
// Unplugging during recordings and playbacks: honest results, released files, clean next jobs.
void unplugging(SoakRun& run);
// Four boxes recording, playing and taking calls at once: no lost pair, no mixed byte.
void fourBoxes(SoakRun& run);
// Random faults on four boxes: no crash, no hang, no dishonest result; all recover.
void randomFaults(SoakRun& run);
// Full disk (a child process with a file size limit) and unwritable paths during recording.
void fullDisk(SoakRun& run);
// The child process of fullDisk: one recording under the limit; returns the exit status.
int fullDiskChild(SoakRun& run);
// The device key never appears in what the library writes.
void secrets(SoakRun& run);

// Shared by the parts.
//
// Forgets every simulated box and plugs one for each device 0..count-1, each carrying its
// device's line pattern; the box ids, in device order.
std::vector<int> plugPatternBoxes(int count);
// Waits until no worker of the library runs and the boxes hold no handle; false after the
// bound, reported as a failure of the part.
bool waitForQuiet(SoakRun& run, const std::string& part, const std::vector<int>& boxes);
// The state of a device and its box in one line, for the report of a failed check.
std::string describeDevice(int device, int box);
// A whole recording of at least two pairs on a connected device: final header, the length
// StopReadSound gave, the device's line unbroken.
void checkCleanRecording(SoakRun& run, const std::string& part, WatchedDevice& device,
                         const std::string& file, const std::string& tag);

}  // namespace velk::soak
