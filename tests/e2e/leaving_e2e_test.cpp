// The real program's ways in and out beyond the menu: one copy per directory, the ways out that
// the program does not choose (signals, a file size limit) leaving no temporary file and the
// shell's prompt below the picture, and the command line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/tmux_harness.h"
#include "support/files.h"

namespace {

using e2e::ProgramDirectory;
using e2e::TmuxRun;

const std::set<std::string> kHarnessFiles = {"before.txt", "after.txt", "exit.txt", "pid.txt",
                                             "tmux.sock"};

std::set<std::string> ProgramFiles(const std::string& dir) {
  std::set<std::string> names = DirectoryNames(dir);
  for (const std::string& harness : kHarnessFiles) names.erase(harness);
  return names;
}

// One copy of ./qel.exe in its own 80x25 pseudo-terminal; `gate` is read before the exec, so that
// several copies can be let go at the same moment.
struct PtyCopy {
  pid_t pid = -1;
  int master = -1;
  std::string output;
  int status = -1;  // the wait status once it ended
};

PtyCopy StartInPty(const std::string& dir, const int gate[2]) {
  PtyCopy copy;
  struct winsize size = {25, 80, 0, 0};
  copy.pid = forkpty(&copy.master, nullptr, nullptr, &size);
  if (copy.pid == 0) {
    if (gate) {
      char go;
      close(gate[1]);
      if (read(gate[0], &go, 1) < 0) _exit(126);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    execl("./qel.exe", "./qel.exe", static_cast<char*>(nullptr));
    _exit(127);
  }
  return copy;
}

// Reads what the copies write, for `ms` milliseconds or until each has ended, and reaps those
// that ended. Draining keeps a running copy from blocking on a full terminal.
void Pump(std::vector<PtyCopy>& copies, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds;
    for (PtyCopy& c : copies) fds.push_back({c.master, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 20) < 0) return;
    bool all_ended = true;
    for (size_t k = 0; k < copies.size(); ++k) {
      PtyCopy& c = copies[k];
      if (fds[k].revents & POLLIN) {
        char buffer[4096];
        ssize_t n = read(c.master, buffer, sizeof buffer);
        if (n > 0) c.output.append(buffer, static_cast<size_t>(n));
      }
      if (c.status < 0 && waitpid(c.pid, &c.status, WNOHANG) != c.pid) c.status = -1;
      if (c.status < 0) all_ended = false;
    }
    if (all_ended) return;
  }
}

void Close(std::vector<PtyCopy>& copies) {
  for (PtyCopy& c : copies) {
    if (c.status < 0) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &c.status, 0);
    }
    close(c.master);
  }
}

constexpr char kAlreadyRunning[] = "qel is already running in this directory";

// Four copies let go together in one directory: one runs, three say so and end with status 1,
// touching nothing. SIGTERM then ends the one that runs, and its temporary files go with it.
TEST(OneCopyPerDirectory, FourStartedTogether) {
  ProgramDirectory dir;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<PtyCopy> copies;
  for (int k = 0; k < 4; ++k) copies.push_back(StartInPty(dir.path(), gate));
  close(gate[0]);
  close(gate[1]);  // every copy's read returns now
  Pump(copies, 3000);
  std::vector<PtyCopy*> running;
  int refused = 0;
  for (PtyCopy& c : copies) {
    if (c.status < 0) {
      running.push_back(&c);
      continue;
    }
    EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 1);
    EXPECT_NE(c.output.find(kAlreadyRunning), std::string::npos) << c.output;
    ++refused;
  }
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(DirectoryNames(dir.path()), (std::set<std::string>{"qel.exe", "qel$$$$$.p$$"}));
  kill(running[0]->pid, SIGTERM);
  Pump(copies, 5000);
  EXPECT_TRUE(WIFEXITED(running[0]->status) && WEXITSTATUS(running[0]->status) == 143);
  EXPECT_EQ(DirectoryNames(dir.path()), std::set<std::string>{"qel.exe"});
  Close(copies);
}

// The lock is the directory's, not the program file's: hard links of one qel.exe in two
// directories (as a session runner lays them out) run side by side.
TEST(OneCopyPerDirectory, HardLinksInTwoDirectoriesBothRun) {
  ProgramDirectory first;
  ProgramDirectory second([&first](const std::string& path) {
    std::filesystem::create_hard_link(first.path() + "/qel.exe", path + "/qel.exe");
  });
  std::vector<PtyCopy> copies = {StartInPty(first.path(), nullptr),
                                 StartInPty(second.path(), nullptr)};
  Pump(copies, 3000);
  for (PtyCopy& c : copies) {
    EXPECT_LT(c.status, 0) << "a copy ended: " << c.output;
    EXPECT_EQ(c.output.find(kAlreadyRunning), std::string::npos);
  }
  EXPECT_EQ(DirectoryNames(second.path()), (std::set<std::string>{"qel.exe", "qel$$$$$.p$$"}));
  Close(copies);
}

