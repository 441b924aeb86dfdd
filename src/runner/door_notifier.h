// --notify for the door and --recover: records a pending notification for every application the
// run puts in the spool, and runs the notifiers: in a detached process for a door, so that the
// visitor never waits, in the foreground for --recover.
#pragma once

#include <string>
#include <vector>

#include "runner/delivery.h"
#include "runner/notify_queue.h"

class DoorNotifier {
 public:
  // Without a command (empty) nothing is recorded or run.
  DoorNotifier(const std::string& state, const std::string& spool, const std::string& command);

  // For DeliverToSpool and RecoverLeftSessions; nullptr without a command.
  SpooledHook Hook();

  // Detached: the records this run has made so far (with `all`, every record left pending).
  // A failure to start is logged; the records stay for a later start.
  void RunDetached(bool all);

  // Every record, in the foreground.
  NotifyReport RunAll();

 private:
  std::string state_, spool_;
  std::vector<std::string> command_;
  std::vector<std::string> recorded_;  // names of the records this run made
};
