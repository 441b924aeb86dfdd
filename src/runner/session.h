// One session's life in the state directory: its directory made with its record and the program
// in it, locked while the session lives, and the door's place it holds. Whatever way the runner
// leaves, a thrown error included, the destructor lets them go: the place is given back, and the
// directory is kept (its lock dropped) for a later start to deliver unless Finish removed it.
#pragma once

#include <string>

#include "posix/unique_fd.h"
#include "runner/session_record.h"
#include "runner/state_dir.h"

class Session {
 public:
  // Makes the directory in `state`, writes `record` (its session id and start filled in) and
  // installs `program` there. Throws; a directory half made is removed.
  Session(const std::string& state, const std::string& program, const SessionRecord& record);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return dir_.id; }
  const std::string& path() const { return dir_.path; }
  const SessionRecord& record() const { return record_; }

  // Holds the door's place `slot` until ReleaseSlot or the end of the session.
  void HoldSlot(UniqueFd slot) { slot_ = std::move(slot); }
  void ReleaseSlot() { slot_.Reset(); }

  // Completes the record with the program's end and wait status, for a later delivery if this
  // one fails; a record that cannot be written is logged.
  void Close(int wait_status);

  // Everything is delivered: removes the directory (one that stays is logged: its applications
  // are delivered already).
  void Finish();

 private:
  std::string state_;
  SessionDir dir_;
  SessionRecord record_;
  UniqueFd slot_;
};
