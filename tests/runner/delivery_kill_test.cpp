// The runner killed (SIGKILL, through strace's fault injection) at each system call of a door
// session, a local session and a recovery in turn, the delivery and the recovery included. Once a
// later recovery has run, each application the program wrote is there exactly once, with one
// index line, and nothing else is left: no second copy, no temporary file, no session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runner_fixture.h"
#include "support/temp_dir.h"

namespace {

using runner_test::ApplicationBytes;
using runner_test::LeaveSession;
using runner_test::Names;
using runner_test::RunQuietly;
using runner_test::Traced;
using runner_test::WriteText;

// Stands in for qel.exe: two applications, then a note that it ran.
const char kFakeProgram[] = R"(#!/bin/sh
printf 'Zr0J\r\n' > qel-Zr0J.app && printf 'Nova\r\n' > qel-Nova.app && echo ran >> "$RAN"
)";

// The calls a delivery or a recovery is made of: files, directories, locks, descriptors and the
// waits between them.
const char kCalls[] =
    "openat,open,creat,close,read,pread64,write,fsync,fdatasync,link,linkat,unlink,unlinkat,"
    "rename,renameat,renameat2,mkdir,mkdirat,rmdir,flock,ftruncate,getdents64,newfstatat,fstat,"
    "statx,lstat,fcntl,chmod,lseek,pwrite64,poll,wait4,clone,clone3,fork,vfork,pipe2";

enum class Flow { kDoor, kLocal, kRecover };

struct Scene {
  TempDir root;
  std::string state = root.path() + "/state", spool = root.path() + "/spool";
  std::string home = root.path() + "/home", program = root.path() + "/fake.exe";
  std::string ran = root.path() + "/ran";

  explicit Scene(Flow flow) {
    std::filesystem::create_directory(home);
    std::filesystem::create_directory(spool);
    WriteText(home + "/qel-Nova.app", "an earlier one");  // the local one goes beside it
    WriteText(program, kFakeProgram);
    chmod(program.c_str(), 0755);
    if (flow != Flow::kRecover) return;
    PrepareStateDir(state);  // sessions as runners killed mid-session left them
    SessionRecord door;
    door.door = true;
    door.start = 1798037102;
    LeaveSession(state, door,
                 {{"qel-Zr0J.app", ApplicationBytes("Zr0J")}, {"qel-Nova.app", "Nova\r\n"}});
    SessionRecord local;
    local.start = 1798037102;
    local.destination = home;
    LeaveSession(state, local, {{"qel-Zr0J.app", "Zr0J\r\n"}, {"qel-Nova.app", "Nova\r\n"}});
    WriteText(ran, "ran\n");
  }

  std::vector<std::string> Command(Flow flow) const {
    std::string runner = std::string(QEL_BUILD_DIR) + "/qel";
    if (flow == Flow::kDoor)  // a few places: each one is looked at on the way in
      return {runner,      "--door", "--spool",        spool, "--state",    state,
              "--program", program,  "--max-sessions", "4",   "--end-wait", "0"};
    if (flow == Flow::kLocal) return {runner, "--state", state, "--program", program};
    return Recover();
  }
  std::vector<std::string> Recover() const {
    return {std::string(QEL_BUILD_DIR) + "/qel", "--recover", "--spool", spool, "--state", state};
  }
};

// How often each call of kCalls is made in an undisturbed run of `flow`.
std::map<std::string, int> CountCalls(Flow flow) {
  Scene scene(flow);
  std::string log = scene.root.path() + "/calls.log";
  RunQuietly(Traced(scene.Command(flow), {"-o", log, "-e", std::string("trace=") + kCalls}),
             scene.home, scene.ran);
  std::map<std::string, int> counts;
  std::istringstream lines(ReadString(log));
  for (std::string line; std::getline(lines, line);) {
    size_t paren = line.find('(');
    if (paren != std::string::npos && paren > 0 && line[0] >= 'a' && line[0] <= 'z')
      ++counts[line.substr(0, paren)];
  }
  return counts;
}

