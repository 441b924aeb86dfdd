#include "runner/runner_options.h"

#include <cstring>
#include <vector>

#include "runner/notify_command.h"
#include "runner/spool_join.h"
#include "runner/spool_reading.h"

std::string RunnerUsage() {
  using std::to_string;
  return std::string() +
         "usage: qel [--lines] [--state DIR] [--program PATH]\n"
         "       qel --door --spool DIR [--lines] [--state DIR] [--max-sessions N]\n"
         "           [--max-per-address N] [--max-per-network N] [--network-bits V4[,V6]]\n"
         "           [--idle SECONDS] [--max-time SECONDS] [--end-wait SECONDS]\n"
         "           [--program PATH] [--notify \"PROGRAM [ARG...]\"] [--pipes | --relay]\n"
         "           [--proxy-records DIR]\n"
         "       qel --bbs DROPFILE --spool DIR [--state DIR] [--idle SECONDS] [--program PATH]\n"
         "           [--notify \"PROGRAM [ARG...]\"]\n"
         "       qel --recover --spool DIR [--state DIR] [--notify \"PROGRAM [ARG...]\"]\n"
         "           [--notify-later]\n"
         "       qel list --spool DIR\n"
         "       qel show FILE\n"
         "       qel join --spool DIR SPOOL...\n"
         "\n"
         "Runs qel.exe in a private directory of its own and delivers the applications it writes.\n"
         "\n"
         "  (no mode)          each application lands in the current directory as qel-TAG.app\n"
         "                     (qel-TAG.1.app, .2, ... beside an existing one)\n"
         "  --door             a visitor's session: applications go to the spool as\n"
         "                     YYYYMMDDTHHMMSSZ-SESSION-qel-TAG.app with a line in index.jsonl\n"
         "  --bbs DROPFILE     a board's door: its visitor's session from the board's DOOR32.SYS\n"
         "                     (the connection it hands over, the time left as the limit, the\n"
         "                     user and node in the index line) or DOOR.SYS (standard input)\n"
         "  --recover          delivers what sessions of killed runners left behind, then ends\n"
         "  --lines            qel.exe in plain lines of text, for screen readers (TERM=dumb\n"
         "                     gets them anyway)\n"
         "  --spool DIR        the spool of the door\n"
         "  --state DIR        session directories (default $XDG_STATE_HOME/qel or\n"
         "                     ~/.local/state/qel)\n"
         "  --max-sessions N   door sessions at once (default " +
         to_string(door_defaults::kMaxSessions) +
         ")\n"
         "  --max-per-address N\n"
         "                     door sessions at once from one visitor's address (default " +
         to_string(door_defaults::kMaxPerAddress) +
         ")\n"
         "  --max-per-network N\n"
         "                     door sessions at once from one network (default " +
         to_string(kDefaultMaxPerNetwork) +
         ", never fewer\n"
         "                     than --max-per-address)\n"
         "  --network-bits V4[,V6]\n"
         "                     the prefix lengths that make a network (default 24,64)\n"
         "  --idle SECONDS     a door session without a key ends after this (default " +
         to_string(door_defaults::kIdleSeconds) +
         ", 0: never)\n"
         "  --max-time SECONDS a door session ends after this (default " +
         to_string(door_defaults::kMaxTimeSeconds) +
         ", 0: never)\n"
         "  --end-wait SECONDS door on a terminal: after the last line, wait this long for a key\n"
         "                     (default " +
         to_string(door_defaults::kEndWaitSeconds) +
         ", 0: no wait)\n"
         "  --program PATH     the qel.exe to run (default: the one beside qel)\n"
         "  --pipes            door: the visitor's side is a pair of pipes (a web door's), not a\n"
         "                     terminal: qel.exe gets a terminal of 80x25 of the runner's own\n"
         "  --relay            door: qel.exe on a terminal of the runner's own, the runner "
         "passing\n"
         "                     keys and output between it and the visitor's (without it, qel.exe\n"
         "                     runs on the visitor's terminal itself)\n"
         "  --proxy-records DIR\n"
         "                     door: a session from 127.0.0.1 whose client port "
         "qel-proxy-receiver\n"
         "                     recorded in DIR takes the visitor's address recorded there\n"
         "  --notify COMMAND   door and recover: run COMMAND (no shell; words split at blanks)\n"
         "                     with each application's spool path added, once it is in the spool;\n"
         "                     one that fails is tried again at the next start\n"
         "  --notify-later     recover: the notices of what it delivers are kept for a later\n"
         "                     start (--recover without it), none is run now\n"
         "  list               a table of the applications in the spool\n"
         "  show FILE          an application as UTF-8 text for the terminal\n"
         "  join               copies every application of the SPOOLs (other hosts' spools) with\n"
         "                     its index line into the spool DIR, each once however often run\n"
         "  --help, --version\n";
}

const char kRunnerVersion[] = "qel session runner 1.0\n";

namespace {

constexpr int kMaxNumber = 1000000;

bool ParseCount(const std::string& text, int min, int& value) {
  if (text.empty() || text.size() > 7) return false;
  long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number < min || number > kMaxNumber) return false;
  value = static_cast<int>(number);
  return true;
}

// Splits "--name=value" and takes the value of "--name value" from the next argument.
bool TakeValue(int argc, const char* const* argv, int& i, const std::string& name,
               std::string& inline_value, bool has_inline, std::string& value, std::string& error) {
  if (has_inline) {
    value = inline_value;
  } else if (i + 1 < argc) {
    value = argv[++i];
  } else {
    error = name + " needs a value";
    return false;
  }
  if (value.empty()) {
    error = name + " needs a value";
    return false;
  }
  return true;
}

