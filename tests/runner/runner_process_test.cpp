// The runner build/qel as a process, with a small shell script in place of qel.exe so that each
// way a session can end is quick to bring about: the exit status passed on, the applications
// delivered whatever the end, nothing left in the state, and the door's limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runner_fixture.h"
#include "support/exec_args.h"
#include "support/temp_dir.h"

namespace {

using runner_test::Names;
using runner_test::WriteText;

// Stands in for qel.exe: FAKE says what it does.
//   write   writes qel-$TAG.app and exits with $CODE
//   wait    writes qel-$TAG.app, makes its terminal raw, says "ready", then sleeps (to be
//           ended from outside)
//   twice   writes qel-$TAG.app twice, two seconds apart, as two applications of one tag
//   keys    says its terminal's size and name, raw mode, echoes each key as "<k>" until q, then
//           writes the keys into qel-KEYS.app
const char kFakeProgram[] = R"fake(#!/bin/sh
case "$FAKE" in
  write) printf 'application of %s\r\n' "$TAG" > "qel-$TAG.app" && exit "${CODE:-0}" ;;
  twice) printf 'first\r\n' > "qel-$TAG.app" && sleep 2 && printf 'second\r\n' > "qel-$TAG.app"
    exit 0 ;;
  wait) printf 'application of %s\r\n' "$TAG" > "qel-$TAG.app" && stty raw -echo 2>/dev/null
    echo ready && exec sleep 60 ;;
  keys)
    printf 'size %s\r\non %s\r\n' "$(stty size)" "$(tty)"
    stty raw -echo
    keys=""
    while :; do
      k=$(dd bs=1 count=1 2>/dev/null)
      [ "$k" = q ] && break
      keys="$keys$k"
      printf '<%s>' "$k"
    done
    printf '%s' "$keys" > qel-KEYS.app
    exit 0 ;;
esac
exit 99
)fake";

std::string Runner() {
  return std::string(QEL_BUILD_DIR) + "/qel";
}

