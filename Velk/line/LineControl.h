// The take and drop of the line, as far as tests reach into them.
#pragma once

namespace velk::line {

// Runs in the thread of every take or drop of a connected device, after it has read the hook
// state and before it changes it: a test puts a second caller's take or drop exactly there.
// nullptr removes it. Set it only while no take or drop runs.
using HookChangeProbe = void (*)(void* context);
void setHookChangeProbeForTests(HookChangeProbe probe, void* context);

}  // namespace velk::line