bool CheckCombination(const RunnerOptions& options, bool limits_given, std::string& error) {
  if (options.lines && options.mode == RunnerMode::kRecover)
    error = "--lines goes with a session, not with --recover";
  bool bbs = options.mode == RunnerMode::kBbs;
  if (options.mode == RunnerMode::kDoor || options.mode == RunnerMode::kRecover || bbs) {
    if (options.spool.empty()) error = "--door, --bbs and --recover need --spool DIR";
  } else if (options.mode == RunnerMode::kLocal) {
    if (!options.spool.empty()) error = "--spool goes with --door or --recover";
  }
  if (!options.notify.empty() && options.mode == RunnerMode::kLocal)
    error = "--notify goes with --door, --bbs or --recover";
  if (bbs && (options.pipes || options.relay || !options.proxy_records.empty()))
    error = "--pipes, --relay and --proxy-records go with --door, not with --bbs";
  if (bbs && options.lines) error = "--lines goes with a door, not with --bbs";
  if (options.pipes && options.mode != RunnerMode::kDoor) error = "--pipes goes with --door";
  if (options.relay && options.mode != RunnerMode::kDoor) error = "--relay goes with --door";
  if (options.notify_later && (options.mode != RunnerMode::kRecover || options.notify.empty()))
    error = "--notify-later goes with --recover and --notify";
  if (!options.proxy_records.empty() && options.mode != RunnerMode::kDoor)
    error = "--proxy-records goes with --door";
  if (limits_given && options.mode != RunnerMode::kDoor && !bbs)
    error =
        "--max-sessions, --max-per-address, --max-per-network, --network-bits, --idle, "
        "--max-time and --end-wait go with --door";
  return error.empty();
}

}  // namespace

bool ParseRunnerOptions(int argc, const char* const* argv, RunnerOptions& options,
                        std::string& error) {
  options = RunnerOptions();
  bool ok = true;
  if (ParseReadingCommand(argc, argv, options, ok, error)) return ok;
  if (ParseJoinCommand(argc, argv, options, ok, error)) return ok;
  bool door = false, recover = false, help = false, version = false, limits_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], name = arg, inline_value;
    size_t equals = arg.find('=');
    bool has_inline = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
    if (has_inline) name = arg.substr(0, equals), inline_value = arg.substr(equals + 1);
    std::string value;
    std::vector<std::string> words;
    auto take = [&] {
      return TakeValue(argc, argv, i, name, inline_value, has_inline, value, error);
    };
    if (name == "--lines" || name == "--pipes" || name == "--relay" || name == "--notify-later") {
      if (has_inline) {
        error = name + " takes no value";
        return false;
      }
      (name == "--lines"   ? options.lines
       : name == "--pipes" ? options.pipes
       : name == "--relay" ? options.relay
                           : options.notify_later) = true;
    } else if (name == "--door" || name == "--recover" || name == "--help" || name == "--version") {
      if (has_inline) {
        error = name + " takes no value";
        return false;
      }
      (name == "--door"      ? door
       : name == "--recover" ? recover
       : name == "--help"    ? help
                             : version) = true;
    } else if (name == "--spool" || name == "--state" || name == "--program" ||
               name == "--proxy-records" || name == "--bbs") {
      if (!take()) return false;
      (name == "--spool"     ? options.spool
       : name == "--state"   ? options.state
       : name == "--program" ? options.program
       : name == "--bbs"     ? options.file
                             : options.proxy_records) = value;
    } else if (name == "--notify") {
      if (!take() || !SplitNotifyCommand(value, words, error)) return false;
      options.notify = value;
    } else if (name == "--network-bits") {
      if (!take()) return false;
      if (!ParseNetworkBits(value, options.network_bits)) {
        error = "--network-bits takes V4 or V4,V6 prefix lengths (24,64), not \"" + value + "\"";
        return false;
      }
      limits_given = true;
    } else if (name == "--max-sessions" || name == "--max-per-address" ||
               name == "--max-per-network" || name == "--idle" || name == "--max-time" ||
               name == "--end-wait") {
      if (!take()) return false;
      bool counts_sessions =
          name == "--max-sessions" || name == "--max-per-address" || name == "--max-per-network";
      int& target = name == "--max-sessions"      ? options.max_sessions
                    : name == "--max-per-address" ? options.max_per_address
                    : name == "--max-per-network" ? options.max_per_network
                    : name == "--idle"            ? options.idle_seconds
                    : name == "--end-wait"        ? options.end_wait_seconds
                                                  : options.max_time_seconds;
      if (!ParseCount(value, counts_sessions ? 1 : 0, target)) {
        error = name + " takes a whole number" + (counts_sessions ? " from 1" : "") + ", not \"" +
                value + "\"";
        return false;
      }
      limits_given = true;
    } else {
      error = "unknown option \"" + arg + "\" (qel --help lists them)";
      return false;
    }
  }
  if (help || version) {
    options.mode = help ? RunnerMode::kHelp : RunnerMode::kVersion;
    return true;
  }
  bool bbs = !options.file.empty();
  if (door + recover + bbs > 1) {
    error = "--door, --bbs and --recover do not go together";
    return false;
  }
  options.mode = door      ? RunnerMode::kDoor
                 : recover ? RunnerMode::kRecover
                 : bbs     ? RunnerMode::kBbs
                           : RunnerMode::kLocal;
  return CheckCombination(options, limits_given, error);
}
