// qel-proxy-receiver as a process, between test clients and a stand-in for the door's sshd (an
// echo server on loopback): what a listed balancer's header records, and what an outsider's
// connection, a forged, oversized or slow header, or another user's record cannot do.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "posix/unique_fd.h"
#include "proxy/proxy_records.h"
#include "support/exec_args.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using std::string_literals::operator""s;

int LoopbackSocket(const char* bind_to) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, bind_to, &address.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

int PortOf(int fd) {
  struct sockaddr_in address {};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Bytes from `fd` until `want` of them came, the peer ended, or `wait` passed.
std::string ReadSome(int fd, size_t want, std::chrono::milliseconds wait = 3000ms) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + wait;
  while (got.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    struct pollfd p = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Whether the peer closed `fd` (end of stream or a reset) within `wait`, having sent nothing.
bool ClosedSilently(int fd, std::chrono::milliseconds wait) {
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
  char byte;
  return read(fd, &byte, 1) <= 0;
}

// The door's stand-in: echoes what each connection sends, prefixed by "echo:", and counts them.
class EchoDoor {
 public:
  EchoDoor() : listener_(LoopbackSocket("127.0.0.1")) {
    listen(listener_.Get(), 64);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoDoor() {
    stop_ = true;
    shutdown(listener_.Get(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return PortOf(listener_.Get()); }
  int connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      int fd = accept(listener_.Get(), nullptr, nullptr);
      if (fd < 0) return;
      ++connections_;
      std::thread([fd] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
          std::string reply = "echo:" + std::string(buffer, static_cast<size_t>(n));
          if (write(fd, reply.data(), reply.size()) < 0) break;
        }
        close(fd);
      }).detach();
    }
  }
  UniqueFd listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
};

// A door that, once a connection has sent its first bytes, writes `total` bytes of a counting
// pattern as fast as it is let, and records how many it got rid of.
class FloodDoor {
 public:
  explicit FloodDoor(size_t total) : listener_(LoopbackSocket("127.0.0.1")), total_(total) {
    listen(listener_.Get(), 4);
    thread_ = std::thread([this] {
      int fd = accept(listener_.Get(), nullptr, nullptr);
      if (fd < 0) return;
      char first[64];
      if (read(fd, first, sizeof first) > 0) {
        std::string chunk(65536, '\0');
        while (written_ < total_) {
          size_t n = std::min(chunk.size(), total_ - written_);
          for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>((written_ + i) % 251);
          ssize_t done = write(fd, chunk.data(), n);
          if (done <= 0) break;
          written_ += static_cast<size_t>(done);
        }
      }
      close(fd);
    });
  }
  ~FloodDoor() {
    shutdown(listener_.Get(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return PortOf(listener_.Get()); }
  size_t written() const { return written_; }

 private:
  UniqueFd listener_;
  size_t total_;
  std::atomic<size_t> written_{0};
  std::thread thread_;
};

// The receiver, started on a free port for balancer 127.0.0.1 (and `more` arguments).
class Receiver {
 public:
  Receiver(int door_port, const std::string& records, std::vector<std::string> more = {}) {
    int err[2];
    if (pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], 2);
      std::vector<std::string> words = {QEL_BUILD_DIR "/qel-proxy-receiver",
                                        "--listen",
                                        "127.0.0.1:0",
                                        "--door-port",
                                        std::to_string(door_port),
                                        "--proxies",
                                        "192.0.2.1,127.0.0.1",
                                        "--records",
                                        records};
      words.insert(words.end(), more.begin(), more.end());
      ExecArgs(words);
    }
    close(err[1]);
    log_.Reset(err[0]);
    std::string line = ReadSome(log_.Get(), 1, 5000ms);
    while (line.find('\n') == std::string::npos) {
      std::string more_text = ReadSome(log_.Get(), 1, 5000ms);
      if (more_text.empty()) break;
      line += more_text;
    }
    first_line_ = line;
    size_t at = line.find(" port ");
    if (line.find("listening") != std::string::npos && at != std::string::npos)
      port_ = std::atoi(line.c_str() + at + 6);
  }
  ~Receiver() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  int port() const { return port_; }
  const std::string& first_line() const { return first_line_; }
  // Ends it and gives its exit status.
  int Stop() {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  UniqueFd log_;
  std::string first_line_;
};

UniqueFd ConnectFrom(const char* from, int port) {
  UniqueFd fd(LoopbackSocket(from));
  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) fd.Reset();
  return fd;
}

void Send(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The records in DIR, name -> content (not the receiver's run lock).
std::map<std::string, std::string> Records(const std::string& dir) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename() == "run") continue;
    std::ifstream in(entry.path());
    found[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return found;
}

TEST(ProxyReceiver, ABalancersHeaderRecordsTheVisitorForTheConnectionsLife) {
  TempDir temp;
  EchoDoor door;
  std::string records = temp.path() + "/proxied";
  Receiver receiver(door.port(), records);
  ASSERT_GT(receiver.port(), 0) << receiver.first_line();
  struct Case {
    const char* what;
    std::string header;
    const char* recorded;  // nullptr: none
  };
  const Case cases[] = {
      {"v1", "PROXY TCP4 192.0.2.7 10.0.0.1 51000 22\r\n", "192.0.2.7\n"},
      {"v2 IPv6",
       "\r\n\r\n\0\r\nQUIT\n\x21\x21\x00\x24"s + "\x20\x01\x0d\xb8"s + std::string(11, '\0') +
           "\x09"s + std::string(16, '\0') + "\xc7\x38\0\x16"s,
       "2001:db8::9\n"},
      {"v2 LOCAL, a health check", "\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00"s, nullptr},
  };
  for (const Case& c : cases) {
    UniqueFd client = ConnectFrom("127.0.0.1", receiver.port());
    ASSERT_TRUE(client) << c.what;
    // The header and the visitor's first bytes in one write, as a balancer sends them.
    Send(client.Get(), c.header + "SSH-2.0-visitor\r\n");
    EXPECT_EQ(ReadSome(client.Get(), 22), "echo:SSH-2.0-visitor\r\n") << c.what;
    std::map<std::string, std::string> now = Records(records);
    if (c.recorded) {
      ASSERT_EQ(now.size(), 1u) << c.what;
      EXPECT_EQ(now.begin()->second, c.recorded) << c.what;
      struct stat info;
      ASSERT_EQ(stat((records + "/" + now.begin()->first).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0644u);
      std::string problem;
      EXPECT_EQ(ReadProxyRecord(records, std::stoi(now.begin()->first), problem).value_or(""),
                std::string(c.recorded, std::strlen(c.recorded) - 1))
          << problem;
    } else {
      EXPECT_TRUE(now.empty()) << c.what;
    }
    Send(client.Get(), "more");
    EXPECT_EQ(ReadSome(client.Get(), 9), "echo:more") << c.what;
    client.Reset();
    for (int i = 0; i < 100 && !Records(records).empty(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(Records(records).empty()) << c.what << ": the record outlived its connection";
  }
  EXPECT_EQ(door.connections(), 3);
  EXPECT_EQ(receiver.Stop(), 0);
}

TEST(ProxyReceiver, OutsidersAndBadHeadersReachNothingAndRecordNothing) {
  TempDir temp;
  EchoDoor door;
  std::string records = temp.path() + "/proxied";
  Receiver receiver(door.port(), records, {"--header-seconds", "1"});
  ASSERT_GT(receiver.port(), 0) << receiver.first_line();
  struct Case {
    const char* what;
    const char* from;
    std::string bytes;
    std::chrono::milliseconds within;  // closed by then
  };
  const Case cases[] = {
      {"a good header from an address that is no balancer", "127.0.0.2",
       "PROXY TCP4 192.0.2.7 10.0.0.1 51000 22\r\n", 1000ms},
      {"an SSH client speaking first", "127.0.0.1", "SSH-2.0-OpenSSH_9.2\r\n", 1000ms},
      {"a forged v1 address", "127.0.0.1", "PROXY TCP4 192.0.2.777 10.0.0.1 1 22\r\n", 1000ms},
      {"a v2 header of 60,000 bytes", "127.0.0.1",
       "\r\n\r\n\0\r\nQUIT\n\x21\x11\xea\x60"s + std::string(4000, 'x'), 1000ms},
      {"a v1 line of 200 bytes", "127.0.0.1", "PROXY TCP4 " + std::string(200, '1'), 1000ms},
      {"half a header, then nothing", "127.0.0.1", "PROXY TCP4 192.0.2.7 ", 3000ms},
  };
  for (const Case& c : cases) {
    UniqueFd client = ConnectFrom(c.from, receiver.port());
    ASSERT_TRUE(client) << c.what;
    auto sent = std::chrono::steady_clock::now();
    // A write may fail once the receiver has closed (a reset): that is a refusal too.
    static_cast<void>(write(client.Get(), c.bytes.data(), c.bytes.size()));
    EXPECT_TRUE(ClosedSilently(client.Get(), c.within)) << c.what;
    if (std::string(c.what).rfind("half", 0) == 0) {
      EXPECT_GE(std::chrono::steady_clock::now() - sent, 900ms) << "closed before its time";
    }
    EXPECT_TRUE(Records(records).empty()) << c.what;
  }
  EXPECT_EQ(door.connections(), 0);
  // Slow headers do not hold up a balancer's visitor meanwhile.
  std::vector<UniqueFd> slow;
  for (int i = 0; i < 50; ++i) slow.push_back(ConnectFrom("127.0.0.1", receiver.port()));
  UniqueFd visitor = ConnectFrom("127.0.0.1", receiver.port());
  Send(visitor.Get(), "PROXY TCP4 192.0.2.8 10.0.0.1 51000 22\r\nhi");
  EXPECT_EQ(ReadSome(visitor.Get(), 7), "echo:hi");
}

TEST(ProxyReceiver, AVisitorThatDoesNotReadHoldsTheDoorBackAndThenGetsEveryByte) {
  TempDir temp;
  constexpr size_t kTotal = 256u << 20;  // far more than the kernel's buffers on the way hold
  FloodDoor door(kTotal);
  Receiver receiver(door.port(), temp.path() + "/proxied");
  ASSERT_GT(receiver.port(), 0) << receiver.first_line();
  UniqueFd client = ConnectFrom("127.0.0.1", receiver.port());
  Send(client.Get(), "PROXY TCP4 192.0.2.7 10.0.0.1 51000 22\r\ngo");
  // Not read for a while: the receiver stops reading the door once its buffer is full, so the
  // door gets rid of no more than the sockets on the way hold.
  size_t before = 0;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(20ms);
    before = door.written();
  }
  EXPECT_LT(before, 64u << 20) << "the receiver took everything the door wrote";
  size_t got = 0;
  bool intact = true;
  char buffer[65536];
  while (got < kTotal) {
    struct pollfd p = {client.Get(), POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) break;
    ssize_t n = read(client.Get(), buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && intact; ++i)
      intact = static_cast<unsigned char>(buffer[i]) == (got + static_cast<size_t>(i)) % 251;
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(got, kTotal);
  EXPECT_TRUE(intact) << "the bytes came changed or out of order";
}

TEST(ProxyReceiver, RelaysManyConnectionsAtOnce) {
  // Two descriptors each in the receiver, two here: past the usual soft limit of 1,024 files,
  // which the receiver is started with and must raise itself.
  struct rlimit files;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < 4096) GTEST_SKIP() << "the hard open-file limit is too low here";
  files.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  TempDir temp;
  EchoDoor door;
  Receiver receiver(door.port(), temp.path() + "/proxied");
  ASSERT_GT(receiver.port(), 0) << receiver.first_line();
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  constexpr int kConnections = 700;
  std::vector<UniqueFd> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.push_back(ConnectFrom("127.0.0.1", receiver.port()));
    ASSERT_TRUE(clients.back()) << i;
    Send(clients.back().Get(), "PROXY TCP4 192.0.2.7 10.0.0.1 51000 22\r\n#" + std::to_string(i));
  }
  for (int i = 0; i < kConnections; ++i) {
    std::string want = "echo:#" + std::to_string(i);
    ASSERT_EQ(ReadSome(clients[i].Get(), want.size()), want) << i;
  }
  EXPECT_EQ(Records(temp.path() + "/proxied").size(), static_cast<size_t>(kConnections));
}

TEST(ProxyReceiver, StartsOnlyOnARecordDirectoryOfItsOwnAndClearsWhatWasLeft) {
  TempDir temp;
  EchoDoor door;
  std::string records = temp.path() + "/proxied";
  ASSERT_EQ(mkdir(records.c_str(), 0755), 0);
  std::ofstream(records + "/40000") << "192.0.2.66\n";  // left by a receiver killed earlier
  {
    Receiver receiver(door.port(), records);
    ASSERT_GT(receiver.port(), 0) << receiver.first_line();
    EXPECT_TRUE(Records(records).empty());
  }
  ASSERT_EQ(chmod(records.c_str(), 0777), 0);
  Receiver open_to_all(door.port(), records);
  EXPECT_EQ(open_to_all.port(), 0);
  EXPECT_NE(open_to_all.first_line().find("writable by others"), std::string::npos)
      << open_to_all.first_line();
}

// What the runner takes from a record directory: only what its owner wrote, as a plain file.
TEST(ProxyRecords, ARecordNotWrittenByTheDirectorysOwnerNamesNobody) {
  TempDir temp;
  std::string dir = temp.path() + "/proxied";
  ProxyRecords records(dir);
  records.Write(41000, "192.0.2.7");
  std::string problem;
  EXPECT_EQ(ReadProxyRecord(dir, 41000, problem).value_or(""), "192.0.2.7");
  EXPECT_FALSE(ReadProxyRecord(dir, 41001, problem));
  EXPECT_EQ(problem, "") << "no record is no problem";

  std::ofstream(dir + "/41002") << "not an address\n";
  EXPECT_FALSE(ReadProxyRecord(dir, 41002, problem));
  EXPECT_NE(problem, "");
  std::ofstream(dir + "/41003") << std::string(80, '1') << "\n";
  EXPECT_FALSE(ReadProxyRecord(dir, 41003, problem));
  ASSERT_EQ(symlink((dir + "/41000").c_str(), (dir + "/41004").c_str()), 0);
  EXPECT_FALSE(ReadProxyRecord(dir, 41004, problem)) << "a link is followed";
  ASSERT_EQ(mkfifo((dir + "/41005").c_str(), 0644), 0);
  EXPECT_FALSE(ReadProxyRecord(dir, 41005, problem)) << "a FIFO is read";
  std::ofstream(dir + "/41006") << "192.0.2.9\n";
  ASSERT_EQ(chmod((dir + "/41006").c_str(), 0666), 0);
  EXPECT_FALSE(ReadProxyRecord(dir, 41006, problem)) << "a record anyone may write is taken";
  if (geteuid() == 0) {  // another user's record and directory, where root can make them
    std::ofstream(dir + "/41007") << "192.0.2.10\n";
    ASSERT_EQ(chown((dir + "/41007").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ReadProxyRecord(dir, 41007, problem)) << "another user's record is taken";
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(ReadProxyRecord(dir, 41000, problem)) << "another user's directory is taken";
    EXPECT_NE(problem.find("another user"), std::string::npos) << problem;
    ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
  }
  ASSERT_EQ(chmod(dir.c_str(), 0775), 0);
  EXPECT_FALSE(ReadProxyRecord(dir, 41000, problem)) << "a directory its group may write";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  std::string link = temp.path() + "/link";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_FALSE(ReadProxyRecord(link, 41000, problem)) << "a linked directory";
}

// A record is believed only while the receiver that wrote it runs: one killed leaves its files,
// which then name nobody, and no second receiver shares the directory meanwhile.
TEST(ProxyRecords, ARecordOfAReceiverGoneNamesNobody) {
  TempDir temp;
  std::string dir = temp.path() + "/proxied";
  std::string problem;
  {
    ProxyRecords records(dir);
    records.Write(42000, "192.0.2.1");
    EXPECT_EQ(ReadProxyRecord(dir, 42000, problem).value_or(""), "192.0.2.1") << problem;
    EXPECT_THROW(ProxyRecords second(dir), std::runtime_error);
  }  // gone without removing its record, as a receiver SIGKILLed
  ASSERT_TRUE(std::filesystem::exists(dir + "/42000"));
  EXPECT_FALSE(ReadProxyRecord(dir, 42000, problem));
  EXPECT_NE(problem.find("gone"), std::string::npos) << problem;
  ProxyRecords next(dir);
  EXPECT_FALSE(std::filesystem::exists(dir + "/42000")) << "the next run keeps what was left";
}

}  // namespace
