// Many visitors at once, each on a pseudo-terminal of this process, that answer the program's
// device-attributes requests as xterm does (whole, at once) or, with --awkward, in the ways a
// loaded host and its links can deliver them, one form per visitor in turn: whole, a byte per
// write, in two halves far apart, glued to a key, late. Each visitor presses a
// key on the title, waits for the menu, then presses Down and Up at 10 keys a second. A visitor
// whose key brings no output for kFrozenMs, or who waits that long for the title or the menu, is
// frozen; one whose program ends by itself (it took an Esc nobody typed) ended early. The
// benchmark prints, per answer form, the visitors, the frozen ones, those ended early, key-to-echo
// p50/p99/max and the longest wait for an echo, and for each frozen visitor what it waited for
// and the last bytes it received.
//   build/bench/bench_visitors [VISITORS] [TYPING_SECONDS] [--runner | --relay | --compare]
//                              [--awkward]
// VISITORS defaults to 200, TYPING_SECONDS to 20. --runner runs each through `qel --door` on its
// pseudo-terminal (as an SSH door does) instead of qel.exe directly, --relay through
// `qel --door --relay`; --compare runs the three side by side, a visitor in turn each way, and
// prints what the runner and its relay add to qel.exe run directly. Each row also gives the
// time from a visitor's start to its first output (p50/p99).
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "link_reader.h"
#include "percentile.h"
#include "pty_launch.h"
#include "terminal/terminal_emulator.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFrozenMs = 10'000;  // longer than the program's wait for a lost answer
constexpr double kKeyGapMs = 100;     // 10 keys a second
constexpr double kStartGapMs = 5;     // between two visitors' starts
constexpr char kAnswer[] = "\x1b[?62;22c";

// How a visitor's terminal answers: the answer's bytes in pieces, each piece `gap_ms` after the
// one before, the first `delay_ms` after the request; `glued` puts the first piece in one write
// with the visitor's next key.
struct AnswerForm {
  const char* name;
  int pieces;  // 1: whole; 0: a byte each; 2: halves, cut at a place that moves on each answer
  double gap_ms;
  double delay_ms;
  bool glued;
};

constexpr AnswerForm kForms[] = {
    {"whole", 1, 0, 0, false},
    {"a byte per write", 0, 0, 0, false},
    {"a byte per write, 1 ms apart", 0, 1, 0, false},
    {"halves 60 ms apart", 2, 60, 0, false},
    {"glued to a key", 1, 0, 0, true},
    {"half glued to a key", 2, 1, 0, true},
    {"300 ms late", 1, 0, 300, false},
};
constexpr size_t kFormCount = sizeof kForms / sizeof kForms[0];

enum class Phase { kTitle, kToMenu, kTyping, kEnded };

// How a visitor's program is run on its pseudo-terminal.
enum class Way { kDirect, kRunner, kRelay };
constexpr const char* kWayNames[] = {"qel.exe directly", "through the runner",
                                     "through the runner's relay"};

struct Write {
  double at_ms;
  std::string bytes;
};

struct Visitor {
  pid_t pid = -1;
  int master = -1;
  size_t form = 0;
  Way way = Way::kDirect;
  Phase phase = Phase::kTitle;
  TerminalEmulator screen;
  int answered = 0;          // requests answered so far
  int cut = 1;               // where the next answer is cut in halves
  std::string glue;          // answer bytes waiting for the next key
  std::deque<Write> writes;  // in order of time
  double last_output_ms = 0;
  double phase_since_ms = 0;
  double next_key_ms = 0;
  int keys = 0;
  std::vector<double> unechoed;  // send times of keys with no output since
  std::vector<double> echoes;
  double longest_wait_ms = 0;
  bool frozen = false;
  bool ended_early = false;  // the program ended before the visitor had typed enough
  std::string tail;          // the last bytes received
  bool changed = true;       // output came since the screen was last looked at
  double launched_ms = 0;
  double first_output_ms = -1;  // after the launch; -1 until output came
};

bool ScreenShows(const TerminalEmulator& screen, const char* text) {
  for (int row = 1; row <= kScreenRows; ++row)
    if (screen.Text(row).find(text) != std::string::npos) return true;
  return false;
}

