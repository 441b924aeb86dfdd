// Key-to-echo through the telnet door against the SSH door: one visitor on each (a scripted
// telnet client on qel-telnet, a real `ssh -tt` client on the private sshd of the end-to-end
// tests), both naming an xterm and answering the device-attributes requests as a terminal does,
// both driven to general page 1. Letters are typed one at a time, each after the last one's
// 400 ms brightening has ended, and the time is taken from the key's write to the first byte of
// its echo. Prints p50, p90 and the mean for each door and the telnet door's difference. Run
// from anywhere after a build:
//   build/bench/bench_telnet_echo [KEYS]
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ssh_door_harness.h"
#include "e2e/telnet_harness.h"

namespace {

constexpr double kKeySpacingMs = 700;  // the 400 ms echo and a margin
constexpr double kEchoLimitMs = 2000;  // an echo later than this counts as lost

double NowMs() {
  return std::chrono::duration<double, std::milli>(door::Clock::now().time_since_epoch()).count();
}

// The n-th smallest of `values` for the fraction `fraction` (0.5: the median).
double Rank(std::vector<double> values, double fraction) {
  size_t k = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
  return values[k];
}

// One visitor of either door: keys in, output out, device-attributes requests answered.
struct Side {
  virtual ~Side() = default;
  virtual void Send(const std::string& keys) = 0;
  // Reads for at most `ms`; returns the bytes that came (empty: none).
  virtual std::string Read(double ms) = 0;
};

struct SshSide : Side {
  door::PrivateSshd sshd;
  door::Visitor visitor{sshd, "xterm"};
  size_t seen = 0;
  void Send(const std::string& keys) override { visitor.Send(keys); }
  std::string Read(double ms) override {
    struct pollfd fd = {visitor.output_fd(), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(ms)) > 0) visitor.Take();
    std::string fresh = visitor.output().substr(seen);
    seen = visitor.output().size();
    for (size_t at = fresh.find("\x1b[c"); at != std::string::npos;
         at = fresh.find("\x1b[c", at + 1))
      visitor.Send("\x1b[?1;2c");
    return fresh;
  }
};

struct TelnetSide : Side {
  door::TelnetDoor telnet;
  door::TelnetClient client{telnet.port(), Kind()};
  size_t seen = 0;
  static door::ClientKind Kind() {
    door::ClientKind kind;
    kind.terminal = "XTERM";
    return kind;
  }
  void Send(const std::string& keys) override { client.Send(keys); }
  std::string Read(double ms) override {
    size_t before = client.output().size();
    client.ReadUntil(ms / 1000, [&] { return client.output().size() > before; });
    std::string fresh = client.output().substr(seen);
    seen = client.output().size();
    return fresh;
  }
};

// Drives `side` to the form's first box and times `keys` letters typed into it.
std::vector<double> EchoTimes(Side& side, int keys) {
  std::string shown;
  auto until_quiet = [&](double quiet_ms, double limit_ms) {
    double start = NowMs();
    for (double last = NowMs(); NowMs() - last < quiet_ms && NowMs() - start < limit_ms;) {
      std::string fresh = side.Read(quiet_ms);
      if (!fresh.empty()) last = NowMs(), shown += fresh;
    }
  };
  until_quiet(1500, 20000);  // the title, faded in
  side.Send("\r");
  until_quiet(1500, 20000);
  side.Send("PP\r");  // the form
  until_quiet(1500, 20000);
  std::vector<double> times;
  for (int i = 0; i < keys; ++i) {
    double sent = NowMs();
    side.Send(std::string(1, static_cast<char>('a' + i % 26)));
    std::string echo = side.Read(kEchoLimitMs);
    times.push_back(echo.empty() ? kEchoLimitMs : NowMs() - sent);
    until_quiet(kKeySpacingMs - (NowMs() - sent), kKeySpacingMs);
  }
  return times;
}

void Report(const char* door, const std::vector<double>& times) {
  double mean =
      std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
  std::printf("%-12s keys %3zu  p50 %7.3f ms  p90 %7.3f ms  mean %7.3f ms\n", door, times.size(),
              Rank(times, 0.5), Rank(times, 0.9), mean);
}

}  // namespace

int main(int argc, char** argv) {
  int keys = argc > 1 ? std::atoi(argv[1]) : 40;
  if (keys < 1 || keys > 46) {
    std::fprintf(stderr, "usage: bench_telnet_echo [KEYS 1-46]\n");
    return 2;
  }
  try {
    std::vector<double> ssh, telnet;
    {
      SshSide side;
      ssh = EchoTimes(side, keys);
    }
    {
      TelnetSide side;
      telnet = EchoTimes(side, keys);
    }
    Report("ssh door", ssh);
    Report("telnet door", telnet);
    std::printf("telnet - ssh: p50 %+.3f ms  p90 %+.3f ms\n", Rank(telnet, 0.5) - Rank(ssh, 0.5),
                Rank(telnet, 0.9) - Rank(ssh, 0.9));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_telnet_echo: %s\n", e.what());
    return 1;
  }
  return 0;
}