// A copy that was killed holds nothing: the next one runs, over the screen file left behind.
TEST(OneCopyPerDirectory, ACopyLeftByAKillDoesNotCount) {
  ProgramDirectory dir;
  std::vector<PtyCopy> first = {StartInPty(dir.path(), nullptr)};
  Pump(first, 500);
  kill(first[0].pid, SIGKILL);
  Pump(first, 2000);
  ASSERT_TRUE(WIFSIGNALED(first[0].status));
  ASSERT_TRUE(std::filesystem::exists(dir.path() + "/qel$$$$$.p$$"));
  std::vector<PtyCopy> second = {StartInPty(dir.path(), nullptr)};
  Pump(second, 500);
  EXPECT_LT(second[0].status, 0) << second[0].output;  // still running
  kill(second[0].pid, SIGHUP);
  Pump(second, 5000);
  EXPECT_TRUE(WIFEXITED(second[0].status) && WEXITSTATUS(second[0].status) == 129);
  EXPECT_EQ(DirectoryNames(dir.path()), std::set<std::string>{"qel.exe"});
  Close(first);
  Close(second);
}

struct UnchosenExit {
  const char* name;
  int signal;
  int exit_status;
  int cursor_row;  // 1-25 once the pane's shell is done; 0: not looked at
};

void PrintTo(const UnchosenExit& exit, std::ostream* os) {
  *os << exit.name;
}

class UnchosenWayOut : public testing::TestWithParam<UnchosenExit> {};

// Ended from outside at the menu: the terminal given back, no temporary file left, and the cursor
// at column 1 of row 25, below the picture, where the shell's prompt follows. A crash signal leaves
// it on row 24 for the shell's report of the signal, which ends on row 25. After a hang-up, where
// the terminal is taken for gone, the cursor stays where it was.
TEST_P(UnchosenWayOut, RemovesTheTemporaryFilesAndLeavesTheCursorBelow) {
  const UnchosenExit& exit = GetParam();
  TmuxRun run;
  ASSERT_TRUE(run.WaitForText("press any key"));
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitForText("How to contact with us"));
  run.Signal(exit.signal);
  ASSERT_EQ(run.ExitStatus(5), exit.exit_status);
  EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
  if (exit.cursor_row > 0) {
    EXPECT_EQ(run.Tmux({"display-message", "-p", "-t", "0", "#{cursor_x},#{cursor_y}"}),
              "0," + std::to_string(exit.cursor_row - 1) + "\n");
  }
  EXPECT_EQ(ProgramFiles(run.dir().path()), std::set<std::string>{"qel.exe"});
}

INSTANTIATE_TEST_SUITE_P(Signals, UnchosenWayOut,
                         testing::Values(UnchosenExit{"Sigterm", SIGTERM, 143, 25},
                                         UnchosenExit{"Sighup", SIGHUP, 129, 0},
                                         UnchosenExit{"Sigsegv", SIGSEGV, 128 + SIGSEGV, 25},
                                         UnchosenExit{"Sigsys", SIGSYS, 128 + SIGSYS, 25},
                                         UnchosenExit{"Sigtrap", SIGTRAP, 128 + SIGTRAP, 25},
                                         UnchosenExit{"Sigusr1", SIGUSR1, 128 + SIGUSR1, 25},
                                         UnchosenExit{"Sigusr2", SIGUSR2, 128 + SIGUSR2, 25},
                                         UnchosenExit{"Sigalrm", SIGALRM, 128 + SIGALRM, 25},
                                         UnchosenExit{"Sigvtalrm", SIGVTALRM, 128 + SIGVTALRM, 25},
                                         UnchosenExit{"Sigprof", SIGPROF, 128 + SIGPROF, 25},
                                         UnchosenExit{"Sigio", SIGIO, 128 + SIGIO, 25},
                                         UnchosenExit{"Sigpwr", SIGPWR, 128 + SIGPWR, 25},
                                         UnchosenExit{"Sigstkflt", SIGSTKFLT, 128 + SIGSTKFLT, 25},
                                         UnchosenExit{"Sigrtmin", SIGRTMIN, 128 + SIGRTMIN, 25},
                                         UnchosenExit{"Sigrtmax", SIGRTMAX, 128 + SIGRTMAX, 25}),
                         [](const testing::TestParamInfo<UnchosenExit>& info) {
                           return std::string(info.param.name);
                         });

