#include "runner/session_flow.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "posix/unique_fd.h"
#include "runner/delivery.h"
#include "runner/door_notifier.h"
#include "runner/door_terminal_run.h"
#include "runner/end_wait.h"
#include "runner/place_sessions.h"
#include "runner/program_launch.h"
#include "runner/pty_relay.h"
#include "runner/recovery.h"
#include "runner/runner_log.h"
#include "runner/runner_signals.h"
#include "runner/runner_terminal.h"
#include "runner/same_terminal_run.h"
#include "runner/session.h"
#include "runner/session_names.h"
#include "runner/session_record.h"
#include "runner/session_slots.h"
#include "runner/spool_dir.h"
#include "runner/state_dir.h"
#include "runner/system_calls.h"
#include "runner/visitor_address.h"
#include "runner/visitor_lines.h"

namespace {

std::string StateOf(const RunnerOptions& options) {
  return options.state.empty() ? DefaultStateDir() : options.state;
}

std::string ProgramOf(const RunnerOptions& options) {
  std::string program = options.program.empty() ? ProgramBesideRunner() : options.program;
  CheckProgram(program);
  return program;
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

void LogRecovery(const std::string& state, const RecoveryReport& report) {
  for (const Placed& placed : report.placed)
    Log(state, "delivered " + placed.path + " from a session left behind", LogLevel::kNotice);
  for (const std::string& failure : report.failures)
    Log(state, "left for later: " + failure, LogLevel::kWarning);
}

// --recover's account of the notifiers it ran; false when one failed.
bool PrintNotifyReport(const RunnerOptions& options, const NotifyReport& report) {
  if (options.notify.empty()) return true;
  for (const std::string& failure : report.failures)
    std::fprintf(stderr, "qel: %s; tried again later\n", PrintableLine(failure).c_str());
  std::printf("qel: %d notification(s) sent, %zu left for later\n", report.sent,
              report.failures.size());
  return report.failures.empty();
}

// The program of a door session: on the visitor's terminal itself where there is one, through
// the relay on a pair of pipes (or when told, or where keys cannot be watched on the terminal),
// and without a terminal where there is none (the program says what it needs).
RelayOutcome RunVisitorsProgram(const RunnerOptions& options, const std::string& state,
                                const Session& session) {
  RelayOutcome outcome;
  bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (!options.pipes && !terminal) {
    outcome.wait_status = RunOnSameTerminal(session.path(), options.lines, outcome.pickup_failure);
    return outcome;
  }
  if (terminal && !options.pipes && !options.relay) {
    std::string unwatched;
    if (RunOnDoorTerminal(session.path(), options.idle_seconds, options.max_time_seconds,
                          options.lines, outcome, unwatched))
      return outcome;
    Log(state, "session " + session.id() + ": " + unwatched + "; relayed instead");
  }
  return RunThroughRelay(session.path(), options.idle_seconds, options.max_time_seconds,
                         options.lines);
}

// The sessions of a door's place, as its holder found them; none when its file cannot be read.
std::vector<std::string> SessionsOfPlace(const std::string& state, const SessionSlot& slot) {
  try {
    return ReadPlaceSessions(slot.place_fd());
  } catch (const std::runtime_error& e) {
    Log(state, std::string(e.what()) + "; its sessions wait for --recover");
    return {};
  }
}

// Writes the sessions a place is to remember; one it cannot is left for --recover's walk.
void RememberInPlace(const std::string& state, int place_fd, const std::vector<std::string>& ids) {
  try {
    WritePlaceSessions(place_fd, ids);
  } catch (const std::runtime_error& e) {
    Log(state, std::string(e.what()) + "; its sessions wait for --recover");
  }
}

// One visitor of the door in a place of its own (`slot`): the session, its program, the delivery
// and the visitor's last line. Returns the runner's exit status; `end` tells how the program's
// run ended.
int ServeVisitor(const RunnerOptions& options, const std::string& state, const std::string& program,
                 SessionSlot slot, std::vector<std::string> left,
                 const std::optional<std::string>& remote, DoorNotifier& notifier, RelayEnd& end) {
  SessionRecord record;
  record.door = true;
  record.remote = remote;
  record.term = Environment("TERM");
  record.board_user = Environment("QEL_BBS_USER");  // set by qel --bbs alone
  record.board_node = Environment("QEL_BBS_NODE");
  Session session(state, program, record);
  // The place names this session while it runs: a runner killed leaves it to the place's next.
  int place = slot.place_fd();
  session.HoldSlot(std::move(slot));
  left.push_back(session.id());
  RememberInPlace(state, place, left);
  left.pop_back();
  RelayOutcome outcome = RunVisitorsProgram(options, state, session);
  end = outcome.end;
  if (!outcome.pickup_failure.empty())
    Log(state, "session " + session.id() + ": " + outcome.pickup_failure, LogLevel::kWarning);
  session.Close(outcome.wait_status);
  std::string limit = LimitMessage(outcome.end, options);
  // A program hung up or killed could not give the visitor's terminal its look back.
  bool shown = isatty(STDOUT_FILENO) || options.pipes;  // a terminal at the visitor's end
  if (!limit.empty() || (WIFSIGNALED(outcome.wait_status) && shown))
    ResetTerminalLook(STDOUT_FILENO, options.lines, VisitorLineEnd(options));
  if (!limit.empty()) Say(limit, options);
  DeliveryReport report =
      DeliverToSpool(session.path(), session.record(), options.spool, false, notifier.Hook());
  if (report.failure.empty()) RememberInPlace(state, place, left);
  std::string untidy = session.ReleaseSlot();
  if (!untidy.empty()) Log(state, "session " + session.id() + ": the door's places: " + untidy);
  if (!report.failure.empty()) {
    Say("qel: your application could not be stored yet; it is kept and will be delivered "
        "later.",
        options);
    Log(state, "session " + session.id() + " kept for later: " + report.failure,
        LogLevel::kWarning);
    return kExitNotDelivered;  // the directory stays for a later start
  }
  for (const Placed& placed : report.placed)
    Log(state, "session " + session.id() + " delivered " + placed.path, LogLevel::kNotice);
  if (!report.placed.empty()) Say(ArrivalLine(report.placed), options);
  session.Finish();
  return StatusOfWait(outcome.wait_status);
}

}  // namespace

int RunLocalSession(const RunnerOptions& options) {
  std::string state = StateOf(options), program = ProgramOf(options);
  PrepareStateDir(state);
  InstallRunnerSignals();
  RecoveryReport recovered = RecoverLeftSessions(state, "");
  LogRecovery(state, recovered);

  SessionRecord record;
  record.destination = CurrentDirectory();
  Session session(state, program, record);
  std::string pickup_failure;
  int wait_status = RunOnSameTerminal(session.path(), options.lines, pickup_failure);
  if (!pickup_failure.empty()) Log(state, "session " + session.id() + ": " + pickup_failure);
  session.Close(wait_status);
  DeliveryReport report = DeliverLocally(session.path(), session.record(), state);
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
                PrintableLine(report.failure).c_str(), PrintableLine(session.path()).c_str());
    Log(state, "session " + session.id() + ": " + report.failure, LogLevel::kWarning);
    return kExitNotDelivered;  // the directory stays for a later start
  }
  session.Finish();
  return StatusOfWait(wait_status);
}