struct Place {
  TempDir root;
  std::string state = root.path() + "/state";
  std::string spool = root.path() + "/spool";
  std::string home = root.path() + "/home";
  std::string program = root.path() + "/fake.exe";
  Place() {
    std::filesystem::create_directory(home);
    WriteText(program, kFakeProgram);
    chmod(program.c_str(), 0755);
  }
  std::vector<std::string> Local() const {
    return {Runner(), "--state", state, "--program", program};
  }
  std::vector<std::string> Door(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {Runner(), "--door",    "--spool", spool,        "--state",
                                     state,    "--program", program,   "--end-wait", "0"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::set<std::string> Sessions() const { return Names(state + "/sessions"); }
};

struct RunnerRun {
  pid_t pid = -1;
  int out = -1;  // the pipe or pseudo-terminal the runner writes to
  int in = -1;   // with StartOnPipes: the pipe the runner reads
  std::string output;
};

// In the child: runs the runner in `cwd` with `env` added.
[[noreturn]] void ExecRunner(const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<std::string>& env) {
  if (chdir(cwd.c_str()) != 0) _exit(126);
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  ExecArgs(args);
}

// Starts the runner in `cwd` with `env` added; with `terminal` on a fresh 80x25
// pseudo-terminal, else with its output on a pipe and no terminal at all.
RunnerRun Start(const std::vector<std::string>& args, const std::string& cwd,
                const std::vector<std::string>& env, bool terminal) {
  RunnerRun run;
  int pipe_fds[2] = {-1, -1};
  if (terminal) {
    struct winsize size = {25, 80, 0, 0};
    run.pid = forkpty(&run.out, nullptr, nullptr, &size);
  } else {
    if (pipe(pipe_fds) != 0) return run;
    run.pid = fork();
  }
  if (run.pid == 0) {
    if (!terminal) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      dup2(pipe_fds[1], STDERR_FILENO);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    ExecRunner(args, cwd, env);
  }
  if (!terminal) {
    close(pipe_fds[1]);
    run.out = pipe_fds[0];
  }
  return run;
}

// Starts the runner as a web door does: its input and output on pipes, no terminal at all.
RunnerRun StartOnPipes(const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& env) {
  RunnerRun run;
  int to_runner[2] = {-1, -1}, from_runner[2] = {-1, -1};
  if (pipe(to_runner) != 0 || pipe(from_runner) != 0) return run;
  run.pid = fork();
  if (run.pid == 0) {
    dup2(to_runner[0], STDIN_FILENO);
    dup2(from_runner[1], STDOUT_FILENO);
    dup2(from_runner[1], STDERR_FILENO);
    close(to_runner[1]);
    close(from_runner[0]);
    setsid();  // no controlling terminal, as a door's child
    ExecRunner(args, cwd, env);
  }
  close(to_runner[0]);
  close(from_runner[1]);
  run.in = to_runner[1];
  run.out = from_runner[0];
  return run;
}

// Reads output until `text` shows (or the end, or `seconds`); true when it showed.
bool ReadUntil(RunnerRun& run, const std::string& text, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (text.empty() || run.output.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    struct pollfd fd = {run.out, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(run.out, buffer, sizeof buffer);
    if (n <= 0) return text.empty();
    run.output.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Waits for the runner (bounded) and returns its exit status, -1 when it had to be killed.
int Finish(RunnerRun& run, double seconds = 20) {
  ReadUntil(run, "", seconds);
  int status = 0;
  for (int i = 0; i < seconds * 20; ++i) {
    if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
      close(run.out);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(run.pid, SIGKILL);
  waitpid(run.pid, &status, 0);
  close(run.out);
  return -1;
}

TEST(RunnerProcess, LocalApplicationsLandBesideEarlierOnesWithTheStatusPassedOn) {
  Place s;
  WriteText(s.home + "/qel-Zr0J.app", "an earlier one");
  struct Case {
    const char* code;
    int status;
    const char* name;
  };
  const Case cases[] = {
      {"0", 0, "qel-Zr0J.1.app"}, {"2", 2, "qel-Zr0J.2.app"}, {"255", 255, "qel-Zr0J.3.app"}};
  for (const Case& c : cases) {
    RunnerRun run =
        Start(s.Local(), s.home, {"FAKE=write", "TAG=Zr0J", std::string("CODE=") + c.code}, false);
    EXPECT_EQ(Finish(run), c.status);
    EXPECT_NE(run.output.find("qel: the application is in " + s.home + "/" + c.name + "\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadString(s.home + "/" + c.name), "application of Zr0J\r\n");
  }
  EXPECT_EQ(ReadString(s.home + "/qel-Zr0J.app"), "an earlier one");
  EXPECT_EQ(Names(s.home).size(), 4u);
  EXPECT_TRUE(s.Sessions().empty());
}

TEST(RunnerProcess, TwoApplicationsOfOneTagInOneSessionAreBothDelivered) {
  Place s;
  RunnerRun local = Start(s.Local(), s.home, {"FAKE=twice", "TAG=Twin"}, false);
  EXPECT_EQ(Finish(local), 0);
  EXPECT_EQ(ReadString(s.home + "/qel-Twin.app"), "first\r\n");
  EXPECT_EQ(ReadString(s.home + "/qel-Twin.1.app"), "second\r\n");
  RunnerRun door = Start(s.Door(), s.home, {"FAKE=twice", "TAG=Twin"}, true);
  EXPECT_EQ(Finish(door), 0);
  std::set<std::string> spool = Names(s.spool);
  ASSERT_EQ(spool.size(), 3u);
  auto first = spool.begin(), second = std::next(first);
  EXPECT_EQ(first->substr(first->size() - 15), "-qel-Twin.1.app");
  EXPECT_EQ(second->substr(second->size() - 13), "-qel-Twin.app");
  EXPECT_EQ(ReadString(s.spool + "/" + *second), "first\r\n");
  EXPECT_EQ(ReadString(s.spool + "/" + *first), "second\r\n");
}

TEST(RunnerProcess, TwoRunsInOneDirectoryKeepBothApplications) {
  Place s;
  RunnerRun a = Start(s.Local(), s.home, {"FAKE=wait", "TAG=Same"}, false);
  RunnerRun b = Start(s.Local(), s.home, {"FAKE=wait", "TAG=Same"}, false);
  ASSERT_TRUE(ReadUntil(a, "ready", 10));
  ASSERT_TRUE(ReadUntil(b, "ready", 10));
  EXPECT_EQ(s.Sessions().size(), 2u);
  kill(a.pid, SIGTERM);  // passed on to each program, and the runner delivers
  kill(b.pid, SIGHUP);
  EXPECT_EQ(Finish(a), 128 + SIGTERM);
  EXPECT_EQ(Finish(b), 128 + SIGHUP);
  EXPECT_EQ(Names(s.home), (std::set<std::string>{"qel-Same.app", "qel-Same.1.app"}));
  EXPECT_TRUE(s.Sessions().empty());
}

// Root may write anywhere: the runner runs as an ordinary user, in a directory it cannot write.
TEST(RunnerProcess, AnUnwritableDirectoryKeepsTheApplicationInTheStateAndSaysWhere) {
  Place s;
  ASSERT_EQ(chmod(s.home.c_str(), 0555), 0);
  for (const std::string& path : {s.root.path(), s.home, s.program})
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  std::vector<std::string> args = s.Local();
  args.insert(args.begin(),
              {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  if (geteuid() != 0) args.erase(args.begin(), args.begin() + 4);
  RunnerRun run = Start(args, s.home, {"FAKE=write", "TAG=Ro"}, false);
  EXPECT_EQ(Finish(run), 0) << run.output;
  std::string kept = s.state + "/kept/qel-Ro.app";
  EXPECT_NE(run.output.find("qel: the application could not be put in " + s.home),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("; it is in " + kept + "\n"), std::string::npos) << run.output;
  EXPECT_EQ(ReadString(kept), "application of Ro\r\n");
  chmod(s.home.c_str(), 0755);
}

// The program's pid: the process whose working directory is a session directory.
pid_t ProgramOf(const Place& s) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    std::string cwd = std::filesystem::read_symlink(entry.path() / "cwd", error).string();
    if (!error && cwd.rfind(s.state + "/sessions/", 0) == 0)
      return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
  }
  return -1;
}

// The parent of process `pid`, -1 when unreadable.
pid_t ParentOf(pid_t pid) {
  std::string stat = ReadString("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  int parent = -1;
  if (end == std::string::npos || std::sscanf(stat.c_str() + end + 1, " %*c %d", &parent) != 1)
    return -1;
  return parent;
}

// Times the process `pid` gave up the processor of its own accord: each wake from a wait adds one.
long VoluntarySwitches(pid_t pid) {
  std::string status = ReadString("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("voluntary_ctxt_switches:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 24);
}

// An idle session wakes its runner for nothing, in each way the runner runs a program: it sleeps
// until a limit's deadline, and it still takes each application aside as it is written.
TEST(RunnerProcess, AnIdleRunnerSleeps) {
  struct Case {
    const char* what;
    bool door;
    std::vector<std::string> more;
  };
  const Case cases[] = {{"door on the terminal, an idle limit", true, {"--idle", "600"}},
                        {"door on the terminal, no idle limit", true, {"--idle", "0"}},
                        {"door through the relay", true, {"--relay"}},
                        {"local", false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place s;
    RunnerRun run =
        Start(c.door ? s.Door(c.more) : s.Local(), s.home, {"FAKE=wait", "TAG=Idle"}, true);
    ASSERT_TRUE(ReadUntil(run, "ready", 10)) << run.output;
    pid_t program = ProgramOf(s), runner = ParentOf(program);
    ASSERT_GT(runner, 0);
    std::string taken = s.state + "/sessions/" + *s.Sessions().begin() + "/qel-Idle.0.app";
    for (int i = 0; i < 40 && !std::filesystem::exists(taken); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(std::filesystem::exists(taken));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long before = VoluntarySwitches(runner);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(VoluntarySwitches(runner), before);
    kill(program, SIGTERM);
    Finish(run);
    EXPECT_NE(ReadString(c.door ? s.spool + "/index.jsonl" : s.home + "/qel-Idle.app").size(), 0u);
  }
}

// A runner killed mid-session takes its program with it, whether it led the terminal's session
// (the kernel hangs its terminal up) or not (the program is told of its runner's death); the
// session stays behind and the next start delivers it.
TEST(RunnerProcess, AKilledRunnersSessionIsDeliveredByTheNextStart) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // the runner's command line is added to these
  };
  const Case cases[] = {{"leading the session", {}},
                        {"in a session of its own", {"/usr/bin/setsid", "-w"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place s;
    std::vector<std::string> args = s.Door();
    args.insert(args.begin(), c.before.begin(), c.before.end());
    RunnerRun run =
        Start(args, s.home, {"FAKE=wait", "TAG=Kild", "SSH_CONNECTION=192.0.2.7 1 2 3"}, true);
    ASSERT_TRUE(ReadUntil(run, "ready", 10)) << run.output;
    pid_t runner = ParentOf(ProgramOf(s));
    ASSERT_GT(runner, 0);
    kill(runner, SIGKILL);
    int status = Finish(run);
    if (c.before.empty()) {
      EXPECT_EQ(status, 128 + SIGKILL);
    }
    // Its program was hung up and is gone; the session stays behind.
    ASSERT_EQ(s.Sessions().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(s.spool + "/index.jsonl"));

    RunnerRun recover =
        Start({Runner(), "--recover", "--spool", s.spool, "--state", s.state}, s.home, {}, false);
    EXPECT_EQ(Finish(recover), 0);
    EXPECT_NE(recover.output.find("1 application(s) delivered from 1 session(s)"),
              std::string::npos)
        << recover.output;
    EXPECT_TRUE(s.Sessions().empty());
    std::string index = ReadString(s.spool + "/index.jsonl");
    EXPECT_NE(index.find("\"tag\":\"Kild\""), std::string::npos);
    EXPECT_NE(index.find("\"remote\":\"192.0.2.7\""), std::string::npos);
    EXPECT_NE(index.find("\"recovered\":true"), std::string::npos);
  }
}

// A door start recovers what its own place left, not what the door's other sessions did: its
// cost does not grow with them. The rest waits for --recover.
TEST(RunnerProcess, ADoorStartRecoversItsPlacesSessionsOnly) {
  Place s;
  RunnerRun run = Start(s.Door({"--max-sessions", "1"}), s.home, {"FAKE=wait", "TAG=Kild"}, true);
  ASSERT_TRUE(ReadUntil(run, "ready", 10)) << run.output;
  kill(ParentOf(ProgramOf(s)), SIGKILL);
  Finish(run);
  ASSERT_EQ(s.Sessions().size(), 1u);
  EXPECT_EQ(ReadString(s.state + "/slots/0.lock"), *s.Sessions().begin() + "\n");
  SessionRecord elsewhere;  // left in another place of the door
  elsewhere.door = true;
  elsewhere.start = 1798037102;
  SessionDir other =
      runner_test::LeaveSession(s.state, elsewhere, {{"qel-Othr.app", "application of Othr\r\n"}});

  RunnerRun next = Start(s.Door({"--max-sessions", "1"}), s.home, {"FAKE=write", "TAG=Next"}, true);
  EXPECT_EQ(Finish(next), 0);
  std::string index = ReadString(s.spool + "/index.jsonl");
  EXPECT_NE(index.find("\"tag\":\"Kild\""), std::string::npos) << index;
  EXPECT_NE(index.find("\"tag\":\"Next\""), std::string::npos) << index;
  EXPECT_EQ(index.find("\"tag\":\"Othr\""), std::string::npos) << index;
  EXPECT_EQ(s.Sessions(), (std::set<std::string>{other.id}));
  EXPECT_EQ(ReadString(s.state + "/slots/0.lock"), "");  // nothing of the place is left

  RunnerRun recover =
      Start({Runner(), "--recover", "--spool", s.spool, "--state", s.state}, s.home, {}, false);
  EXPECT_EQ(Finish(recover), 0);
  EXPECT_NE(ReadString(s.spool + "/index.jsonl").find("\"tag\":\"Othr\""), std::string::npos);
  EXPECT_TRUE(s.Sessions().empty());
}

// Waits (bounded) until the terminal of `master` takes its keys raw, with no signals from them:
// the runner has it.
bool WaitForRawInput(int master, double seconds) {
  for (int i = 0; i < seconds * 200; ++i) {
    struct termios modes;
    if (tcgetattr(master, &modes) == 0 && !(modes.c_lflag & (ISIG | ICANON | ECHO))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// On a terminal the program runs on the visitor's terminal itself, or on one of the runner's own
// through the relay when told: keys reach it and its output comes back either way. A Ctrl-C and a
// Ctrl-\ typed before the program has started are keys like any other, and kill nothing.
TEST(RunnerProcess, TheDoorPassesKeysBothWaysOnTheVisitorsTerminalOrThroughTheRelay) {
  struct Case {
    const char* what;
    std::vector<std::string> more;
    bool on_visitors_terminal;
  };
  const Case cases[] = {{"directly", {}, true}, {"--relay", {"--relay"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place s;
    RunnerRun run =
        Start(s.Door(c.more), s.home, {"FAKE=keys", "QEL_REMOTE=web \"visitor\""}, true);
    ASSERT_TRUE(WaitForRawInput(run.out, 10));
    ASSERT_EQ(write(run.out,
                    "\x03\x1c"
                    "ab\x1b",
                    5),
              5);
    ASSERT_TRUE(ReadUntil(run, "<\x03><\x1c><a><b><\x1b>", 10)) << run.output;
    std::string on = std::string("on ") + ptsname(run.out) + "\r";
    EXPECT_EQ(run.output.find(on) != std::string::npos, c.on_visitors_terminal) << run.output;
    ASSERT_EQ(write(run.out, "q", 1), 1);
    EXPECT_EQ(Finish(run), 0);
    std::set<std::string> spool = Names(s.spool);
    ASSERT_EQ(spool.size(), 2u);
    EXPECT_EQ(ReadString(s.spool + "/" + *spool.begin()),
              "\x03\x1c"
              "ab\x1b");
    EXPECT_NE(ReadString(s.spool + "/index.jsonl").find("\"remote\":\"web \\\"visitor\\\"\""),
              std::string::npos);
    EXPECT_TRUE(s.Sessions().empty());
  }
}

// The idle clock follows the keys the program takes, on the visitor's terminal as through the
// relay: keys a little apart keep the session past the limit, then silence ends it.
TEST(RunnerProcess, KeysTheProgramTakesHoldTheIdleLimitOff) {
  for (const char* more : {"", "--relay"}) {
    SCOPED_TRACE(more);
    Place s;
    std::vector<std::string> limits = {"--idle", "1"};
    if (*more) limits.push_back(more);
    RunnerRun run = Start(s.Door(limits), s.home, {"FAKE=keys"}, true);
    ASSERT_TRUE(ReadUntil(run, "size 25 80", 10)) << run.output;
    std::string echoes;
    for (int key = 0; key < 8; ++key) {  // 3.2 s of keys, 0.4 s apart
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ASSERT_EQ(write(run.out, "k", 1), 1);
      echoes += "<k>";
      ASSERT_TRUE(ReadUntil(run, echoes, 5)) << run.output;
    }
    EXPECT_EQ(run.output.find("no key for"), std::string::npos) << run.output;
    EXPECT_TRUE(ReadUntil(run, "qel: no key for 1 seconds, so the session has ended.\r\n", 10))
        << run.output;
    EXPECT_EQ(Finish(run), 128 + SIGHUP);
    EXPECT_TRUE(s.Sessions().empty());
  }
}

// Waits (bounded) until no session is left in the state.
bool SessionsGone(const Place& s, double seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (s.Sessions().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The visitor's terminal going away, or the door telling the runner to stop, hangs the program
// up; what it wrote is delivered, and a terminal still there gets its modes back from the raw
// ones the program left. The runner may lead the terminal's session, run under a shell that
// leads it (an SSH door's forced command), or have the terminal without its session at all,
// where no SIGHUP comes when the terminal goes and only the terminal shows it.
TEST(RunnerProcess, AHangUpEndsTheProgramAndItsApplicationIsDelivered) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // the runner's command line is added to these
    int signal;                       // to the runner; 0: the visitor's side is closed
  };
  const Case cases[] = {
      {"terminal closed", {}, 0},
      {"terminal closed, runner under a shell", {"/bin/sh", "-c", "\"$@\"; exit $?", "sh"}, 0},
      {"terminal closed, runner in a session of its own", {"/usr/bin/setsid", "-w"}, 0},
      {"SIGTERM to the runner", {}, SIGTERM},
      {"SIGHUP to the runner", {}, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place s;
    std::vector<std::string> args = s.Door();
    args.insert(args.begin(), c.before.begin(), c.before.end());
    RunnerRun run = Start(args, s.home, {"FAKE=wait", "TAG=Hung"}, true);
    ASSERT_TRUE(ReadUntil(run, "ready", 10)) << run.output;
    if (c.signal == 0) {
      close(run.out);
      int status = 0;
      for (int i = 0; i < 200 && waitpid(run.pid, &status, WNOHANG) != run.pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      kill(run.pid, c.signal);
      ReadUntil(run, "", 20);  // to the runner's end
      struct termios modes;
      ASSERT_EQ(tcgetattr(run.out, &modes), 0);
      EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG), tcflag_t(ECHO | ICANON | ISIG));
      EXPECT_TRUE(modes.c_oflag & OPOST);
      EXPECT_EQ(Finish(run), 128 + SIGHUP);  // the program was hung up
      // A stop of the door is told, and so is what reached the group.
      bool told = run.output.find("qel: the door is stopping") != std::string::npos;
      EXPECT_EQ(told, c.signal == SIGTERM) << run.output;
      EXPECT_NE(run.output.find("qel: your application qel-Hung.app has reached the group."),
                std::string::npos)
          << run.output;
    }
    ASSERT_TRUE(SessionsGone(s, 20));
    std::set<std::string> spool = Names(s.spool);
    ASSERT_EQ(spool.size(), 2u);
    EXPECT_EQ(ReadString(s.spool + "/" + *spool.begin()), "application of Hung\r\n");
    EXPECT_NE(ReadString(s.spool + "/index.jsonl").find("\"exit_status\":129"), std::string::npos);
  }
}

// A web door hands the runner a pair of pipes (--pipes): the program still gets a terminal, of
// 80x25, of the runner's own; keys reach it and its output comes back; the runner's own line
// ends in CR LF, since no terminal translates it on the way.
TEST(RunnerProcess, OnPipesTheProgramGetsATerminalOfItsOwn) {
  Place s;
  RunnerRun run = StartOnPipes(s.Door({"--pipes"}), s.home, {"FAKE=keys", "QEL_REMOTE=10.0.0.9"});
  ASSERT_TRUE(ReadUntil(run, "size 25 80", 10)) << run.output;
  ASSERT_EQ(write(run.in, "ab", 2), 2);
  ASSERT_TRUE(ReadUntil(run, "<a><b>", 10)) << run.output;
  ASSERT_EQ(write(run.in, "q", 1), 1);
  EXPECT_EQ(Finish(run), 0) << run.output;
  close(run.in);
  std::set<std::string> spool = Names(s.spool);
  ASSERT_EQ(spool.size(), 2u);
  EXPECT_EQ(ReadString(s.spool + "/" + *spool.begin()), "ab");
  EXPECT_NE(run.output.find("has reached the group.\r\n"), std::string::npos) << run.output;
  EXPECT_TRUE(s.Sessions().empty());
}

// After its last line a door session on a terminal waits for a key, delivered by then; a key,
// the visitor hanging up or the door stopping ends the wait at once. On pipes (a web page keeps
// its last screen) there is no wait at all.
TEST(RunnerProcess, ADoorOnATerminalWaitsForAKeyAfterItsLastLine) {
  enum class Way { kKey, kHangUp, kStop, kPipes };
  for (Way way : {Way::kKey, Way::kHangUp, Way::kStop, Way::kPipes}) {
    SCOPED_TRACE(way == Way::kKey      ? "a key"
                 : way == Way::kHangUp ? "a hang-up"
                 : way == Way::kStop   ? "SIGTERM"
                                       : "pipes");
    Place s;
    std::vector<std::string> args = s.Door({"--end-wait", "30"});
    if (way == Way::kPipes) args.push_back("--pipes");
    std::vector<std::string> env = {"FAKE=write", "TAG=W8ky"};
    RunnerRun run =
        way == Way::kPipes ? StartOnPipes(args, s.home, env) : Start(args, s.home, env, true);
    if (way == Way::kPipes) {
      EXPECT_EQ(Finish(run, 5), 0) << run.output;
      close(run.in);
      EXPECT_EQ(run.output.find("Press a key"), std::string::npos) << run.output;
      continue;
    }
    ASSERT_TRUE(ReadUntil(run, "Press a key to close.", 10)) << run.output;
    size_t last = run.output.find("qel: your application qel-W8ky.app has reached the group.");
    EXPECT_LT(last, run.output.find("Press a key to close.")) << run.output;
    EXPECT_EQ(Names(s.spool).size(), 2u) << "delivered before the wait";
    ReadUntil(run, "never shown", 0.3);
    int status = 0;
    EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the session waits";
    if (way == Way::kKey) {
      ASSERT_EQ(write(run.out, "\x1b[A", 3), 3);
      EXPECT_EQ(Finish(run, 5), 0) << run.output;
    } else if (way == Way::kStop) {
      kill(run.pid, SIGTERM);
      EXPECT_NE(Finish(run, 5), -1) << "the wait ended at SIGTERM";
    } else {
      close(run.out);
      run.out = open("/dev/null", O_RDONLY);
      EXPECT_NE(Finish(run, 5), -1) << "the wait ended at the hang-up";
    }
    EXPECT_TRUE(s.Sessions().empty());
  }
}

TEST(RunnerProcess, TheDoorsLimitsEndASessionWithOneLineAndKeepWhatWasWritten) {
  struct Case {
    std::vector<std::string> limits;
    const char* line;
  };
  const Case cases[] = {
      {{"--idle", "1"}, "qel: no key for 1 seconds, so the session has ended.\r\n"},
      {{"--max-time", "2", "--idle", "0"},
       "qel: the session has reached its limit of 2 seconds and has ended.\r\n"},
  };
  for (const Case& c : cases) {
    Place s;
    RunnerRun run = Start(s.Door(c.limits), s.home, {"FAKE=wait", "TAG=Lim"}, true);
    ASSERT_TRUE(ReadUntil(run, "ready", 10));
    EXPECT_TRUE(ReadUntil(run, c.line, 10)) << run.output;
    EXPECT_EQ(Finish(run), 128 + SIGHUP);  // the program was hung up
    std::set<std::string> spool = Names(s.spool);
    ASSERT_EQ(spool.size(), 2u);
    EXPECT_EQ(ReadString(s.spool + "/" + *spool.begin()), "application of Lim\r\n");
    EXPECT_TRUE(s.Sessions().empty());
  }
}

// The colours and cursor come back after a screen mode program, and the terminal's modes; after
// the line mode, or on a dumb terminal, only a line end, with not one escape sequence.
TEST(RunnerProcess, AProgramKilledMidSessionIsDeliveredAndTheTerminalReset) {
  struct Case {
    const char* what;
    std::vector<std::string> more;
    std::string term;
    bool reset;
  };
  const Case cases[] = {
      {"screens", {}, "TERM=xterm", true},
      {"--lines", {"--lines"}, "TERM=xterm", false},
      {"TERM=dumb", {}, "TERM=dumb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place s;
    RunnerRun run = Start(s.Door(c.more), s.home, {"FAKE=wait", "TAG=Shot", c.term}, true);
    ASSERT_TRUE(ReadUntil(run, "ready", 10));
    pid_t program = ProgramOf(s);
    ASSERT_GT(program, 0);
    kill(program, SIGKILL);
    ReadUntil(run, "", 20);  // to the runner's end
    struct termios modes;    // given back from the raw ones the program left
    ASSERT_EQ(tcgetattr(run.out, &modes), 0);
    EXPECT_EQ(modes.c_lflag & (ECHO | ICANON | ISIG), tcflag_t(ECHO | ICANON | ISIG));
    EXPECT_EQ(Finish(run), 128 + SIGKILL);
    if (c.reset)
      EXPECT_NE(run.output.find("\x1b[0m\x1b[?25h"), std::string::npos) << run.output;
    else
      EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    std::set<std::string> spool = Names(s.spool);
    ASSERT_EQ(spool.size(), 2u);
    EXPECT_EQ(ReadString(s.spool + "/" + *spool.begin()), "application of Shot\r\n");
    EXPECT_NE(ReadString(s.spool + "/index.jsonl").find("\"exit_status\":137"), std::string::npos);
    EXPECT_TRUE(s.Sessions().empty());
  }
}

TEST(RunnerProcess, SessionsBeyondTheMaximumGetOneLineAndLeaveNothing) {
  Place s;
  RunnerRun first = Start(s.Door({"--max-sessions", "1"}), s.home, {"FAKE=wait", "TAG=One"}, true);
  ASSERT_TRUE(ReadUntil(first, "ready", 10));
  RunnerRun second = Start(s.Door({"--max-sessions", "1"}), s.home, {"FAKE=wait", "TAG=Two"}, true);
  EXPECT_EQ(Finish(second), 1);
  EXPECT_EQ(second.output, "qel: all 1 places are taken just now; please come back later.\r\n");
  EXPECT_EQ(s.Sessions().size(), 1u);
  kill(first.pid, SIGHUP);
  EXPECT_EQ(Finish(first), 128 + SIGHUP);
  std::string index = ReadString(s.spool + "/index.jsonl");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 1);
  EXPECT_NE(index.find("\"tag\":\"One\""), std::string::npos);
}

// One client opening session after session: past its share, whichever door it comes through, it
// gets one line and nothing is made; other visitors still get in.
TEST(RunnerProcess, SessionsBeyondTheShareOfOneAddressGetOneLineAndLeaveNothing) {
  Place s;
  std::vector<std::string> door = s.Door({"--max-per-address", "2"});
  const std::string ssh = "SSH_CONNECTION=192.0.2.7 50000 192.0.2.1 22";
  std::vector<RunnerRun> held;
  for (const char* tag : {"One", "Two"}) {
    held.push_back(Start(door, s.home, {"FAKE=wait", std::string("TAG=") + tag, ssh}, true));
    ASSERT_TRUE(ReadUntil(held.back(), "ready", 10));
  }
  const std::vector<std::vector<std::string>> refused = {
      {ssh}, {"SSH_CONNECTION=", "QEL_REMOTE=192.0.2.7"},  // the same address through the web door
  };
  for (const std::vector<std::string>& from : refused) {
    std::vector<std::string> env = from;
    env.insert(env.end(), {"FAKE=wait", "TAG=Over"});
    RunnerRun over = Start(door, s.home, env, true);
    EXPECT_EQ(Finish(over), 1);
    EXPECT_EQ(over.output,
              "qel: 2 sessions from your address are open already; please close one first.\r\n");
  }
  EXPECT_EQ(s.Sessions().size(), 2u);
  held.push_back(
      Start(door, s.home, {"FAKE=wait", "TAG=Else", "SSH_CONNECTION=192.0.2.8 1 2 3"}, true));
  EXPECT_TRUE(ReadUntil(held.back(), "ready", 10)) << held.back().output;
  kill(held[0].pid, SIGHUP);
  EXPECT_EQ(Finish(held[0]), 128 + SIGHUP);
  held.push_back(Start(door, s.home, {"FAKE=wait", "TAG=Back", ssh}, true));  // a place is free
  EXPECT_TRUE(ReadUntil(held.back(), "ready", 10)) << held.back().output;
  for (size_t n = 1; n < held.size(); ++n) {
    kill(held[n].pid, SIGHUP);
    EXPECT_EQ(Finish(held[n]), 128 + SIGHUP);
  }
  std::string index = ReadString(s.spool + "/index.jsonl");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 4) << index;
  EXPECT_EQ(index.find("\"tag\":\"Over\""), std::string::npos);
}

// A spool whose name another user has taken first with a link to a directory of theirs.
TEST(RunnerProcess, ASpoolThatIsALinkIsRefused) {
  Place s;
  std::string theirs = s.root.path() + "/theirs";
  std::filesystem::create_directory(theirs);
  ASSERT_EQ(symlink(theirs.c_str(), s.spool.c_str()), 0);
  for (const std::string& spool : {s.spool, s.spool + "/"}) {
    std::vector<std::string> door = s.Door();
    door[3] = spool;
    RunnerRun run = Start(door, s.home, {"FAKE=write", "TAG=Leak"}, false);
    EXPECT_EQ(Finish(run), 1);
    EXPECT_EQ(run.output, "qel: the spool " + spool + " is a symbolic link (give its target)\n");
    RunnerRun recover =
        Start({Runner(), "--recover", "--spool", spool, "--state", s.state}, s.home, {}, false);
    EXPECT_EQ(Finish(recover), 1);
  }
  EXPECT_TRUE(Names(theirs).empty());
}

// A FIFO under the index's name would hold an open() for ever: the delivery fails at once, the
// visitor is told, the session waits, and once the FIFO is gone the next start delivers it.
TEST(RunnerProcess, AFifoForTheIndexKeepsTheApplicationAndTheRunnerEnds) {
  Place s;
  std::filesystem::create_directory(s.spool);
  std::string index = s.spool + "/index.jsonl";
  ASSERT_EQ(mkfifo(index.c_str(), 0666), 0);
  RunnerRun run = Start(s.Door(), s.home, {"FAKE=write", "TAG=Fifo"}, true);
  EXPECT_EQ(Finish(run, 10), 75);
  EXPECT_NE(run.output.find("qel: your application could not be stored yet"), std::string::npos)
      << run.output;
  EXPECT_NE(ReadString(s.state + "/qel.log").find(index + " is not a regular file"),
            std::string::npos);
  EXPECT_EQ(s.Sessions().size(), 1u);
  std::filesystem::remove(index);
  RunnerRun recover =
      Start({Runner(), "--recover", "--spool", s.spool, "--state", s.state}, s.home, {}, false);
  EXPECT_EQ(Finish(recover), 0);
  std::string lines = ReadString(index);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  EXPECT_EQ(Names(s.spool).size(), 2u);  // the application and the index, nothing else
  EXPECT_TRUE(s.Sessions().empty());
}

TEST(RunnerProcess, HelpVersionAndMistakes) {
  Place s;
  RunnerRun help = Start({Runner(), "--help"}, s.home, {}, false);
  EXPECT_EQ(Finish(help), 0);
  EXPECT_EQ(help.output.rfind("usage: qel", 0), 0u) << help.output;
  RunnerRun version = Start({Runner(), "--version"}, s.home, {}, false);
  EXPECT_EQ(Finish(version), 0);
  EXPECT_EQ(version.output, "qel session runner 1.0\n");
  RunnerRun wrong =
      Start({Runner(), "--door", "--spool", s.spool, "--bogus\x1b[2J"}, s.home, {}, false);
  EXPECT_EQ(Finish(wrong), 2);
  EXPECT_EQ(wrong.output, "qel: unknown option \"--bogus?[2J\" (qel --help lists them)\n");
  RunnerRun missing = Start({Runner(), "--state", s.state, "--program", s.root.path() + "/none"},
                            s.home, {}, false);
  EXPECT_EQ(Finish(missing), 1);
  EXPECT_NE(missing.output.find("No such file or directory"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(s.state));
}

// Stands in for a notifier: after $NOTIFY_DELAY seconds appends its arguments to $OUT, then
// exits with $NOTIFY_EXIT.
const char kFakeNotifier[] = R"(#!/bin/sh
sleep "${NOTIFY_DELAY:-0}"
echo "$*" >> "$OUT"
[ "${NOTIFY_EXIT:-0}" = 0 ] || echo "the mail system is down" >&2
exit "${NOTIFY_EXIT:-0}"
)";

// Waits (bounded) until `path` holds `text`.
bool WaitForText(const std::string& path, const std::string& text, double seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (std::filesystem::exists(path) && ReadString(path).find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(RunnerProcess, TheVisitorIsToldAndDoesNotWaitForTheNotifier) {
  Place s;
  std::string notifier = s.root.path() + "/notify.sh", out = s.root.path() + "/out";
  WriteText(notifier, kFakeNotifier);
  chmod(notifier.c_str(), 0755);
  RunnerRun run = Start(s.Door({"--notify", notifier + " group@example.org"}), s.home,
                        {"FAKE=write", "TAG=Note", "OUT=" + out, "NOTIFY_DELAY=3"}, true);
  EXPECT_EQ(Finish(run), 0);
  EXPECT_NE(run.output.find("qel: your application qel-Note.app has reached the group.\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(std::filesystem::exists(out));  // the session ended before the notifier did
  std::set<std::string> spool = Names(s.spool);
  ASSERT_EQ(spool.size(), 2u);
  EXPECT_TRUE(WaitForText(out, "group@example.org " + s.spool + "/" + *spool.begin() + "\n", 10));
  EXPECT_TRUE(WaitForText(s.state + "/qel.log", "notified: ", 5));
  EXPECT_TRUE(Names(s.state + "/notify").empty());
}

TEST(RunnerProcess, AFailedNotificationIsSentByTheNextStart) {
  Place s;
  std::string notifier = s.root.path() + "/notify.sh", out = s.root.path() + "/out";
  WriteText(notifier, kFakeNotifier);
  chmod(notifier.c_str(), 0755);
  std::vector<std::string> env = {"FAKE=write", "TAG=Fail", "OUT=" + out, "NOTIFY_EXIT=75"};
  RunnerRun run = Start(s.Door({"--notify", notifier}), s.home, env, true);
  EXPECT_EQ(Finish(run), 0);  // the application is in the spool all the same
  EXPECT_NE(run.output.find("has reached the group."), std::string::npos) << run.output;
  ASSERT_TRUE(WaitForText(s.state + "/qel.log", "tried again later", 10));
  // The line tells what the notifier said.
  EXPECT_NE(ReadString(s.state + "/qel.log")
                .find("exit status 75: the mail system is down; tried again later"),
            std::string::npos);
  EXPECT_EQ(Names(s.state + "/notify").size(), 1u);

  std::vector<std::string> recover = {Runner(),  "--recover", "--spool",  s.spool,
                                      "--state", s.state,     "--notify", notifier};
  RunnerRun again = Start(recover, s.home, {"OUT=" + out, "NOTIFY_EXIT=75"}, false);
  EXPECT_EQ(Finish(again), 75);
  EXPECT_NE(again.output.find("0 notification(s) sent, 1 left for later"), std::string::npos)
      << again.output;
  RunnerRun last = Start(recover, s.home, {"OUT=" + out}, false);
  EXPECT_EQ(Finish(last), 0);
  EXPECT_NE(last.output.find("1 notification(s) sent, 0 left for later"), std::string::npos)
      << last.output;
  EXPECT_TRUE(Names(s.state + "/notify").empty());
  std::string lines = ReadString(out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);  // two failures, one success
}

// At boot recovery delivers at once and leaves the notices to a later start, which need not find
// the mail system up yet; nothing is lost or sent twice in between.
TEST(RunnerProcess, RecoveryCanLeaveTheNoticesForALaterStart) {
  Place s;
  std::string notifier = s.root.path() + "/notify.sh", out = s.root.path() + "/out";
  WriteText(notifier, kFakeNotifier);
  chmod(notifier.c_str(), 0755);
  RunnerRun run = Start(s.Door({"--notify", notifier}), s.home, {"FAKE=wait", "TAG=Late"}, true);
  ASSERT_TRUE(ReadUntil(run, "ready", 10)) << run.output;
  kill(ParentOf(ProgramOf(s)), SIGKILL);
  Finish(run);
  ASSERT_EQ(s.Sessions().size(), 1u);

  std::vector<std::string> recover = {Runner(),  "--recover", "--spool",  s.spool,
                                      "--state", s.state,     "--notify", notifier};
  std::vector<std::string> later = recover;
  later.push_back("--notify-later");
  RunnerRun boot = Start(later, s.home, {"OUT=" + out}, false);
  EXPECT_EQ(Finish(boot), 0);
  EXPECT_NE(boot.output.find("1 application(s) delivered"), std::string::npos) << boot.output;
  EXPECT_TRUE(s.Sessions().empty());
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(Names(s.state + "/notify").size(), 1u);

  RunnerRun notices = Start(recover, s.home, {"OUT=" + out}, false);
  EXPECT_EQ(Finish(notices), 0);
  EXPECT_NE(notices.output.find("1 notification(s) sent, 0 left for later"), std::string::npos)
      << notices.output;
  EXPECT_EQ(ReadString(out).find("-qel-Late.app\n"), ReadString(out).size() - 14);
  EXPECT_TRUE(Names(s.state + "/notify").empty());
}

}  // namespace
