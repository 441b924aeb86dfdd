// Runs the real qel.exe in a detached tmux session on a private socket, so that end-to-end tests
// can type keys, read the screen (text and colours) and see the exit status and the terminal
// modes the program left behind. Every session and its directory are removed afterwards.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/exec_args.h"
#include "support/files.h"

namespace e2e {

// Runs argv[0] with its arguments and returns its standard output; throws when it cannot be run
// or does not exit with status 0.
inline std::string RunTool(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    ExecArgs(argv, true);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("command failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : ""));
  return text;
}

using ::ReadWholeFile;  // support/files.h

// Puts the program into an empty directory; the default copies the build's qel.exe.
using FillDirectory = std::function<void(const std::string& directory)>;

// A directory holding a copy of qel.exe (which carries its screens and extracts them at start),
// where the program runs.
class ProgramDirectory {
 public:
  explicit ProgramDirectory(const FillDirectory& fill = nullptr) {
    char pattern[] = "/tmp/qel-e2e-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (fill)
      fill(path_);
    else
      std::filesystem::copy_file(std::filesystem::path(QEL_BUILD_DIR) / "qel.exe",
                                 std::filesystem::path(path_) / "qel.exe");
  }
  ~ProgramDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return ReadWholeFile(path_ + "/" + name); }

 private:
  std::string path_;
};

// One program run in its own tmux server. The pane's shell records the terminal modes before and
// after, the program's pid, and its exit status (written last, as exit.txt). The shell ignores
// SIGHUP so that it outlives a hang-up of the terminal and still records the status; then it
// waits on the terminal (cat), which keeps the last screen in the pane until the server goes.
class TmuxRun {
 public:
  // `environment`: assignments put before the program, e.g. "TERM=xterm-256color".
  // `fill`: how qel.exe gets into the run's directory (the build's copy by default).
  // `arguments`: put after ./qel.exe, e.g. " --lines".
  explicit TmuxRun(const std::string& environment = "TERM=xterm-256color COLORTERM=",
                   int columns = 80, int rows = 25, const FillDirectory& fill = nullptr,
                   const std::string& arguments = "")
      : dir_(fill), socket_(dir_.path() + "/tmux.sock") {
    std::string script = "trap '' HUP; cd " + dir_.path() +
                         " && stty -a > before.txt; sh -c 'echo $$ > pid.txt; exec env " +
                         environment + " ./qel.exe" + arguments +
                         "'; echo $? > exit.tmp; stty -a > after.txt; " +
                         "mv exit.tmp exit.txt; trap - HUP; exec cat >/dev/null";
    Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
          std::to_string(rows), "sh", "-c", script});
  }
  ~TmuxRun() {
    try {
      Tmux({"kill-server"});
    } catch (const std::exception&) {
      // the server is already gone
    }
  }

  std::string Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket_});
    return RunTool(args);
  }

  // tmux key names ("Down", "Enter", "C-c", "Escape") or literal text.
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "0"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }

  // `text` typed as it stands, character by character (UTF-8 for letters beyond ASCII); never
  // taken for a key name.
  void Text(const std::string& text) { Tmux({"send-keys", "-t", "0", "-l", text}); }

  // The screen as text lines (rows 1-25 at [0]-[24]) or with colour escapes.
  std::vector<std::string> Screen(bool with_colors = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "0"};
    if (with_colors) args.push_back("-e");
    std::istringstream text(Tmux(args));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    lines.resize(25);
    return lines;
  }
  std::string Row(int row, bool with_colors = false) { return Screen(with_colors).at(row - 1); }

  // Waits until `ready` holds, checking every 50 ms for at most `seconds`.
  bool WaitUntil(const std::function<bool()>& ready, double seconds = 15) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
  }
  bool WaitForText(const std::string& text, double seconds = 15) {
    return WaitUntil(
        [&] {
          for (const std::string& line : Screen())
            if (line.find(text) != std::string::npos) return true;
          return false;
        },
        seconds);
  }

  // The program's exit status once it has ended, or -1 when it does not end within `seconds`.
  int ExitStatus(double seconds = 15) {
    if (!WaitUntil([&] { return !dir_.File("exit.txt").empty(); }, seconds)) return -1;
    return std::stoi(dir_.File("exit.txt"));
  }
  void Signal(int signal) {
    std::string pid;
    WaitUntil([&] { return !(pid = dir_.File("pid.txt")).empty(); }, 5);
    if (pid.empty() || kill(std::stoi(pid), signal) != 0) throw std::runtime_error("kill failed");
  }
  std::string ModesBefore() const { return dir_.File("before.txt"); }
  std::string ModesAfter() const { return dir_.File("after.txt"); }
  const ProgramDirectory& dir() const { return dir_; }

 private:
  ProgramDirectory dir_;
  std::string socket_;
};

}  // namespace e2e
