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
  std::vector<std::string> left;      // RecoverSessions: the ids still there (alive or failed)
};

// Every session of `state` no runner or program holds: for --recover and for a local start, whose
// state directory is a visitor's own.
RecoveryReport RecoverLeftSessions(const std::string& state, const std::string& spool,
                                   const SpooledHook& spooled = nullptr);

// The sessions `ids` only, those of one door's place (place_sessions.h): a door start's cost does
// not grow with the sessions running in the other places.
RecoveryReport RecoverSessions(const std::string& state, const std::string& spool,
                               const std::vector<std::string>& ids,
                               const SpooledHook& spooled = nullptr);
