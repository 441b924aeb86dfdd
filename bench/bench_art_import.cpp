// How much real ANSI art the importer takes right, and what an import costs. Every .ans file of a
// directory (the shared corpus beside the checkout when none is named) is imported as an artist
// imports it, `--clip` and no choice made. Each file is then one of:
//   taken right  imported, its export re-imports to the same screen, and, where ansilove and
//                libpng are there, ansilove draws the export as it draws the original
//                (support/ansilove_compare.h); files read as written for a terminal that waits
//                behind a full row, which ansilove does not do, count as taken right unseen;
//                where ansilove draws the original its own way, a terminal that shows it as
//                imported (tmux_reading.h) takes ansilove's place
//   refused      the import stopped, with its reason
//   differs      ansilove and a terminal draw the two apart, or the round trip does not hold
//                art with colour codes that ansilove does not read (90-97, 100-107, 38, 48),
//                which it draws wrong, is judged by a terminal instead (tmux_reading.h), as is
//                art that edits the screen as terminal tests do (scroll regions, insert mode)
//   approximated such art whose 256 or 24-bit colours became the nearest of the 16, where the
//                terminal shows those colours
// Cost: the wall time of `qelpack screens import` as a process, from spawn to exit, and its peak
// resident memory (through /usr/bin/time), median and largest over the files; and the import
// alone in-process. --qelpack names another build's qelpack, to compare.
//   bench_art_import [--qelpack PATH] [DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/screen.h"
#include "lib/ansi_export.h"
#include "lib/ansi_import.h"
#include "lib/ansi_sauce.h"
#include "lib/screen_compiler.h"
#include "support/ansilove_compare.h"
#include "support/art_round_trip.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "tmux_reading.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool SameScreen(const ScreenSource& a, const ScreenSource& b) {
  for (int row = 0; row < kPictureRows; ++row)
    for (int column = 0; column < kPictureColumns; ++column)
      if (a.cells[row][column].ch != b.cells[row][column].ch ||
          a.cells[row][column].attr != b.cells[row][column].attr)
        return false;
  return a.bright_backgrounds == b.bright_backgrounds;
}

// One `qelpack screens import` of `path`, spawned directly: its wall milliseconds from spawn to
// exit, or -1 where it could not be run or ended by a signal. `measure` puts /usr/bin/time in
// front, for the peak resident kilobytes (*peak_kb): a child's peak as wait4 gives it counts the
// memory of the process it was spawned from, until its exec, and this benchmark's is large.
double RunImport(const std::string& qelpack, const std::string& path, long* peak_kb = nullptr) {
  std::vector<std::string> args = {qelpack,    "screens",   "import", "--clip",
                                   "--screen", "SCR_TITLE", path,     "out.scr"};
  if (peak_kb) args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", "peak.txt"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Clock::time_point start = Clock::now();
  pid_t pid;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status;
  if (waitpid(pid, &status, 0) != pid || WIFSIGNALED(status)) return -1;
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (peak_kb && !(std::ifstream("peak.txt") >> *peak_kb)) return -1;
  return ms;
}

// Whether the art sets colours with codes that ansilove does not read, and draws in its default
// colours instead: the aixterm brights 90-97 and 100-107, and 38 and 48 (256 and 24-bit colours).
bool UsesCodesAnsiloveLacks(const std::string& bytes) {
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    std::string params = bytes.substr(at + 2, end - at - 2);
    for (size_t from = 0; from <= params.size();) {
      size_t semi = std::min(params.find(';', from), params.size());
      int p = semi > from && semi - from < 5 ? std::stoi(params.substr(from, semi - from)) : 0;
      if ((p >= 90 && p <= 97) || (p >= 100 && p <= 107) || p == 38 || p == 48) return true;
      from = semi + 1;
    }
  }
  return false;
}

