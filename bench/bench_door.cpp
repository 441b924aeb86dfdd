// The door's costs. Part 1: key-to-echo through the runner (qel.exe on the same pseudo-terminal,
// as an SSH door runs it) and through its relay (--relay, qel.exe on a pseudo-terminal of the
// runner's own) against the program run directly, in pseudo-terminals of this process, keys
// typed to each in turn. Part 2:
// N visitors (default 100) at once through a private sshd on loopback and real ssh -tt clients:
// sessions started per second, CPU and memory per session (runner, program, sshd's processes),
// and key-to-echo p50/p99 while all of them type. Run from anywhere after a build:
//   build/bench/bench_door [VISITORS] [--relay]
// With --relay the sessions of part 2 go through the runner's relay.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ssh_door_harness.h"
#include "percentile.h"
#include "pty_launch.h"
#include "support/clock_ms.h"

namespace {

namespace fs = std::filesystem;
using door::Clock;
using door::SecondsSince;

constexpr int kRelayKeys = 100;  // letters per program in part 1 (a box holds 47: Enter moves on)
constexpr int kLoadKeys = 10;    // letters per visitor in part 2
constexpr double kKeySpacingMs = 700;  // the 400 ms echo animation and a margin
constexpr double kLoadSeconds = 600;

// A program in a pseudo-terminal of this process.
struct Terminal {
  pid_t pid = -1;
  int master = -1;
  std::string output;
};

Terminal Launch(const std::vector<std::string>& args, const std::string& dir) {
  Terminal t;
  t.pid = LaunchCommandInPty(args, dir, "xterm-256color", nullptr, t.master);
  return t;
}

// Reads until `text` has come after `from`, or nothing has come for `quiet_ms` (text empty).
// Returns the time its first byte arrived.
double ReadUntil(Terminal& t, size_t from, const std::string& text, double quiet_ms) {
  double last = NowMs();
  for (;;) {
    if (!text.empty() && t.output.find(text, from) != std::string::npos) return last;
    double wait = text.empty() ? last + quiet_ms - NowMs() : 10000;
    if (wait <= 0) return last;
    struct pollfd fd = {t.master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(wait)) <= 0) {
      if (!text.empty()) throw std::runtime_error("no echo of '" + text + "'");
      continue;
    }
    char buffer[65536];
    ssize_t n = read(t.master, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("the program ended early");
    last = NowMs();
    t.output.append(buffer, static_cast<size_t>(n));
  }
}

void Type(Terminal& t, const std::string& keys) {
  if (write(t.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("write to the terminal failed");
}

void End(Terminal& t) {
  kill(t.pid, SIGHUP);
  int status;
  waitpid(t.pid, &status, 0);
  close(t.master);
}

// The ways a program is run in part 1, in the order of their terminals.
const char* kWays[] = {"direct", "through the runner", "through its relay"};
constexpr int kWayCount = 3;

// What the runner and its relay add to the program run directly, at p50, p90 and p99.
void PrintAdded(const std::vector<double> (&latency)[kWayCount]) {
  for (int p = 1; p < kWayCount; ++p)
    std::printf("%s adds: p50 %+.3f ms, p90 %+.3f ms, p99 %+.3f ms\n", kWays[p],
                Percentile(latency[p], 0.5) - Percentile(latency[0], 0.5),
                Percentile(latency[p], 0.9) - Percentile(latency[0], 0.9),
                Percentile(latency[p], 0.99) - Percentile(latency[0], 0.99));
}

// `program` (with `more` arguments to the runner) run directly, through the runner and through
// its relay, each on a pseudo-terminal of its own; `tag` keeps their spools apart.
std::vector<Terminal> LaunchEachWay(const std::vector<std::string>& direct, const fs::path& dir,
                                    const fs::path& build, const fs::path& work,
                                    const std::vector<std::string>& more, const std::string& tag) {
  std::vector<Terminal> programs = {Launch(direct, dir)};
  for (bool relay : {false, true}) {
    std::vector<std::string> args = {(build / "qel").string(),
                                     "--door",
                                     "--spool",
                                     (work / ("spool" + tag)).string(),
                                     "--state",
                                     (work / ("state" + tag)).string(),
                                     "--end-wait",
                                     "0"};
    args.insert(args.end(), more.begin(), more.end());
    if (relay) args.push_back("--relay");
    programs.push_back(Launch(args, work));
  }
  return programs;
}

void RelayAgainstDirect(const fs::path& build, const fs::path& work) {
  fs::create_directories(work / "direct");
  fs::copy_file(build / "qel.exe", work / "direct" / "qel.exe");
  std::vector<Terminal> programs =
      LaunchEachWay({"./qel.exe"}, work / "direct", build, work, {}, "");
  for (Terminal& t : programs) {
    ReadUntil(t, 0, "", 2500);
    Type(t, "\r");  // title to menu
    ReadUntil(t, 0, "", 2500);
    Type(t, "PP\r");  // the form's first page
    ReadUntil(t, 0, "", 2500);
  }
  std::vector<double> latency[kWayCount];
  for (int k = 0; k < kRelayKeys; ++k) {
    for (int p = 0; p < kWayCount; ++p) {
      if (k > 0 && k % 40 == 0) {  // the next box, then its fade-free wait
        Type(programs[p], "\r");
        ReadUntil(programs[p], 0, "", 500);
      }
      std::string letter(1, static_cast<char>('a' + k % 26));
      size_t from = programs[p].output.size();
      double sent = NowMs();
      Type(programs[p], letter);
      latency[p].push_back(ReadUntil(programs[p], from, letter, 0) - sent);
      ReadUntil(programs[p], 0, "", kKeySpacingMs - (NowMs() - sent));
    }
  }
  for (Terminal& t : programs) End(t);
  for (int p = 0; p < kWayCount; ++p)
    std::printf(
        "key to echo, %-18s over %d keys: p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n",
        kWays[p], kRelayKeys, Percentile(latency[p], 0.5), Percentile(latency[p], 0.9),
        Percentile(latency[p], 0.99), Percentile(latency[p], 1.0));
  PrintAdded(latency);
}

// Part 1b: the runner's and the relay's own cost, without the program's work: a raw `cat` as the
// program, one byte there and back, direct, through the runner and through its relay in turn.
void RelayHop(const fs::path& build, const fs::path& work) {
  fs::path echo = work / "echo.sh";
  {
    std::FILE* script = std::fopen(echo.c_str(), "w");
    if (!script || std::fputs("#!/bin/sh\nstty raw -echo\nexec cat\n", script) < 0 ||
        std::fclose(script) != 0)
      throw std::runtime_error("cannot write " + echo.string());
    fs::permissions(echo, fs::perms::owner_all);
  }
  std::vector<Terminal> programs =
      LaunchEachWay({echo.string()}, work, build, work, {"--program", echo.string()}, "-hop");
  for (Terminal& t : programs) ReadUntil(t, 0, "", 500);
  constexpr int kRounds = 2000;
  std::vector<double> latency[kWayCount];
  for (int k = 0; k < kRounds; ++k) {
    for (int p = 0; p < kWayCount; ++p) {
      size_t from = programs[p].output.size();
      double sent = NowMs();
      Type(programs[p], "x");
      latency[p].push_back(ReadUntil(programs[p], from, "x", 0) - sent);
    }
  }
  for (Terminal& t : programs) End(t);
  for (int p = 0; p < kWayCount; ++p)
    std::printf("one byte there and back, %-18s over %d rounds: p50 %.3f ms, p99 %.3f ms\n",
                kWays[p], kRounds, Percentile(latency[p], 0.5), Percentile(latency[p], 0.99));
  PrintAdded(latency);
}

// Part 2 -------------------------------------------------------------------------------------

struct ProcessSample {
  std::string kind;  // runner, program, ssh side (sshd and the shell it starts)
  double cpu_ms = 0;
  double rss_kb = 0;
  double pss_kb = 0;     // shared pages divided among their sharers
  double started_s = 0;  // since boot
};

double SinceBootSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The processes below `root` (sshd's listener): every session's sshd, shell, runner and program.
std::map<int, ProcessSample> SampleSessions(int root) {
  std::map<int, int> parent;
  std::map<int, ProcessSample> all;
  static const double kTickMs = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  static const double kPageKb = static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::string stat = door::ReadWholeFile(entry.path().string() + "/stat");
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::string comm = stat.substr(stat.find('(') + 1, close_paren - stat.find('(') - 1);
    std::vector<std::string> fields;  // from field 3 (state) on
    std::string field;
    for (char c : stat.substr(close_paren + 2)) {
      if (c == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    fields.push_back(field);
    if (fields.size() < 22) continue;
    parent[pid] = std::atoi(fields[1].c_str());
    ProcessSample sample;
    sample.kind = comm == "qel" ? "runner" : comm == "qel.exe" ? "program" : "ssh side";
    sample.cpu_ms = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * kTickMs;
    sample.rss_kb = std::atof(fields[21].c_str()) * kPageKb;
    sample.started_s = std::atof(fields[19].c_str()) * kTickMs / 1000.0;
    std::string rollup = door::ReadWholeFile(entry.path().string() + "/smaps_rollup");
    size_t pss = rollup.find("\nPss:");
    if (pss != std::string::npos) sample.pss_kb = std::atof(rollup.c_str() + pss + 5);
    all[pid] = sample;
  }
  std::map<int, ProcessSample> below;
  for (const auto& [pid, sample] : all) {
    for (int p = parent[pid], hops = 0; p > 1 && hops < 16; p = parent[p], ++hops) {
      if (p == root) {
        below[pid] = sample;
        break;
      }
    }
  }
  return below;
}

struct LoadVisitor {
  std::unique_ptr<door::Visitor> visitor;
  int stage = 0;  // 0 title, 1 form coming, 2 typing, 3 ending, 4 ended
  double launched_ms = 0, title_ms = 0, last_output_ms = 0, sent_ms = 0;
  size_t seen = 0;  // output length at the last look
  int typed = 0;    // letters typed
  bool awaiting = false;
  int status = -2;
};

const char kRestOfApplication[] =
    "\r\r\r\r\r\rK\r"      // the rest of general page 1, then Yes
    "\r\r\r\r\r\rK\r"      // general page 2
    " \r"                  // the musician part
    "1\r\r\r\r\rK\r\x1b";  // its page, then Esc on the menu

// Keys for a visitor whose client may be gone: it then only waits for its end.
void SendKeys(LoadVisitor& v, const std::string& keys) {
  try {
    v.visitor->Send(keys);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_door: a visitor lost its client: %s\n", e.what());
    v.stage = 3;
  }
}

// Moves one visitor on after new output came (or time passed).
void Step(LoadVisitor& v, std::vector<double>& echoes) {
  double now = NowMs();
  const std::string& out = v.visitor->output();
  bool fresh = out.size() > v.seen;
  if (fresh) v.last_output_ms = now;
  size_t from = v.seen > 16 ? v.seen - 16 : 0;
  v.seen = out.size();
  if (v.stage == 0 && out.find("press", from) != std::string::npos) {
    v.title_ms = now;
    v.stage = 1;
    SendKeys(v, "\rPP\r");
  } else if (v.stage == 1 && out.find("questions", from) != std::string::npos) {
    v.stage = 2;
    v.sent_ms = now;  // the first key waits for the end of the page's fade-in
  } else if (v.stage == 2) {
    if (v.awaiting && fresh) {
      echoes.push_back(now - v.sent_ms);
      v.awaiting = false;
    }
    double quiet = v.typed == 0 ? 1000 : 300;  // no output for this long: the page is at rest
    bool settled = now - v.last_output_ms > quiet && now - v.sent_ms > kKeySpacingMs;
    if (!v.awaiting && settled && v.typed < kLoadKeys) {
      v.sent_ms = NowMs();
      v.awaiting = true;
      SendKeys(v, std::string(1, static_cast<char>('a' + v.typed++)));
    } else if (!v.awaiting && settled) {
      v.stage = 3;
      SendKeys(v, kRestOfApplication);
    }
  }
  if (v.visitor->ended() && v.stage != 4) {
    v.status = v.visitor->Reap(10);
    v.stage = 4;
  }
}

// What the sampler thread gathers from /proc while the visitors are driven, so that reading
// /proc never delays the arrival times taken in the main loop.
struct Samples {
  std::mutex lock;
  std::map<int, ProcessSample> last;           // every session process seen, at its last sample
  std::map<std::string, double> peak_by_kind;  // each kind at its own peak
  std::map<std::string, double> peak_pss_by_kind;
  double peak_rss_kb = 0;  // all of them at their peak
};

void Sample(int root, Samples& samples, const std::atomic<bool>& done) {
  while (!done) {
    std::map<int, ProcessSample> now = SampleSessions(root);
    double total = 0;
    std::map<std::string, double> by_kind, pss_by_kind;
    for (const auto& [pid, sample] : now) {
      total += sample.rss_kb;
      by_kind[sample.kind] += sample.rss_kb;
      pss_by_kind[sample.kind] += sample.pss_kb;
    }
    {
      std::lock_guard<std::mutex> hold(samples.lock);
      for (const auto& [pid, sample] : now) samples.last[pid] = sample;
      samples.peak_rss_kb = std::max(samples.peak_rss_kb, total);
      for (const auto& [kind, kb] : by_kind)
        samples.peak_by_kind[kind] = std::max(samples.peak_by_kind[kind], kb);
      for (const auto& [kind, kb] : pss_by_kind)
        samples.peak_pss_by_kind[kind] = std::max(samples.peak_pss_by_kind[kind], kb);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

void Report(const std::vector<LoadVisitor>& all, double launched_s, Samples& samples,
            const std::vector<double>& echoes) {
  std::lock_guard<std::mutex> hold(samples.lock);
  size_t n = all.size();
  std::vector<double> to_title;
  double first = 1e300, last_title = 0;
  int ok = 0;
  for (const LoadVisitor& v : all) {
    first = std::min(first, v.launched_ms);
    if (v.title_ms > 0) {
      to_title.push_back(v.title_ms - v.launched_ms);
      last_title = std::max(last_title, v.title_ms);
    }
    ok += v.status == 0;
  }
  std::vector<double> program_starts;
  std::map<std::string, double> cpu;
  std::map<std::string, int> count;
  for (const auto& [pid, sample] : samples.last) {
    cpu[sample.kind] += sample.cpu_ms;
    ++count[sample.kind];
    if (sample.kind == "program") program_starts.push_back(sample.started_s - launched_s);
  }
  std::sort(program_starts.begin(), program_starts.end());
  std::printf("visitors: %zu, ended with status 0: %d\n", n, ok);
  if (!program_starts.empty())
    std::printf(
        "sessions started: %zu programs running %.2f s after the first client was launched: "
        "%.1f sessions per second (the first after %.2f s)\n",
        program_starts.size(), program_starts.back(),
        static_cast<double>(program_starts.size()) / program_starts.back(), program_starts[0]);
  std::printf(
      "client launch to the title on its screen: p50 %.0f ms, p99 %.0f ms, all within %.2f s\n",
      Percentile(to_title, 0.5), Percentile(to_title, 0.99), (last_title - first) / 1000.0);
  for (const auto& [kind, ms] : cpu)
    std::printf("CPU per session, %-8s %7.1f ms (%d processes seen)\n", kind.c_str(),
                ms / static_cast<double>(n), count[kind]);
  std::printf("RSS per session at the peak: %.0f kB in all\n",
              samples.peak_rss_kb / static_cast<double>(n));
  for (const auto& [kind, kb] : samples.peak_by_kind)
    std::printf("  %-8s RSS %7.0f kB, PSS %7.0f kB per session, each at its peak\n", kind.c_str(),
                kb / static_cast<double>(n),
                samples.peak_pss_by_kind[kind] / static_cast<double>(n));
  std::printf(
      "key to echo under load over %zu keys: p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
      echoes.size(), Percentile(echoes, 0.5), Percentile(echoes, 0.9), Percentile(echoes, 0.99),
      Percentile(echoes, 1.0));
}

void ManyVisitors(int count, bool relay) {
  // Every visitor comes from 127.0.0.1.
  std::string places = std::to_string(count + 16);
  std::vector<std::string> options = {"--max-sessions", places, "--max-per-address", places};
  if (relay) options.push_back("--relay");
  door::PrivateSshd sshd(options);
  Samples samples;
  std::atomic<bool> done{false};
  std::thread sampler(Sample, sshd.pid(), std::ref(samples), std::cref(done));
  std::vector<LoadVisitor> all(static_cast<size_t>(count));
  double launched_s = SinceBootSeconds();
  for (LoadVisitor& v : all) {
    v.launched_ms = NowMs();
    v.visitor = std::make_unique<door::Visitor>(sshd, "xterm");
  }
  std::vector<double> echoes;
  auto start = Clock::now();
  size_t running = all.size();
  while (running > 0 && SecondsSince(start) < kLoadSeconds) {
    std::vector<struct pollfd> fds;
    for (LoadVisitor& v : all) fds.push_back({v.visitor->output_fd(), POLLIN, 0});
    poll(fds.data(), fds.size(), 20);
    running = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      if (fds[i].revents) all[i].visitor->Take();
      Step(all[i], echoes);
      running += all[i].stage != 4;
    }
  }
  done = true;
  sampler.join();
  Report(all, launched_s, samples, echoes);
  if (!door::Names(sshd.state() + "/sessions").empty() || !sshd.AllSessionsGone(30))
    std::printf("warning: sessions were left behind\n");
  std::printf("applications in the spool: %zu\n", sshd.Applications().size());
}

}  // namespace

int main(int argc, char** argv) {
  int visitors = 100;
  bool relay = false, positional = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--relay") == 0)
      relay = true;
    else if (!positional)
      visitors = std::atoi(argv[i]), positional = true;
    else
      visitors = 0;
  }
  if (visitors < 1 || visitors > 1000) {
    std::fprintf(stderr, "usage: bench_door [VISITORS 1-1000] [--relay]\n");
    return 2;
  }
  char pattern[] = "/tmp/qel-bench-door-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("bench_door: mkdtemp");
    return 1;
  }
  fs::path work = pattern;
  int result = 0;
  try {
    fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    RelayAgainstDirect(build, work);
    RelayHop(build, work);
    ManyVisitors(visitors, relay);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_door: %s\n", e.what());
    result = 1;
  }
  std::error_code error;
  fs::remove_all(work, error);
  return result;
}