// What the scene must hold once everything is delivered; "" when it does.
std::string Mismatch(const Scene& s, Flow flow) {
  std::ostringstream out;
  if (!Names(s.state + "/sessions").empty()) out << "a session is left; ";
  if (!Names(s.state + "/kept").empty()) out << "something is kept; ";
  bool ran = std::filesystem::exists(s.ran);
  bool door = flow != Flow::kLocal && ran, local = flow != Flow::kDoor && ran;
  std::set<std::string> home = {"qel-Nova.app"};
  if (local) home.insert({"qel-Nova.1.app", "qel-Zr0J.app"});
  if (Names(s.home) != home) out << "home holds " << Names(s.home).size() << " names; ";
  if (local && (ReadString(s.home + "/qel-Nova.1.app") != "Nova\r\n" ||
                ReadString(s.home + "/qel-Nova.app") != "an earlier one"))
    out << "home has the wrong bytes; ";
  std::set<std::string> spool = Names(s.spool);
  if (!door) {
    if (!spool.empty() && spool != std::set<std::string>{"index.jsonl"})
      out << "the spool holds " << spool.size() << " names; ";
    return out.str();
  }
  std::string index = ReadString(s.spool + "/index.jsonl");
  if (spool.size() != 3 || !spool.count("index.jsonl"))
    out << "the spool holds " << spool.size() << " names; ";
  if (std::count(index.begin(), index.end(), '\n') != 2) out << "the index: " << index;
  for (const std::string& name : spool) {
    if (name == "index.jsonl") continue;
    if (index.find("{\"file\":\"" + name + "\"") == std::string::npos)
      out << name << " has no index line; ";
  }
  return out.str();
}

// Recovers until no session is left: a program that outlived its killed runner holds its session
// until it ends.
void RecoverAll(const Scene& s) {
  for (int round = 0; round < 100; ++round) {
    if (RunQuietly(s.Recover(), s.home, s.ran) == 0 &&
        (!std::filesystem::exists(s.state + "/sessions") || Names(s.state + "/sessions").empty()))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class KilledAtEveryCall : public testing::TestWithParam<Flow> {};

TEST_P(KilledAtEveryCall, LeavesEachApplicationOnceAfterTheNextRecovery) {
  // strace missing, or not allowed to trace (a container without ptrace): nothing to kill with.
  if (RunQuietly({"strace", "-qq", "-o", "/dev/null", "true"}, "/", "/dev/null") != 0)
    GTEST_SKIP() << "strace is not installed or may not trace here";
  Flow flow = GetParam();
  std::map<std::string, int> counts = CountCalls(flow);
  ASSERT_GT(counts["link"], 0) << "the undisturbed run placed nothing";
  int points = 0, failures = 0;
  for (const auto& [call, count] : counts) {
    for (int n = 1; n <= count && failures < 5; ++n, ++points) {
      Scene scene(flow);
      std::string inject = "inject=" + call + ":signal=KILL:when=" + std::to_string(n);
      RunQuietly(
          Traced(scene.Command(flow), {"-o", "/dev/null", "-e", "trace=" + call, "-e", inject}),
          scene.home, scene.ran);
      RecoverAll(scene);
      std::string mismatch = Mismatch(scene, flow);
      if (!mismatch.empty()) ++failures;
      EXPECT_EQ(mismatch, "") << "killed at " << call << " #" << n;
    }
  }
  std::printf("%d kill points\n", points);
}

std::string FlowName(Flow flow) {
  return flow == Flow::kDoor ? "Door" : flow == Flow::kLocal ? "Local" : "Recover";
}

void PrintTo(Flow flow, std::ostream* os) {
  *os << FlowName(flow);
}

INSTANTIATE_TEST_SUITE_P(Flows, KilledAtEveryCall,
                         testing::Values(Flow::kDoor, Flow::kLocal, Flow::kRecover),
                         [](const testing::TestParamInfo<Flow>& info) {
                           return FlowName(info.param);
                         });

}  // namespace
