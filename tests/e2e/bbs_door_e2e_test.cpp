// qel as a board's door: a stand-in board accepts a BBS client's connection, writes a DOOR32.SYS
// naming the socket by its descriptor and starts `qel --bbs` with the socket inherited, as boards
// do. A whole application arrives byte for byte, the glyphs go as code page 437, and the board's
// user and node are in the index line; drop files that name no connection end with one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/door_application.h"
#include "e2e/telnet_harness.h"

namespace {

struct Board {
  std::string dir;
  Board() {
    char pattern[] = "/tmp/qel-board-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
  }
  ~Board() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string spool() const { return dir + "/spool"; }
  // Writes `drop` as DIR/NAME and runs qel --bbs on it with `inherited` left open for it; returns
  // its exit status, its standard error in `errors`.
  int Run(const std::string& name, const std::string& drop, int inherited, std::string& errors,
          const std::vector<std::string>& extra = {}) {
    std::ofstream(dir + "/" + name, std::ios::binary) << drop;
    pid_t pid = fork();
    if (pid == 0) {
      int log = open((dir + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(log, STDERR_FILENO);
      if (inherited >= 0) fcntl(inherited, F_SETFD, 0);
      std::string runner = std::string(QEL_BUILD_DIR) + "/qel";
      std::vector<std::string> args = {"qel",   "--bbs",   dir + "/" + name, "--spool",
                                       spool(), "--state", dir + "/state"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(runner.c_str(), argv.data());
      _exit(127);
    }
    if (inherited >= 0) close(inherited);
    int status = 0;
    waitpid(pid, &status, 0);
    errors = door::ReadWholeFile(dir + "/errors");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

std::string Door32(const std::string& comm, const std::string& handle) {
  return comm + "\r\n" + handle +
         "\r\n38400\r\nTest Board 1.0\r\n7\r\nAda Applicant\r\nAda\r\n20\r\n45\r\n1\r\n3\r\n";
}

// A listening socket on a free loopback port, as a board opens for its visitors; -1 on failure.
int LoopbackListener(int& port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  port = ntohs(address.sin_port);
  return listener;
}

TEST(BbsDoor, ABoardsVisitorAppliesThroughTheInheritedSocket) {
  Board board;
  int port = 0;
  int listener = LoopbackListener(port);
  ASSERT_GE(listener, 0);
  door::ClientKind kind;  // a BBS client; the board has negotiated, the door asks nothing
  kind.device_answer = "\x1b[=67;84;101;114;109;1;332c";  // CTerm's: palette entries
  door::TelnetClient client(port, kind);
  int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(connection, 0);
  door::ShortApplication a{"Bbs1", true, "3"};
  std::string errors;
  std::thread visitor([&] {
    ASSERT_TRUE(client.WaitFor("press", 20));
    client.Send(door::KeysFor(a) + "\x1b");
    client.WaitClosed(90);
  });
  // The notifier is the door's as always: it gets each application's spool path.
  std::string notified = board.dir + "/notified";
  std::ofstream(board.dir + "/notify.sh") << "#!/bin/sh\necho \"$1\" >> " << notified << "\n";
  chmod((board.dir + "/notify.sh").c_str(), 0755);
  int status = board.Run("DOOR32.SYS", Door32("2", std::to_string(connection)), connection, errors,
                         {"--notify", board.dir + "/notify.sh"});
  visitor.join();
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(client.raw().find("\xff\xfd"), std::string::npos);  // no negotiation of its own
  EXPECT_NE(client.output().find('\xdb'), std::string::npos);
  EXPECT_EQ(client.output().find("\xe2\x96\x88"), std::string::npos);
  EXPECT_NE(client.output().find("\x1b]4;"), std::string::npos);  // the fades as palette entries
  std::set<std::string> files = door::Names(board.spool());
  files.erase("index.jsonl");
  ASSERT_EQ(files.size(), 1u) << errors;
  EXPECT_TRUE(door::ReadWholeFile(board.spool() + "/" + *files.begin()) == door::ExpectedFile(a));
  std::string index = door::ReadWholeFile(board.spool() + "/index.jsonl");
  EXPECT_NE(index.find("\"board_user\":\"Ada\",\"board_node\":\"3\""), std::string::npos) << index;
  EXPECT_NE(index.find("\"remote\":\"127.0.0.1\""), std::string::npos) << index;
  auto start = door::Clock::now();  // the notifier runs detached, once the session is done
  while (door::ReadWholeFile(notified).empty() && door::SecondsSince(start) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(door::ReadWholeFile(notified), board.spool() + "/" + *files.begin() + "\n");
}

// The visitor hanging up on the board mid-form hangs the session up: nothing half typed is
// delivered, nothing stays behind, and the board is told by the exit status.
// Boards that run stdio doors start them on a pseudo-terminal of their own, sized to the visitor,
// and pass the door's bytes on as code page 437; their drop file is DOOR.SYS (the fixture is one
// such board's, as written for a visitor on node 1), and their environment's TERM is the board's
// own, not the visitor's.
TEST(BbsDoor, ABoardsStdioDoorOnItsOwnTerminalTakesTheVisitorFromTheDropFile) {
  Board board;
  std::string drop =
      door::ReadWholeFile(std::string(QEL_SOURCE_DIR) + "/tests/e2e/fixtures/board_stdio/DOOR.SYS");
  ASSERT_FALSE(drop.empty());
  std::ofstream(board.dir + "/DOOR.SYS", std::ios::binary) << drop;
  int master = -1;
  struct winsize size = {25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "tmux-256color", 1);  // the board's own terminal
    std::string runner = std::string(QEL_BUILD_DIR) + "/qel";
    execl(runner.c_str(), "qel", "--bbs", (board.dir + "/DOOR.SYS").c_str(), "--spool",
          board.spool().c_str(), "--state", (board.dir + "/state").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  door::ShortApplication a{"Eni1", true, "3"};
  std::string output, keys = door::KeysFor(a) + "\x1b";
  bool sent = false;
  auto start = door::Clock::now();
  while (door::SecondsSince(start) < 90) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the door has ended: its terminal is gone
    output.append(buffer, static_cast<size_t>(n));
    if (!sent && output.find("press") != std::string::npos) {
      ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
      sent = true;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(output.find('\xdb'), std::string::npos);
  EXPECT_EQ(output.find("\xe2\x96\x88"), std::string::npos);
  std::set<std::string> files = door::Names(board.spool());
  files.erase("index.jsonl");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(door::ReadWholeFile(board.spool() + "/" + *files.begin()) == door::ExpectedFile(a));
  std::string index = door::ReadWholeFile(board.spool() + "/index.jsonl");
  EXPECT_NE(index.find("\"term\":\"ansi-bbs\",\"board_user\":\"visitor32\",\"board_node\":\"1\""),
            std::string::npos)
      << index;
}

TEST(BbsDoor, TheConnectionsEndIsAHangUp) {
  Board board;
  int port = 0;
  int listener = LoopbackListener(port);
  ASSERT_GE(listener, 0);
  door::TelnetClient client(port, door::ClientKind{});
  int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(connection, 0);
  std::thread visitor([&] {
    ASSERT_TRUE(client.WaitFor("press", 20));
    client.Send("\rPP\rHalf");
    client.ReadUntil(6, [] { return false; });  // the form and the letters shown
    client.Close();
  });
  std::string errors;
  int status = board.Run("DOOR32.SYS", Door32("2", std::to_string(connection)), connection, errors);
  visitor.join();
  EXPECT_EQ(status, 129) << errors;  // as a terminal's hang-up (SIGHUP)
  EXPECT_TRUE(door::Names(board.spool()).empty());
  EXPECT_TRUE(door::Names(board.dir + "/state/sessions").empty());
}

TEST(BbsDoor, ADropFileThatNamesNoConnectionEndsWithOneLine) {
  struct Case {
    const char* what;
    const char* name;
    std::string drop;  // empty: no file at all
    const char* says;
  };
  const Case cases[] = {
      {"missing", "DOOR32.SYS", "", "No such file"},
      {"malformed", "DOOR32.SYS", Door32("x", "5"), "line 1: no comm type"},
      {"cut short", "DOOR32.SYS", "2\r\n5\r\n", "line 3: missing"},
      {"a handle that is no socket", "DOOR32.SYS", Door32("2", "0"), "handle 0 is not a socket"},
      {"a handle not open", "DOOR32.SYS", Door32("2", "900"), "handle 900: Bad file descriptor"},
      {"a DOOR.SYS without its lines", "DOOR.SYS", "COM0:\r\n", "line 2: missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    std::string errors;
    int status;
    // A missing file: its directory is not there either, so the board's write goes nowhere.
    status = board.Run(c.drop.empty() ? std::string("gone/") + c.name : c.name, c.drop, -1, errors);
    EXPECT_EQ(status, 78) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_TRUE(door::Names(board.spool()).empty());
  }
}

}  // namespace
