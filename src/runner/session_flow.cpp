#include "runner/session_flow.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "runner/delivery.h"
#include "runner/door_notifier.h"
#include "runner/program_launch.h"
#include "runner/pty_relay.h"
#include "runner/recovery.h"
#include "runner/runner_log.h"
#include "runner/runner_signals.h"
#include "runner/runner_terminal.h"
#include "runner/same_terminal_run.h"
#include "runner/session_names.h"
#include "runner/session_record.h"
#include "runner/session_slots.h"
#include "runner/state_dir.h"
#include "runner/system_calls.h"

namespace {

std::string StateOf(const RunnerOptions& options) {
  return options.state.empty() ? DefaultStateDir() : options.state;
}

std::string ProgramOf(const RunnerOptions& options) {
  std::string program = options.program.empty() ? ProgramBesideRunner() : options.program;
  CheckProgram(program);
  return program;
}

// Text for the visitor: on a line of its own, written whole; a terminal that is gone is not an
// error here, the log and the exit status carry what matters.
void Say(const std::string& text) {
  std::string line = PrintableLine(text) + "\n";  // the terminal is back in its own modes
  ssize_t ignored = write(STDOUT_FILENO, line.data(), line.size());
  (void)ignored;
}

// The spool may belong to the group's account and be shared with its readers: it is made when
// missing (mode 0750) and must be a directory. A symbolic link in its place is refused: in a
// shared directory another user could plant one and have the applications land in a directory
// of theirs.
void EnsureSpoolDir(const std::string& spool) {
  if (mkdir(spool.c_str(), 0750) != 0 && errno != EEXIST) ThrowErrno("creating " + spool);
  std::string last = spool;  // "link/" would name the link's target
  while (last.size() > 1 && last.back() == '/') last.pop_back();
  struct stat st;
  if (lstat(last.c_str(), &st) != 0) ThrowErrno("the spool " + spool);
  if (S_ISLNK(st.st_mode))
    throw std::runtime_error("the spool " + spool + " is a symbolic link (give its target)");
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("the spool " + spool + " is not a directory");
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return "";  // gone or unreachable: kept in the state
  return buffer;
}

std::optional<std::string> Environment(const char* name) {
  const char* value = getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// A session directory with its record and the program in it.
SessionDir OpenSession(const std::string& state, const std::string& program,
                       SessionRecord& record) {
  SessionDir session = CreateSessionDir(state);
  try {
    record.session = session.id;
    record.start = time(nullptr);
    WriteSessionRecord(session.path, record);
    InstallProgram(program, session.path);
  } catch (...) {
    RemoveSessionDir(session);
    throw;
  }
  return session;
}

// The record completed with the end and the status, for a later delivery if this one fails.
void CloseRecord(const std::string& state, const SessionDir& session, SessionRecord& record,
                 int wait_status) {
  record.end = time(nullptr);
  record.exit_status = StatusOfWait(wait_status);
  try {
    WriteSessionRecord(session.path, record);
  } catch (const std::runtime_error& e) {
    Log(state, "session " + session.id + ": " + e.what());
  }
}

// Removes a delivered session's directory; a directory that stays is logged, not fatal: its
// applications are delivered already.
void FinishSession(const std::string& state, SessionDir& session) {
  try {
    RemoveSessionDir(session);
  } catch (const std::runtime_error& e) {
    Log(state, e.what());
  }
}

void LogRecovery(const std::string& state, const RecoveryReport& report) {
  for (const Placed& placed : report.placed)
    Log(state, "delivered " + placed.path + " from a session left behind");
  for (const std::string& failure : report.failures) Log(state, "left for later: " + failure);
}

// The line that says why a session was ended, or nothing when the program ended by itself.
std::string LimitMessage(RelayEnd end, const RunnerOptions& options) {
  if (end == RelayEnd::kIdle)
    return "qel: no key for " + std::to_string(options.idle_seconds) +
           " seconds, so the session has ended.";
  if (end == RelayEnd::kMaxTime)
    return "qel: the session has reached its limit of " + std::to_string(options.max_time_seconds) +
           " seconds and has ended.";
  return "";
}

// --recover's account of the notifiers it ran; false when one failed.
bool PrintNotifyReport(const RunnerOptions& options, const NotifyReport& report) {
  if (options.notify.empty()) return true;
  for (const std::string& failure : report.failures)
    std::fprintf(stderr, "qel: %s; tried again at the next start\n",
                 PrintableLine(failure).c_str());
  std::printf("qel: %d notification(s) sent, %zu left for later\n", report.sent,
              report.failures.size());
  return report.failures.empty();
}

}  // namespace

std::string PrintableLine(const std::string& text) {
  std::string line;
  for (unsigned char c : text) line += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return line;
}

int RunLocalSession(const RunnerOptions& options) {
  std::string state = StateOf(options), program = ProgramOf(options);
  PrepareStateDir(state);
  InstallRunnerSignals();
  RecoveryReport recovered = RecoverLeftSessions(state, "");
  LogRecovery(state, recovered);

  SessionRecord record;
  record.destination = CurrentDirectory();
  SessionDir session = OpenSession(state, program, record);
  std::string pickup_failure;
  int wait_status = RunOnSameTerminal(session.path, options.lines, pickup_failure);
  if (!pickup_failure.empty()) Log(state, "session " + session.id + ": " + pickup_failure);
  CloseRecord(state, session, record, wait_status);
  DeliveryReport report = DeliverLocally(session.path, record, state);
  for (const Placed& placed : report.placed) {
    if (placed.kept)
      std::printf("qel: the application could not be put in %s (%s); it is in %s\n",
                  PrintableLine(record.destination).c_str(), PrintableLine(placed.reason).c_str(),
                  PrintableLine(placed.path).c_str());
    else
      std::printf("qel: the application is in %s\n", PrintableLine(placed.path).c_str());
  }
  // Said after the run: the program's screen would have covered it.
  for (const Placed& placed : recovered.placed)
    std::printf("qel: an application left by an earlier session is in %s\n",
                PrintableLine(placed.path).c_str());
  if (!report.failure.empty()) {
    std::printf("qel: an application could not be delivered (%s); it waits in %s\n",
                PrintableLine(report.failure).c_str(), PrintableLine(session.path).c_str());
    Log(state, "session " + session.id + ": " + report.failure);
    ReleaseSessionDir(session);
    return kExitNotDelivered;
  }
  FinishSession(state, session);
  return StatusOfWait(wait_status);
}

int RunDoorSession(const RunnerOptions& options) {
  std::string state = StateOf(options), program = ProgramOf(options);
  PrepareStateDir(state);
  EnsureSpoolDir(options.spool);
  InstallRunnerSignals();
  DoorNotifier notifier(state, options.spool, options.notify);
  LogRecovery(state, RecoverLeftSessions(state, options.spool, notifier.Hook()));
  notifier.RunDetached(true);  // what earlier sessions left pending, this start's included

  std::optional<std::string> remote = RemoteAddress();
  SessionSlot slot = TakeSessionSlot(state, options.max_sessions, remote, options.max_per_address);
  if (slot.refusal == SlotRefusal::kAllTaken) {
    Say("qel: all " + std::to_string(options.max_sessions) +
        " places are taken just now; please come back later.");
    return kExitRefused;
  }
  if (slot.refusal == SlotRefusal::kAddressFull) {
    Say("qel: " + std::to_string(options.max_per_address) +
        " sessions from your address are open already; please close one first.");
    return kExitRefused;
  }
  SessionRecord record;
  record.door = true;
  record.remote = remote;
  record.term = Environment("TERM");
  SessionDir session = OpenSession(state, program, record);
  RelayOutcome outcome;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
    outcome = RunThroughRelay(session.path, options.idle_seconds, options.max_time_seconds,
                              options.lines);
  else  // the program says what it needs
    outcome.wait_status = RunOnSameTerminal(session.path, options.lines, outcome.pickup_failure);
  if (!outcome.pickup_failure.empty())
    Log(state, "session " + session.id + ": " + outcome.pickup_failure);
  CloseRecord(state, session, record, outcome.wait_status);
  std::string limit = LimitMessage(outcome.end, options);
  // A program hung up or killed could not give the visitor's terminal its look back.
  if (!limit.empty() || (WIFSIGNALED(outcome.wait_status) && isatty(STDOUT_FILENO)))
    ResetTerminalLook(STDOUT_FILENO, options.lines);
  if (!limit.empty()) Say(limit);
  DeliveryReport report =
      DeliverToSpool(session.path, record, options.spool, false, notifier.Hook());
  close(slot.fd);
  if (!report.failure.empty()) {
    Say("qel: your application could not be stored yet; it is kept and will be delivered "
        "later.");
    Log(state, "session " + session.id + " kept for later: " + report.failure);
    ReleaseSessionDir(session);
    notifier.RunDetached(false);
    return kExitNotDelivered;
  }
  if (!report.placed.empty()) Say(ArrivalLine(report.placed));
  FinishSession(state, session);
  notifier.RunDetached(false);  // once the slot and the session's lock are let go
  return StatusOfWait(outcome.wait_status);
}

int RunRecovery(const RunnerOptions& options) {
  std::string state = StateOf(options);
  PrepareStateDir(state);
  EnsureSpoolDir(options.spool);
  DoorNotifier notifier(state, options.spool, options.notify);
  RecoveryReport report = RecoverLeftSessions(state, options.spool, notifier.Hook());
  LogRecovery(state, report);
  for (const Placed& placed : report.placed)
    std::printf("qel: delivered %s\n", PrintableLine(placed.path).c_str());
  for (const std::string& failure : report.failures)
    std::fprintf(stderr, "qel: left for later: %s\n", PrintableLine(failure).c_str());
  std::printf("qel: %zu application(s) delivered from %d session(s) left behind\n",
              report.placed.size(), report.sessions);
  bool notified = PrintNotifyReport(options, notifier.RunAll());
  return report.failures.empty() && notified ? 0 : kExitNotDelivered;
}
