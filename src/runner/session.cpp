/*
 * Ties a session directory to an object: the constructor fills it, Close completes its record, and
 * Finish removes it once delivery is done.
 */
#include "runner/session.h"

#include <time.h>

#include <stdexcept>

#include "runner/program_launch.h"
#include "runner/runner_log.h"
#include "runner/system_calls.h"

Session::Session(const std::string& state, const std::string& program, const SessionRecord& record)
    : state_(state), dir_(CreateSessionDir(state)), record_(record) {
  try {
    record_.session = dir_.id;
    record_.start = time(nullptr);
    WriteSessionRecord(dir_.path, record_);
    InstallProgram(program, dir_.path);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the directory must be removed here.
    RemoveSessionDir(dir_);
    throw;
  }
}

Session::~Session() {
  ReleaseSessionDir(dir_);
}

void Session::Close(int wait_status) {
  // Set before the write, so record() has both values even when writing fails.
  record_.end = time(nullptr);
  record_.exit_status = StatusOfWait(wait_status);
  try {
    WriteSessionRecord(dir_.path, record_);
  } catch (const std::runtime_error& e) {
    Log(state_, "session " + dir_.id + ": " + e.what(), LogLevel::kWarning);
  }
}

void Session::Finish() {
  try {
    RemoveSessionDir(dir_);
  } catch (const std::runtime_error& e) {
    Log(state_, e.what(), LogLevel::kWarning);
  }
}
