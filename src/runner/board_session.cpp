#include "runner/board_session.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "posix/listening_socket.h"
#include "posix/terminal_start.h"
#include "proxy/canonical_address.h"
#include "runner/drop_file.h"
#include "runner/visitor_lines.h"
#include "telnet/telnet_bridge.h"
#include "telnet/telnet_session.h"

namespace {

constexpr size_t kMaxDropFile = 65536;  // bytes; a drop file is a few hundred

int BadDropFile(const RunnerOptions& options, const std::string& why) {
  std::fprintf(stderr, "qel: the drop file %s: %s\n", PrintableLine(options.file).c_str(),
               PrintableLine(why).c_str());
  return kExitBadDropFile;
}

bool ReadDropFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = strerror(errno);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    error = "cannot be read";
    return false;
  }
  text = content.str();
  if (text.size() > kMaxDropFile) {
    error = "larger than a drop file";
    return false;
  }
  return true;
}

// The runner's door session for the board's visitor: the same options, the board's time left
// as the limit.
std::vector<std::string> DoorArgs(const RunnerOptions& options, const DropFile& drop) {
  std::vector<std::string> args = {"qel", "--door", "--spool", options.spool};
  if (!options.state.empty()) args.insert(args.end(), {"--state", options.state});
  if (!options.program.empty()) args.insert(args.end(), {"--program", options.program});
  if (!options.notify.empty()) args.insert(args.end(), {"--notify", options.notify});
  args.insert(args.end(), {"--idle", std::to_string(options.idle_seconds), "--max-time",
                           std::to_string(drop.minutes_left * 60), "--max-sessions",
                           std::to_string(options.max_sessions), "--max-per-address",
                           std::to_string(options.max_per_address)});
  // The board takes its visitor back at the end and shows its own screen: no wait for a key.
  args.insert(args.end(), {"--end-wait", "0"});
  return args;
}

std::vector<std::string> BoardEnvironment(const DropFile& drop) {
  std::vector<std::string> environment;
  environment.push_back("QEL_BBS_USER=" + (drop.alias.empty() ? drop.user : drop.alias));
  environment.push_back("QEL_BBS_NODE=" + drop.node);
  // The drop file describes the visitor's terminal; the board's own TERM (its console, its
  // service's environment) says nothing of it, on the board's terminal as on the socket.
  if (drop.ansi) {
    environment.push_back("QEL_CHARSET=cp437");
    environment.push_back("TERM=ansi-bbs");
  } else {
    environment.push_back("TERM=dumb");
  }
  return environment;
}

}  // namespace

int RunBoardSession(const RunnerOptions& options) {
  std::string text, error;
  if (!ReadDropFile(options.file, text, error)) return BadDropFile(options, error);
  DropFile drop;
  if (!ParseDropFile(options.file, text, drop, error)) return BadDropFile(options, error);
  if (drop.minutes_left <= 0) return BadDropFile(options, "the visitor has no time left");
  if (drop.comm == DropComm::kSerial && drop.door32)
    return BadDropFile(options,
                       "a serial line (comm type 1) is not served; telnet (2) or local (0)");
  std::vector<std::string> args = DoorArgs(options, drop);
  std::vector<std::string> board = BoardEnvironment(drop);
  if (drop.comm != DropComm::kTelnet) {  // the board's own terminal: the runner takes it as it is
    for (const std::string& entry : board) putenv(const_cast<char*>(entry.c_str()));
    if (!drop.ansi) args.push_back("--lines");
    // A board that hands its door pipes rather than a terminal: qel.exe gets one of the runner's.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) args.push_back("--pipes");
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    throw std::runtime_error(std::string("starting the door session: ") + strerror(errno));
  }
  struct stat st;
  if (fstat(drop.handle, &st) != 0)
    return BadDropFile(options, "handle " + std::to_string(drop.handle) + ": " + strerror(errno));
  if (!S_ISSOCK(st.st_mode))
    return BadDropFile(options, "handle " + std::to_string(drop.handle) + " is not a socket");
  BridgeSetup setup;
  setup.socket = drop.handle;
  setup.negotiate = false;
  setup.program = "/proc/self/exe";
  setup.args = args;
  setup.environment = PassedOnEnvironment();
  setup.environment.insert(setup.environment.end(), board.begin(), board.end());
  std::string remote = CanonicalAddress(PeerAddress(drop.handle));
  if (!remote.empty()) setup.environment.push_back("QEL_REMOTE=" + remote);
  if (!drop.ansi) setup.args.push_back("--lines");
  BridgeOutcome outcome = RunTelnetBridge(setup);
  if (!outcome.closed.empty())
    std::fprintf(stderr, "qel: %s\n", PrintableLine(outcome.closed).c_str());
  return StatusOfWaitStatus(outcome.wait_status);
}
