// qel, the session runner: runs qel.exe in a private directory of its own, for a user at a
// terminal or for a visitor of a door, and delivers every application it writes.
#include <cstdio>
#include <exception>
#include <string>

#include "runner/board_session.h"
#include "runner/runner_options.h"
#include "runner/session_flow.h"
#include "runner/spool_join.h"
#include "runner/spool_reading.h"
#include "runner/visitor_lines.h"

int main(int argc, char** argv) {
  RunnerOptions options;
  std::string error;
  if (!ParseRunnerOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "qel: %s\n", PrintableLine(error).c_str());
    return 2;
  }
  try {
    switch (options.mode) {
      case RunnerMode::kHelp:
        std::fputs(RunnerUsage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case RunnerMode::kVersion:
        std::fputs(kRunnerVersion, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case RunnerMode::kLocal:
        return RunLocalSession(options);
      case RunnerMode::kDoor:
        return RunDoorSession(options);
      case RunnerMode::kBbs:
        return RunBoardSession(options);
      case RunnerMode::kRecover:
        return RunRecovery(options);
      case RunnerMode::kList:
        return RunList(options);
      case RunnerMode::kShow:
        return RunShow(options);
      case RunnerMode::kJoin:
        return RunJoin(options);
    }
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "qel: %s\n", PrintableLine(e.what()).c_str());
  }
  return 1;
}
