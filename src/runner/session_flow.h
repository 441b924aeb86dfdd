// The runner's three commands: a local session, a door session and the recovery of what
// sessions left behind. Each returns the runner's exit status.
#pragma once

#include "runner/runner_options.h"

// Exit status when an application could not be delivered and waits in the state directory.
constexpr int kExitNotDelivered = 75;
// Exit status of a door session refused because every place is taken.
constexpr int kExitRefused = 1;

int RunLocalSession(const RunnerOptions& options);
int RunDoorSession(const RunnerOptions& options);
int RunRecovery(const RunnerOptions& options);