// Schedules the answer to one request in the visitor's form.
void Answer(Visitor& v, double now) {
  const AnswerForm& form = kForms[v.form];
  std::string answer = kAnswer;
  std::vector<std::string> pieces;
  if (form.pieces == 1) {
    pieces.push_back(answer);
  } else if (form.pieces == 0) {
    for (char c : answer) pieces.emplace_back(1, c);
  } else {
    size_t cut = static_cast<size_t>(v.cut);
    v.cut = v.cut % (static_cast<int>(answer.size()) - 1) + 1;
    pieces = {answer.substr(0, cut), answer.substr(cut)};
  }
  // A terminal answers in order: each piece follows the one before, never mixed with another
  // answer's. Gluing applies to an answer with nothing else still to go.
  double at = now + form.delay_ms;
  if (!v.writes.empty()) at = std::max(at, v.writes.back().at_ms + form.gap_ms);
  size_t first = 0;
  if (form.glued && v.phase == Phase::kTyping && v.writes.empty() && v.glue.empty()) {
    v.glue = pieces[0];  // goes with the next key; the rest follows it
    first = 1;
    at = std::max(at, v.next_key_ms + form.gap_ms);
  }
  for (size_t i = first; i < pieces.size(); ++i) {
    if (i > first) at += form.gap_ms;
    v.writes.push_back({at, pieces[i]});
  }
}

void Send(Visitor& v, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(v.master, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw std::runtime_error(std::string("writing a visitor's keys: ") + strerror(errno));
    done += static_cast<size_t>(n);
  }
}

void Key(Visitor& v, const std::string& key, double now) {
  std::string bytes = key;
  if (!v.glue.empty()) {
    // A whole answer goes before the key or after it; a piece of one only after it, since a
    // terminal writes its answer in one piece and no key can come between the pieces.
    bool whole = kForms[v.form].pieces == 1;
    bytes = whole && v.keys % 2 == 0 ? v.glue + key : key + v.glue;
    v.glue.clear();
    Send(v, bytes);  // the rest of the answer, if any, follows
  } else if (!v.writes.empty()) {
    // The link is one stream: a key typed while pieces of an answer are held on the way reaches
    // the program behind them, never between them.
    v.writes.push_back({v.writes.back().at_ms, bytes});
  } else {
    Send(v, bytes);
  }
  // The title's key is answered by a fade that starts after a pause: only the menu's keys count.
  if (v.phase == Phase::kTyping) v.unechoed.push_back(now);
  ++v.keys;
}

void TakeOutput(Visitor& v, double now) {
  char buffer[65536];
  ssize_t n = read(v.master, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    v.ended_early = true;
    v.phase = Phase::kEnded;
    return;
  }
  std::string bytes(buffer, static_cast<size_t>(n));
  v.tail += bytes;
  if (v.tail.size() > 48) v.tail.erase(0, v.tail.size() - 48);
  v.last_output_ms = now;
  if (v.first_output_ms < 0) v.first_output_ms = now - v.launched_ms;
  v.changed = true;
  for (double sent : v.unechoed) v.echoes.push_back(now - sent);
  v.unechoed.clear();
  int requests = v.screen.requests;
  if (!v.screen.Feed(bytes)) throw std::runtime_error("a visitor's screen: " + v.screen.fault);
  for (; requests < v.screen.requests; ++requests) Answer(v, now);
}

// Moves the visitor on: due writes, the next key, the phase, the frozen check.
void Step(Visitor& v, double now) {
  while (v.glue.empty() && !v.writes.empty() && v.writes.front().at_ms <= now) {
    Send(v, v.writes.front().bytes);
    v.writes.pop_front();
  }
  if (v.phase == Phase::kEnded || v.frozen) return;
  double waited = v.unechoed.empty() ? 0 : now - v.unechoed.front();
  v.longest_wait_ms = std::max(v.longest_wait_ms, waited);
  if (waited > kFrozenMs) v.frozen = true;
  // The screen is looked at once it has been quiet for a while after new output.
  // The menu's fade-in ends with steps too small to show in 24-bit colour, and a key typed
  // during the fade waits for its end: the menu counts as reached after a second of quiet.
  double settle_ms = v.phase == Phase::kTitle ? 200 : 1000;
  bool look = v.changed && v.phase != Phase::kTyping && now - v.last_output_ms > settle_ms;
  if (look) v.changed = false;
  if (look && v.phase == Phase::kTitle && ScreenShows(v.screen, "press any key")) {
    Key(v, "\r", now);
    v.phase = Phase::kToMenu;
    v.phase_since_ms = now;
  } else if (look && v.phase == Phase::kToMenu && ScreenShows(v.screen, "main menu")) {
    v.phase = Phase::kTyping;
    v.next_key_ms = now;
  } else if (v.phase == Phase::kTyping && now >= v.next_key_ms) {
    Key(v, v.keys % 2 == 1 ? "\x1b[B" : "\x1b[A", now);  // the first key was Enter on the title
    v.next_key_ms += kKeyGapMs;
  }
  if (v.phase != Phase::kTyping && now - std::max(v.last_output_ms, v.phase_since_ms) > kFrozenMs)
    v.frozen = true;  // stuck before the menu
}

