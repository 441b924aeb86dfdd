// Delivery of what sessions left behind: directories of runners that were killed or of a machine
// that went down, and applications a full spool could not take. Door sessions go to the spool
// given (none: they stay), local ones to the directory they were started in.
#pragma once

#include <string>
#include <vector>

#include "runner/delivery.h"

struct RecoveryReport {
  int sessions = 0;                   // session directories claimed and emptied
  std::vector<Placed> placed;         // every application delivered
  std::vector<std::string> failures;  // one line each; those sessions stay for a later start
};

RecoveryReport RecoverLeftSessions(const std::string& state, const std::string& spool,
                                   const SpooledHook& spooled = nullptr);
