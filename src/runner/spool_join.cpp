#include "runner/spool_join.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "runner/delivery.h"
#include "runner/index_line.h"
#include "runner/session_names.h"
#include "runner/spool_dir.h"
#include "runner/spool_index.h"
#include "runner/spool_reading.h"
#include "runner/system_calls.h"
#include "runner/visitor_lines.h"

namespace {

constexpr std::string_view kOpening = "{\"file\":\"";  // every index line opens so
constexpr int kMaxAlternatives = 1000;                 // numbered names tried for a clash

struct JoinCount {
  int added = 0, present = 0, failed = 0;
};

bool IsSpoolNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// The file an index line names, or "" when the line is not one of a runner's.
std::string FileOfLine(const std::string& line) {
  if (line.compare(0, kOpening.size(), kOpening) != 0) return "";
  size_t end = line.find('"', kOpening.size());
  if (end == std::string::npos || line.compare(end, 2, "\",") != 0) return "";
  std::string name = line.substr(kOpening.size(), end - kOpening.size());
  if (name.empty() || name[0] == '.' || name.size() < 4 ||
      name.compare(name.size() - 4, 4, ".app") != 0)
    return "";
  for (char c : name)
    if (!IsSpoolNameChar(c)) return "";
  return name;
}

// The whole lines of SOURCE/index.jsonl (none without one); a torn last line (a writer killed
// mid-line, or one writing just now) is left for a later join.
std::vector<std::string> WholeLines(const std::string& source) {
  std::string path = source + "/index.jsonl";
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};  // nothing delivered there yet
    ThrowErrno("examining " + path);
  }
  int fd = OpenRegularFile(path, O_RDONLY, 0);
  std::string text;
  try {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowErrno("reading " + path);
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);  // read only: nothing to lose
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t newline = text.find('\n', start);
    if (newline == std::string::npos) return lines;
    lines.push_back(text.substr(start, newline + 1 - start));
    start = newline + 1;
  }
}

// The name the application takes in DEST: its own, unless DEST holds another file under it;
// then the first numbered one that is free or holds these very bytes (joined before).
std::string TargetName(const std::string& dest, const std::string& name, const std::string& bytes) {
  for (int k = 0; k < kMaxAlternatives; ++k) {
    std::string candidate = NumberedName(name, k);
    struct stat st;
    std::string path = dest + "/" + candidate;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return candidate;
      ThrowErrno("examining " + path);
    }
    if (SameBytes(path, bytes)) return candidate;
  }
  throw std::runtime_error("no free name for " + name + " in " + dest);
}

// Joins one line of SOURCE's index into DEST; true when it was added, false when DEST had it.
bool JoinLine(const std::string& dest, const std::string& source, const std::string& name,
              const std::string& line) {
  std::string from = source + "/" + name;
  std::string bytes = ReadApplicationFile(from);
  std::string target = TargetName(dest, name, bytes);
  std::string temporary = ".qel-join-" + target + ".tmp";
  Placement placed = PlaceDurably(
      from, dest, temporary, [&](int k) { return NumberedName(target, k); }, true);
  std::string placed_name = placed.path.substr(placed.path.find_last_of('/') + 1);
  std::string joined = line;
  if (placed_name != name) {
    std::string renamed(kOpening);
    renamed += placed_name;
    joined = renamed + line.substr(kOpening.size() + name.size());
    std::fprintf(stderr,
                 "qel: %s of %s is another application than the one of that name; it is %s\n",
                 PrintableLine(name).c_str(), PrintableLine(source).c_str(),
                 PrintableLine(placed_name).c_str());
  }
  // Only a file placed by an earlier join may have its line in the index already.
  AppendIndexLine(dest, joined, placed.earlier ? placed_name : "");
  std::string temporary_path = dest + "/" + temporary;
  if (unlink(temporary_path.c_str()) != 0 && errno != ENOENT)
    ThrowErrno("removing " + temporary_path);
  return !placed.earlier;
}

JoinCount JoinSpool(const std::string& dest, const std::string& source) {
  JoinCount count;
  for (const std::string& line : WholeLines(source)) {
    std::string name = FileOfLine(line);
    try {
      if (name.empty()) throw std::runtime_error("a line that names no application file");
      (JoinLine(dest, source, name, line) ? count.added : count.present)++;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qel: %s: %s\n", PrintableLine(source).c_str(),
                   PrintableLine(e.what()).c_str());
      ++count.failed;
    }
  }
  return count;
}

}  // namespace

bool ParseJoinCommand(int argc, const char* const* argv, RunnerOptions& options, bool& ok,
                      std::string& error) {
  if (argc < 2 || std::string(argv[1]) != "join") return false;
  ok = false;
  options.mode = RunnerMode::kJoin;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--spool" && i + 1 < argc && options.spool.empty()) {
      options.spool = argv[++i];
    } else if (arg.compare(0, 8, "--spool=") == 0 && options.spool.empty()) {
      options.spool = arg.substr(8);
    } else if (!arg.empty() && arg[0] != '-') {
      options.sources.push_back(arg);
    } else {
      return error = "join: unexpected \"" + arg + "\" (qel --help lists the commands)", true;
    }
  }
  if (options.spool.empty() || options.sources.empty())
    return error = "join needs --spool DIR and at least one spool to join into it", true;
  ok = true;
  return true;
}

int RunJoin(const RunnerOptions& options) {
  EnsureSpoolDir(options.spool);
  int status = 0;
  for (const std::string& source : options.sources) {
    JoinCount count;
    try {
      count = JoinSpool(options.spool, source);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qel: %s\n", PrintableLine(e.what()).c_str());
      count.failed = 1;
    }
    std::printf("qel: %s: %d application(s) joined, %d there already, %d failed\n",
                PrintableLine(source).c_str(), count.added, count.present, count.failed);
    if (count.failed > 0) status = 1;
  }
  return std::fflush(stdout) == 0 ? status : 1;
}
