#include <cstdio>

#include "dos/run_lock.h"
#include "dos/temp_files.h"
#include "shell/command_line.h"
#include "shell/line_program.h"
#include "shell/program.h"
#include "terminal/system_console.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  bool lines = false;
  if (!RunsWithArguments(argc, argv, lines, exit_code)) return exit_code;
  // Before anything is created or the terminal touched, so that a second copy changes nothing.
  if (LockForRun() == RunLock::kHeld) {
    std::fputs("qel is already running in this directory\n", stderr);
    return 1;
  }
  // Every way out, a crash included, removes the temporary files.
  SystemConsole console = OpenSystemConsole(lines, RemoveTempFiles);
  if (console.lines) RunLineProgram(*console.lines);
  RunProgram();
}