int RunDoorSession(const RunnerOptions& options) {
  // From the first moment on, keys typed on a visitor's terminal (a Ctrl-C among them) wait for
  // the program as keys: none is echoed, none kills the runner or the program.
  bool terminal = !options.pipes && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  RawInputHold raw_input(terminal ? STDIN_FILENO : -1);
  std::string state = StateOf(options), program = ProgramOf(options);
  PrepareStateDir(state);
  EnsureSpoolDir(options.spool);
  InstallRunnerSignals();
  DoorNotifier notifier(state, options.spool, options.notify);

  std::string problem;
  std::optional<std::string> remote = VisitorAddress(options.proxy_records, problem);
  if (!problem.empty()) Log(state, "visitor's address not taken from its record: " + problem);
  SessionSlot slot = TakeSessionSlot(state, options.max_sessions, remote, options.max_per_address,
                                     options.max_per_network, options.network_bits);
  if (!slot.taken()) {
    if (!slot.untidy().empty()) Log(state, "a refused start: the door's places: " + slot.untidy());
    Say(RefusalLine(slot.refusal(), options), options);
    notifier.RunDetached(true);  // what earlier sessions left pending
    return kExitRefused;
  }
  // What the place's earlier sessions left, not every session of the door: a start costs the same
  // however many run (the rest is --recover's, at the door's start).
  RecoveryReport recovered =
      RecoverSessions(state, options.spool, SessionsOfPlace(state, slot), notifier.Hook());
  LogRecovery(state, recovered);
  notifier.RunDetached(true);  // what earlier sessions left pending, this start's included
  RelayEnd end = RelayEnd::kProgramEnded;
  int status =
      ServeVisitor(options, state, program, std::move(slot), recovered.left, remote, notifier, end);
  notifier.RunDetached(false);  // once the place and the session's lock are let go
  // Delivered and notified, the visitor may read the last lines before a terminal program that
  // closes its window at the end takes them away. Not after a limit, a hang-up or a stop (nobody
  // is reading, or the door is going), and not on pipes: the web page keeps its last screen.
  if (terminal && end == RelayEnd::kProgramEnded && options.end_wait_seconds > 0) {
    Say("Press a key to close.", options);
    WaitForEndKey(STDIN_FILENO, RunnerWakeFd(), options.end_wait_seconds * 1000);
  }
  return status;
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
  // Kept for later: a start at boot need not wait for the mail system (it may not be up yet).
  if (options.notify_later) return report.failures.empty() ? 0 : kExitNotDelivered;
  bool notified = PrintNotifyReport(options, notifier.RunAll());
  return report.failures.empty() && notified ? 0 : kExitNotDelivered;
}
