// What reaches the program outside its input records: Ctrl-C and Ctrl-Break through the
// console's control handler, and crashes. The control handler runs on a thread of its own; it
// only notes the event and wakes the main flow through an event object, which the console waits
// on beside its input. A crash gives the console back before the process ends.
#pragma once

#include "platform/windows_api.h"

// Installs the control handler, the wake-up event and the crash handlers; false with
// GetLastError() set on failure.
bool InstallConsoleEvents();

// Signalled when a control event has been noted.
HANDLE ConsoleWakeEvent();

// Whether Ctrl-C or Ctrl-Break was pressed since the last call; clears the note.
bool TakeBreakEvent();

// Whether one is noted and not yet taken; cheap enough for every character written.
bool BreakEventNoted();

// What the process leaves behind when it ends in a way of its own rather than the program's (the
// console gone, its window closed, a crash) is removed by `cleanup`, which the console device and
// the handlers here call on those ways out; it may run on the control handler's thread.
void SetLeaveCleanup(void (*cleanup)());
// Runs the cleanup once (later calls do nothing).
void RunLeaveCleanup();