// Whether the art edits the terminal's screen as a terminal test does: a scroll region over part
// of it, lines or cells inserted or deleted, scrolls, insert mode, or the cursor escapes ESC 7,
// 8, D, M and E. ansilove does none of these; a terminal of 25 rows judges such art.
bool EditsTheScreen(const std::string& bytes) {
  for (size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b', at + 1)) {
    if (at + 1 < bytes.size() && std::string("78DME").find(bytes[at + 1]) != std::string::npos)
      return true;
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') continue;
    size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos) continue;
    std::string params = bytes.substr(at + 2, end - at - 2);
    char final = bytes[end];
    if (std::string("LM@PST").find(final) != std::string::npos) return true;
    if (final == 'h' && params == "4") return true;
    if (final == 'r' && !params.empty() && params != "1;25" && params != "0;0") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string qelpack = QEL_BUILD_DIR "/qelpack";
  std::string dir = QEL_SOURCE_DIR "/../shared/art/corpus";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--qelpack" && i + 1 < argc)
      qelpack = argv[++i];
    else
      dir = arg;
  }
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (entry.is_regular_file() && ext == ".ans")
      files.push_back(std::filesystem::absolute(entry.path()).string());
  }
  if (error || files.empty()) {
    std::fprintf(stderr, "bench_art_import: no .ans files in %s\n", dir.c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
#ifdef QEL_HAVE_PNG
  bool compare = ansilove::Installed();
#else
  bool compare = false;
#endif
  bool measure_memory = access("/usr/bin/time", X_OK) == 0;
  TempDir work;
  int right = 0, unseen = 0, bright = 0, crashed = 0;
  std::vector<std::string> refused, differs, approximated;
  int by_terminal = 0, ansilove_apart = 0;
  bool tmux = std::system("tmux -V >/dev/null 2>&1") == 0;
  std::vector<double> import_ms, process_ms, peak_mb;
  for (const std::string& path : files) {
    std::string bytes = ReadString(path);
    std::string name = std::filesystem::path(path).filename().string();
    double ms = RunImport(qelpack, path);
    long peak_kb = 0;
    if (ms < 0) {
      ++crashed;
    } else {
      process_ms.push_back(ms);
      if (measure_memory && RunImport(qelpack, path, &peak_kb) >= 0)
        peak_mb.push_back(double(peak_kb) / 1024.0);
    }
    std::vector<std::string> notes;
    ScreenSource source;
    try {
      Clock::time_point start = Clock::now();
      source = ImportedArt(bytes, name, &notes);
      import_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    } catch (const AnsiError& e) {
      refused.push_back(e.what());
      continue;
    }
    bright += source.bright_backgrounds;
    std::string art = ExportedArt(source);
    std::vector<std::string> none;
    if (!SameScreen(source, ImportedArt(art, name, &none))) {
      differs.push_back(name + ": the export does not import to the same screen");
      continue;
    }
    bool waits = std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
      return n.find("took the line end behind") != std::string::npos;
    });
    if (!compare || waits) {
      ++right, ++unseen;
      continue;
    }
#ifdef QEL_HAVE_PNG
    std::string first = ansilove::FirstDifference(bytes, art, source.bright_backgrounds);
    bool edits = EditsTheScreen(bytes);
    // The first cell where a terminal shows the original apart from the import, "" where none.
    auto terminal_difference = [&] {
      SauceInfo sauce;
      std::string picture = bytes.substr(0, PictureSize(bytes, &sauce));
      return tmux ? tmux_reading::FirstDifference(picture, source, edits ? 25 : 200) : "no tmux";
    };
    if (!first.empty() && (UsesCodesAnsiloveLacks(bytes) || edits)) {
      // ansilove draws such art wrong; a terminal reads it as its artist saw it.
      std::string terminal = terminal_difference();
      bool nearest = std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
        return n.find("as the nearest of the 16") != std::string::npos;
      });
      if (terminal.empty())
        ++right, ++by_terminal;
      else if (nearest)
        approximated.push_back(name +
                               ": 256 or 24-bit colours taken as the nearest of the 16; tmux "
                               "shows it apart first at " +
                               terminal);
      else
        differs.push_back(name + ": ansilove cannot read it, and tmux shows it apart, first at " +
                          terminal);
      continue;
    }
    if (!first.empty()) {
      // Where ansilove's reading is its own (a bold code toggling bold, a column move it drops),
      // a terminal that shows the file as imported says what its author saw.
      std::string terminal = terminal_difference();
      if (terminal.empty()) {
        ++right, ++by_terminal, ++ansilove_apart;
        continue;
      }
      differs.push_back(name + ": ansilove draws it apart from the original, first at " + first +
                        ", and tmux at " + terminal);
      continue;
    }
#endif
    ++right;
  }
  for (const std::string& r : refused) std::printf("refused  %s\n", r.c_str());
  for (const std::string& d : differs) std::printf("differs  %s\n", d.c_str());
  for (const std::string& u : approximated) std::printf("approximated %s\n", u.c_str());
  size_t n = files.size();
  std::printf(
      "%zu files: %d taken right (%.3f), %zu refused, %zu differ, %zu with colours approximated, "
      "%d crashed or hung\n",
      n, right, double(right) / double(n), refused.size(), differs.size(), approximated.size(),
      crashed);
  std::printf(
      "  %d of those taken right judged by tmux, where ansilove cannot read the art or, for %d, "
      "draws it its own way%s\n",
      by_terminal, ansilove_apart, tmux ? "" : " (no tmux here: apt-get install tmux)");
  std::printf("  %d of bright backgrounds; %d taken right without ansilove's word (%s)\n", bright,
              unseen, compare ? "read for a terminal that waits behind a full row" : "no ansilove");
  std::printf("qelpack screens import, per file: median %.2f ms, largest %.2f ms\n",
              Median(process_ms),
              process_ms.empty() ? 0 : *std::max_element(process_ms.begin(), process_ms.end()));
  if (measure_memory)
    std::printf("  peak resident memory: median %.2f MB, largest %.2f MB\n", Median(peak_mb),
                peak_mb.empty() ? 0 : *std::max_element(peak_mb.begin(), peak_mb.end()));
  else
    std::printf(
        "  peak resident memory not measured: /usr/bin/time is not there (apt-get install "
        "time)\n");
  std::printf("the import alone, in-process: median %.3f ms\n", Median(import_ms));
  return 0;
}
