// The PROXY receiver's cost: a round trip of a key-sized message through it against the same
// round trip straight to the door (a stand-in echo on loopback), alone and with CONNECTIONS
// other connections open (default 2,000), its memory idle and with them, and the bytes a second
// one connection carries through it. Usage: build/bench/bench_proxy_receiver [CONNECTIONS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Binds with port 0, which the zeroed address leaves in place, so the kernel picks a free port;
// getsockname then reads it back into `port`. Exits the benchmark if the port cannot be opened.
int Listener(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4096) != 0)
    std::exit(1);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  // Without this, Nagle's algorithm could hold back a key-sized write until earlier data is
  // acknowledged, and the round trip would measure that wait.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// The door's stand-in in a process of its own: echoes every connection, one epoll loop (so that
// many open connections cost it nothing per message).
pid_t StartEchoDoor(int listener) {
  // The parent returns here with the child's pid; the child stays in the loop below until main
  // kills it.
  pid_t pid = fork();
  if (pid != 0) return pid;
  int epoll = epoll_create1(0);
  struct epoll_event event {};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
  char buffer[65536];
  struct epoll_event ready[256];
  for (;;) {
    // An interrupted wait gives -1, which skips the inner loop and waits again.
    int n = epoll_wait(epoll, ready, 256, -1);
    for (int i = 0; i < n; ++i) {
      int fd = ready[i].data.fd;
      if (fd == listener) {
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        int on = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // epoll_ctl copies the event, so one struct serves every connection; `events` is still
        // EPOLLIN from the listener.
        event.data.fd = connection;
        epoll_ctl(epoll, EPOLL_CTL_ADD, connection, &event);
        continue;
      }
      ssize_t got = read(fd, buffer, sizeof buffer);
      // End of stream, an error or a short write ends the connection; closing its only descriptor
      // also takes it out of the epoll set.
      if (got <= 0 || write(fd, buffer, static_cast<size_t>(got)) != got) close(fd);
    }
  }
}

// Starts the receiver with its stderr on a pipe and learns its port from the first line written
// there, so the call returns only once that line has come.
pid_t StartReceiver(int door_port, const std::string& records, int& port) {
  int err[2];
  if (pipe(err) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    std::string door = std::to_string(door_port);
    execl(QEL_BUILD_DIR "/qel-proxy-receiver", "qel-proxy-receiver", "--listen", "127.0.0.1:0",
          "--door-port", door.c_str(), "--proxies", "127.0.0.1", "--records", records.c_str(),
          "--max-connections", "100000", static_cast<char*>(nullptr));
    // _exit leaves the stdio buffers and exit handlers inherited from the parent alone.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a receiver that dies before its first line
  // gives end of file instead of a read that blocks forever.
  close(err[1]);
  std::string line;
  char c;
  while (read(err[0], &c, 1) == 1 && c != '\n') line += c;
  size_t at = line.find(" port ");
  if (at == std::string::npos) {
    std::fprintf(stderr, "the receiver did not start: %s\n", line.c_str());
    std::exit(1);
  }
  // " port " is six characters long, so for "x port 40123" atoi starts at the 4 and gives 40123.
  port = std::atoi(line.c_str() + at + 6);
  return pid;
}

long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Reads until as many bytes have come back as were sent, in however many pieces, so the next
// exchange on this connection starts with nothing left over.
void Exchange(int fd, const char* bytes, size_t n) {
  if (write(fd, bytes, n) != static_cast<ssize_t>(n)) std::exit(1);
  char buffer[64];
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, buffer, sizeof buffer);
    if (r <= 0) std::exit(1);
    got += static_cast<size_t>(r);
  }
}

// Round trips of a 3-byte key (an arrow), in microseconds: p50 and p99.
void RoundTrips(const char* what, int fd) {
  std::vector<double> times;
  for (int i = 0; i < 5000; ++i) {
    auto start = Clock::now();
    Exchange(fd, "\x1b[B", 3);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // Once sorted, the 5000 times give p50 at index 2500 and p99 at index 4950.
  std::sort(times.begin(), times.end());
  std::printf("%-44s p50 %6.1f us  p99 %6.1f us\n", what, times[times.size() / 2],
              times[times.size() * 99 / 100]);
}

// The header must be the first bytes on the connection; after it the descriptor is used just like
// a direct one. The terminating NUL is not sent.
int Proxied(int port) {
  int fd = Connect(port);
  const char header[] = "PROXY TCP4 192.0.2.7 10.0.0.1 51000 22\r\n";
  if (write(fd, header, sizeof header - 1) != static_cast<ssize_t>(sizeof header - 1)) std::exit(1);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  int others = argc > 1 ? std::atoi(argv[1]) : 2000;
  struct rlimit files;
  getrlimit(RLIMIT_NOFILE, &files);
  // Raised before the forks, so that the door and the receiver inherit the higher limit as well.
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  char pattern[] = "/tmp/qel-bench-proxy-XXXXXX";
  std::string dir = mkdtemp(pattern);
  int door_port = 0, port = 0;
  int listener = Listener(door_port);
  pid_t door = StartEchoDoor(listener);
  pid_t receiver = StartReceiver(door_port, dir + "/proxied", port);
  std::printf("receiver RSS idle: %ld KiB\n", RssKiB(receiver));

  int direct = Connect(door_port), through = Proxied(port);
  RoundTrips("a key's round trip, straight to the door", direct);
  RoundTrips("a key's round trip, through the receiver", through);
  std::vector<int> open;
  for (int i = 0; i < others; ++i) {
    open.push_back(Proxied(port));
    // An echo proves that this connection reaches the door and back before memory and round trips
    // are measured.
    Exchange(open.back(), "hi", 2);
  }
  std::printf("receiver RSS with %d connections: %ld KiB\n", others + 1, RssKiB(receiver));
  RoundTrips(("through the receiver, " + std::to_string(others) + " others open").c_str(), through);

  // One connection's bytes a second: 1 GiB out and back through the receiver.
  constexpr size_t kTotal = 1u << 30;
  // Sending needs its own thread: if nobody read the echo meanwhile, the socket buffers would fill
  // along the whole path and the writes would block for good.
  std::thread writer([&] {
    std::string chunk(1 << 16, 'x');
    // The total is 16,384 chunks of 64 KiB exactly, so the reader's count ends on the last byte
    // sent.
    for (size_t sent = 0; sent < kTotal; sent += chunk.size())
      if (write(through, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
        std::exit(1);
  });
  auto start = Clock::now();
  std::vector<char> buffer(1 << 16);
  for (size_t got = 0; got < kTotal;) {
    ssize_t n = read(through, buffer.data(), buffer.size());
    if (n <= 0) std::exit(1);
    got += static_cast<size_t>(n);
  }
  writer.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // 1 GiB is 1024 MiB, so 2 seconds would print 512 MiB/s.
  std::printf("one connection, echoed through the receiver: %.0f MiB/s each way\n",
              1024.0 / seconds);
  for (int fd : open) close(fd);
  kill(receiver, SIGTERM);
  kill(door, SIGKILL);
  waitpid(receiver, nullptr, 0);
  waitpid(door, nullptr, 0);
  std::string remove = "rm -rf " + dir;
  return std::system(remove.c_str()) == 0 ? 0 : 1;
}
