/*
 * Parses the `list` and `show` commands into options and carries them out. Listing gathers the
 * spool's names that fit the runner's pattern, sorts them, then reads and checks each file before
 * making its row; a file refused with a runtime_error is reported and the other rows still go out.
 * Showing puts one given file through the same checks and prints it as UTF-8. Parsing comes first,
 * since both commands take the spool or file from the options without testing for an empty one.
 */
#include "runner/spool_reading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "runner/application_text.h"
#include "runner/session_names.h"
#include "runner/system_calls.h"
#include "runner/visitor_lines.h"

namespace {

constexpr size_t kHandleWidth = 20, kPartsWidth = 22, kAddressWidth = 40;
constexpr off_t kLargestApplication = 1 << 20;  // a file of the program is about 4 KB

// With the name "--spool", "--spool=DIR" gives "DIR" and a bare "--spool" gives "", while
// "--spools" is refused because its next character is not "=".
bool TakesArgument(const std::string& arg, const char* name, std::string& value) {
  size_t n = std::strlen(name);
  if (arg.compare(0, n, name) != 0 || (arg.size() > n && arg[n] != '=')) return false;
  value = arg.size() > n ? arg.substr(n + 1) : "";
  return true;
}

// CP437 `bytes` as glyphs in a column of `width`: cut with "…" when longer, else padded. Every
// byte is one glyph, one column wide.
std::string Column(const std::string& bytes, size_t width) {
  // One byte less than the width leaves a column for the ellipsis; returning here also keeps the
  // subtraction below from wrapping.
  if (bytes.size() > width) return Cp437Text(bytes.substr(0, width - 1)) + "\u2026";
  return Cp437Text(bytes) + std::string(width - bytes.size(), ' ');
}

// "2026-12-22 17:10:29" from the stamp that opens a spool name, YYYYMMDDTHHMMSSZ-...
bool StampOf(const std::string& name, std::string& time) {
  // The length test comes first, as it makes every index used below valid.
  if (name.size() < 17 || name[8] != 'T' || name[15] != 'Z' || name[16] != '-') return false;
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (name[i] < '0' || name[i] > '9') return false;
  time = name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2) + " " +
         name.substr(9, 2) + ":" + name.substr(11, 2) + ":" + name.substr(13, 2);
  return true;
}

// The tag of YYYYMMDDTHHMMSSZ-SESSION-qel-TAG.app or ...-qel-TAG.N.app, SESSION in hex digits:
// a name of the runner's, plain ASCII, so that it may go to the terminal as it is.
bool TagOf(const std::string& name, std::string& tag) {
  // The session starts at 17, just after the stamp and its dash; a marker found right there would
  // mean an empty session.
  size_t at = name.find("-qel-", 17);
  if (at == std::string::npos || at == 17) return false;
  for (size_t i = 17; i < at; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  std::string app = name.substr(at + 1), app_name;
  int n = 0;
  return ApplicationTag(app, tag) || PickedApplication(app, tag, n, app_name);
}

std::vector<std::string> SpoolNames(const std::string& spool) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(spool, error)) {
    std::string name = entry.path().filename().string(), time, tag;
    if (StampOf(name, time) && TagOf(name, tag)) names.push_back(name);
  }
  // A directory that cannot be opened gives an empty loop, so without this test it would pass for
  // an empty spool.
  if (error) throw std::runtime_error("listing " + spool + ": " + error.message());
  // Stamps have a fixed width with the year first, so the order of names is the order of time.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string ReadApplicationFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) ThrowErrno("examining " + path);
  // As lstat does not follow links, a symbolic link is refused here too, whatever it points to.
  if (!S_ISREG(st.st_mode)) throw std::runtime_error(path + " is not a regular file");
  // Tested before reading, so that a huge file is not loaded; exactly 1048576 bytes still pass.
  if (st.st_size > kLargestApplication)
    throw std::runtime_error(path + " is too large for an application");
  std::string bytes = ReadWholeFile(path);
  std::string problem = ApplicationProblem(bytes);
  if (!problem.empty()) throw std::runtime_error(path + " is no file qel writes: " + problem);
  return bytes;
}

const char kListHeading[] =
    "TIME (UTC)           TAG   HANDLE                PARTS                   E-MAIL ANSWER    "
    "                         FILE\n";

// False means another command, leaving the options untouched. True with `ok` false means the
// command is this one but its arguments are wrong, as `error` tells.
bool ParseReadingCommand(int argc, const char* const* argv, RunnerOptions& options, bool& ok,
                         std::string& error) {
  if (argc < 2) return false;
  std::string command = argv[1];
  if (command != "list" && command != "show") return false;
  ok = false;
  options.mode = command == "list" ? RunnerMode::kList : RunnerMode::kShow;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i], value;
    if (command == "list" && TakesArgument(arg, "--spool", value)) {
      // Only the bare form takes the next argument; "--spool=" stays empty and is refused below.
      if (arg == "--spool" && i + 1 < argc) value = argv[++i];
      options.spool = value;
      if (value.empty()) return error = "--spool needs a value", true;
    } else if (command == "show" && options.file.empty() && !arg.empty() && arg[0] != '-') {
      options.file = arg;
    } else {
      return error = command + ": unexpected \"" + arg + "\" (qel --help lists the commands)", true;
    }
  }
  if (command == "list" && options.spool.empty()) return error = "list needs --spool DIR", true;
  if (command == "show" && options.file.empty()) return error = "show needs a FILE", true;
  ok = true;
  return true;
}

std::string ListRow(const std::string& name, const std::string& bytes) {
  std::string time, tag;
  if (!StampOf(name, time) || !TagOf(name, tag)) return "";
  ApplicationSummary summary = SummarizeApplication(bytes);
  return time + "  " + Column(tag, 4) + "  " + Column(summary.handle, kHandleWidth) + "  " +
         Column(PartsChosen(summary), kPartsWidth) + "  " + Column(summary.address, kAddressWidth) +
         "  " + name + "\n";
}

int RunList(const RunnerOptions& options) {
  std::vector<std::string> names = SpoolNames(options.spool);
  if (names.empty()) {
    std::printf("no applications in %s\n", PrintableLine(options.spool).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::fputs(kListHeading, stdout);
  int status = 0;
  for (const std::string& name : names) {
    try {
      std::fputs(ListRow(name, ReadApplicationFile(options.spool + "/" + name)).c_str(), stdout);
    } catch (const std::runtime_error& e) {
      // Sends out the rows so far, so that the message follows them where both streams share a
      // terminal.
      std::fflush(stdout);
      std::fprintf(stderr, "qel: %s\n", PrintableLine(e.what()).c_str());
      status = 1;
    }
  }
  return std::fflush(stdout) == 0 ? status : 1;
}

// Exceptions from reading are left to the caller, and nothing has been printed by then.
int RunShow(const RunnerOptions& options) {
  std::string text = ApplicationUtf8(ReadApplicationFile(options.file));
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
  return std::fflush(stdout) == 0 ? 0 : 1;
}