// The command that runs a visitor's program `way`, in its directory `dir` under `work`.
std::vector<std::string> CommandOf(Way way, const fs::path& build, const fs::path& work,
                                   const fs::path& dir, int count) {
  if (way == Way::kDirect) {
    fs::create_hard_link(build / "qel.exe", dir / "qel.exe");
    return {"./qel.exe"};
  }
  std::vector<std::string> args = {(build / "qel").string(),
                                   "--door",
                                   "--spool",
                                   (work / "spool").string(),
                                   "--state",
                                   (work / "state").string(),
                                   "--end-wait",
                                   "0",
                                   "--max-sessions",
                                   std::to_string(count + 1),
                                   "--max-per-address",  // from an SSH login, they would share it
                                   std::to_string(count + 1),
                                   "--program",
                                   (build / "qel.exe").string()};
  if (way == Way::kRelay) args.push_back("--relay");
  return args;
}

// Key-to-echo and start figures of one group of visitors.
struct Figures {
  int visitors = 0, frozen = 0, ended = 0;
  double longest = 0;
  std::vector<double> echoes, starts;
  void Add(const Visitor& v) {
    ++visitors;
    frozen += v.frozen;
    ended += v.ended_early;
    longest = std::max(longest, v.longest_wait_ms);
    echoes.insert(echoes.end(), v.echoes.begin(), v.echoes.end());
    if (v.first_output_ms >= 0) starts.push_back(v.first_output_ms);
  }
  void Print(const char* name) const {
    std::printf("%-30s %8d %7d %6d %6.2f ms %6.2f ms %6.0f ms %8.0f ms %6.1f/%.1f ms\n", name,
                visitors, frozen, ended, Percentile(echoes, 0.5), Percentile(echoes, 0.99),
                Percentile(echoes, 1), longest, Percentile(starts, 0.5), Percentile(starts, 0.99));
  }
};

void Report(const std::vector<Visitor>& visitors, const std::vector<Way>& ways, bool awkward,
            double typing_s) {
  std::vector<Figures> per_way;
  for (Way way : ways) {
    std::printf("%zu visitors %s, %.0f s of typing each\n", visitors.size() / ways.size(),
                kWayNames[static_cast<int>(way)], typing_s);
    std::printf("%-30s %8s %7s %6s %9s %9s %9s %11s %13s\n", "answers", "visitors", "frozen",
                "ended", "echo p50", "echo p99", "echo max", "longest wait", "start p50/p99");
    Figures all;
    for (size_t f = 0; f < (awkward ? kFormCount : 1); ++f) {
      Figures of_form;
      for (const Visitor& v : visitors)
        if (v.way == way && v.form == f && v.pid > 0) of_form.Add(v);
      of_form.Print(kForms[f].name);
      for (const Visitor& v : visitors)
        if (v.way == way && v.form == f && v.pid > 0) all.Add(v);
    }
    all.Print("all");
    per_way.push_back(all);
  }
  for (size_t w = 1; w < ways.size(); ++w) {
    const Figures &direct = per_way[0], &other = per_way[w];
    std::printf("%s over qel.exe directly: echo p50 %+.3f ms, p99 %+.3f ms; start p50 %+.1f ms\n",
                kWayNames[static_cast<int>(ways[w])],
                Percentile(other.echoes, 0.5) - Percentile(direct.echoes, 0.5),
                Percentile(other.echoes, 0.99) - Percentile(direct.echoes, 0.99),
                Percentile(other.starts, 0.5) - Percentile(direct.starts, 0.5));
  }
  for (size_t i = 0; i < visitors.size(); ++i) {
    const Visitor& v = visitors[i];
    if (!v.frozen) continue;
    const char* waited = v.phase == Phase::kTitle    ? "the title"
                         : v.phase == Phase::kToMenu ? "the menu"
                                                     : "an echo";
    std::printf("frozen: visitor %zu (%s, %s) waiting for %s, %d requests, %d keys, last bytes:", i,
                kWayNames[static_cast<int>(v.way)], kForms[v.form].name, waited, v.screen.requests,
                v.keys);
    for (unsigned char c : v.tail) std::printf(c < 0x20 || c >= 0x7f ? " %02x" : " %c", c);
    std::printf("\n");
  }
}

