// A door session's clock: its idle limit and time limit, and the first reason found to end it.
// Shared by the relay and by the program run on the visitor's terminal directly.
#pragma once

#include "runner/pty_relay.h"

class SessionLimits {
 public:
  // A limit of 0 seconds is no limit.
  SessionLimits(int idle_seconds, int max_time_seconds)
      : idle_seconds_(idle_seconds), max_time_seconds_(max_time_seconds) {}

  // The session starts at `now_ms` (monotonic); the idle clock runs from there.
  void Start(long long now_ms) { started_ms_ = last_key_ms_ = now_ms; }
  void Key(long long now_ms) { last_key_ms_ = now_ms; }
  long long last_key_ms() const { return last_key_ms_; }
  bool idle_limited() const { return idle_seconds_ > 0; }

  // A reason to end the session; the first one stays.
  void End(RelayEnd why);
  bool ending() const { return ending_; }
  RelayEnd end() const { return ending_ ? end_ : RelayEnd::kProgramEnded; }

  // Milliseconds from `now_ms` until the nearer limit, at most `most_ms` (-1: no most, and -1
  // when no limit is set either, for a wait without end); a limit reached starts the ending (and
  // gives 0).
  int UntilLimit(long long now_ms, int most_ms);

 private:
  int idle_seconds_, max_time_seconds_;
  long long started_ms_ = 0, last_key_ms_ = 0;  // monotonic
  bool ending_ = false;
  RelayEnd end_ = RelayEnd::kProgramEnded;
};