// A file size limit (ulimit -f) too small for the screen file: the write fails (SIGXFSZ is
// ignored) and the program ends with its run-time error and what to do, the terminal given back.
TEST(UnchosenWayOut, AFileSizeLimitIsAWriteFailureWithItsWords) {
  TmuxRun run("TERM=xterm-256color COLORTERM= prlimit --fsize=16384");
  ASSERT_EQ(run.ExitStatus(10), 101);
  EXPECT_TRUE(run.WaitForText("Runtime error 101 at", 2));
  EXPECT_TRUE(run.WaitForText("a file size limit was reached", 2));
  EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
  EXPECT_EQ(ProgramFiles(run.dir().path()), std::set<std::string>{"qel.exe"});
}

struct Outcome {
  int status;
  std::string out, err;
};

// `command` run in `dir` without input, its standard output and error apart.
Outcome RunIn(const std::string& dir, const std::string& command_line) {
  std::string command = "cd " + dir + " && " + command_line + " 2>err.txt </dev/null";
  Outcome o{-1, "", ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) o.out += buffer;
  int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.err = ReadString(dir + "/err.txt");
  std::filesystem::remove(dir + "/err.txt");
  return o;
}

Outcome RunQel(const std::string& dir, const std::string& args) {
  return RunIn(dir, "./qel.exe " + args);
}

// --help and --version answer without a terminal and touch nothing; any other argument gets the
// usage line and status 2.
TEST(CommandLine, HelpVersionAndUsage) {
  ProgramDirectory dir;
  Outcome help = RunQel(dir.path(), "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("qel 1.0", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("usage: ./qel.exe"), std::string::npos);
  EXPECT_EQ(help.err, "");
  Outcome version = RunQel(dir.path(), "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "qel 1.0 - the ZelvoranthiquE info and application disk\n");
  for (const char* other : {"-h", "--help extra", "x", "--versio", "--lines extra", "--line"}) {
    Outcome o = RunQel(dir.path(), other);
    EXPECT_EQ(o.status, 2) << other;
    EXPECT_EQ(o.out, "") << other;
    EXPECT_EQ(o.err, "usage: ./qel.exe [--lines | --help | --version]\n") << other;
  }
  EXPECT_EQ(DirectoryNames(dir.path()), std::set<std::string>{"qel.exe"});
}

// Every program the build makes answers the two questions a newcomer asks first: --help (its
// usage on standard output, status 0) and --version (its name and version, one line), and refuses
// an unknown option on standard error with a status that is not 0, naming itself.
TEST(EveryProgram, AnswersHelpAndVersionAndNamesItself) {
  struct Program {
    const char* file;
    const char* name;  // as its texts name it
  } programs[] = {
      {"qel.exe", "qel"},
      {"qel", "qel"},
      {"qelpack", "qelpack"},
      {"qel-web", "qel-web"},
      {"qel-proxy-receiver", "qel-proxy-receiver"},
      {"qel-notify-mail", "qel-notify-mail"},
      {"qel-telnet", "qel-telnet"},
  };
  ProgramDirectory dir;
  for (const Program& p : programs) {
    std::string program = std::string(QEL_BUILD_DIR) + "/" + p.file;
    Outcome help = RunIn(dir.path(), program + " --help");
    EXPECT_EQ(help.status, 0) << p.file << help.err;
    EXPECT_NE(help.out.find("usage"), std::string::npos) << p.file << ": " << help.out;
    EXPECT_NE(help.out.find(p.name), std::string::npos) << p.file << ": " << help.out;
    EXPECT_EQ(help.err, "") << p.file;

    Outcome version = RunIn(dir.path(), program + " --version");
    EXPECT_EQ(version.status, 0) << p.file << version.err;
    EXPECT_EQ(version.out.rfind(p.name, 0), 0u) << p.file << ": " << version.out;
    EXPECT_NE(version.out.find(" 1.0"), std::string::npos) << p.file << ": " << version.out;
    EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << p.file << ": one line";

    Outcome wrong = RunIn(dir.path(), program + " --bogus");
    EXPECT_NE(wrong.status, 0) << p.file;
    EXPECT_EQ(wrong.out, "") << p.file;
    EXPECT_NE(wrong.err.find(p.name), std::string::npos) << p.file << ": " << wrong.err;
    EXPECT_EQ(wrong.err.find("needs a value"), std::string::npos) << p.file << ": " << wrong.err;
  }
}

}  // namespace