// `ways` in turn, a visitor each: one way, or all three side by side under the same load.
int Run(int count, double typing_s, const std::vector<Way>& ways, bool awkward) {
  fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  std::string pattern = "/tmp/qel-visitors-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory under /tmp");
  fs::path work = pattern;
  std::vector<Visitor> visitors(static_cast<size_t>(count));
  double start = NowMs();
  size_t launched = 0;
  int result = 0;
  try {
    for (;;) {
      double now = NowMs();
      while (launched < visitors.size() && now >= start + kStartGapMs * launched) {
        Visitor& v = visitors[launched];
        fs::path dir = work / std::to_string(launched);
        fs::create_directories(dir);
        v.way = ways[launched % ways.size()];
        std::vector<std::string> args = CommandOf(v.way, build, work, dir, count);
        v.launched_ms = NowMs();
        v.pid = LaunchCommandInPty(args, dir.string(), "xterm-256color", "truecolor", v.master);
        v.form = awkward ? launched / ways.size() % kFormCount : 0;
        v.last_output_ms = v.phase_since_ms = now;
        ++launched;
      }
      bool typing_over = launched == visitors.size();
      std::vector<pollfd> fds;
      for (size_t i = 0; i < launched; ++i) {
        const Visitor& v = visitors[i];
        fds.push_back({v.master, POLLIN, 0});
        bool done = v.phase == Phase::kEnded || v.frozen ||
                    (v.phase == Phase::kTyping && v.keys * kKeyGapMs >= typing_s * 1000);
        if (!done) typing_over = false;
      }
      if (typing_over) break;
      if (poll(fds.data(), fds.size(), 1) < 0 && errno != EINTR)
        throw std::runtime_error("poll failed");
      now = NowMs();
      for (size_t i = 0; i < launched; ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) TakeOutput(visitors[i], now);
        Step(visitors[i], now);
      }
      if (now - start > (typing_s + 120) * 1000) {
        std::fprintf(stderr, "bench_visitors: not all visitors reached the end in time\n");
        result = 1;
        break;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_visitors: %s\n", e.what());
    result = 1;
  }
  for (Visitor& v : visitors)
    if (v.pid > 0 && v.phase != Phase::kEnded) kill(v.pid, SIGHUP);
  for (Visitor& v : visitors) {
    if (v.pid <= 0) continue;
    waitpid(v.pid, nullptr, 0);
    close(v.master);
  }
  Report(visitors, ways, awkward, typing_s);
  std::error_code error;
  fs::remove_all(work, error);
  if (error) {
    std::fprintf(stderr, "bench_visitors: removing %s: %s\n", work.c_str(),
                 error.message().c_str());
    result = 1;
  }
  return result;
}

// One descriptor a visitor (its pseudo-terminal's side) and some to spare: the soft limit is
// raised to the hard one where that is needed.
bool RaiseFileLimit(int count) {
  struct rlimit files;
  rlim_t need = static_cast<rlim_t>(count) + 64;
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_max < need) return false;
  if (files.rlim_cur >= need) return true;
  files.rlim_cur = files.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &files) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  double typing_s = 20;
  std::vector<Way> ways = {Way::kDirect};
  bool awkward = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runner") == 0)
      ways = {Way::kRunner};
    else if (std::strcmp(argv[i], "--relay") == 0)
      ways = {Way::kRelay};
    else if (std::strcmp(argv[i], "--compare") == 0)
      ways = {Way::kDirect, Way::kRunner, Way::kRelay};
    else if (std::strcmp(argv[i], "--awkward") == 0)
      awkward = true;
    else if (positional++ == 0)
      count = std::atoi(argv[i]);
    else
      typing_s = std::atof(argv[i]);
  }
  if (count < 1 || count > 3000 || typing_s <= 0) {
    std::fprintf(stderr,
                 "usage: bench_visitors [VISITORS 1-3000] [TYPING_SECONDS] "
                 "[--runner | --relay | --compare] [--awkward]\n");
    return 2;
  }
  if (!RaiseFileLimit(count)) {
    std::fprintf(stderr, "bench_visitors: cannot open descriptors for %d visitors\n", count);
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  return Run(count, typing_s, ways, awkward);
}
