// `qelpack screens`: checks the screen sources against the layout rules, compiles them into
// the screen file of twelve records, imports ANSI art as a source and exports a drawn screen as
// a text-mode image or as ANSI art.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/ansi_export.h"
#include "lib/ansi_import.h"
#include "lib/screen_compiler.h"
#include "lib/screen_layout.h"
#include "lib/screen_writer.h"
#include "qelpack/command_registry.h"
#include "qelpack/file_output.h"

namespace {

bool WriteFileBytes(const std::string& out, const std::string& bytes) {
  return WriteWholeFile(out, bytes.data(), bytes.size());
}

int Compile(const std::vector<std::string>& args) {
  std::string file;
  for (const ScreenRecord& r :
       CompileScreenSources(ScreenSourcePaths({args.begin() + 1, args.end()})))
    file.append(reinterpret_cast<const char*>(&r), sizeof r);
  return WriteFileBytes(args[0], file) ? 0 : 1;
}

// Prints every problem of every source; a source that does not parse is one problem.
int Check(const std::vector<std::string>& args) {
  int problems = 0;
  for (const std::string& path : ScreenSourcePaths(args)) {
    try {
      ScreenSource source = ReadScreenSource(path);
      for (const LayoutProblem& p : CheckLayout(source)) {
        std::fprintf(stderr, "%s\n", FormatProblem(source, p).c_str());
        ++problems;
      }
    } catch (const ScreenSourceError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ++problems;
    }
  }
  return problems == 0 ? 0 : 1;
}

// Writes `text` to the standard output, reporting a failure.
bool WriteStdout(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return true;
  std::fprintf(stderr, "qelpack: standard output: cannot write: %s\n", std::strerror(errno));
  return false;
}

// The ScreenId of `name` (SCR_MENU ... SCR_DISTRO2), or of a file named NN_*.scr; -1 if none.
int ScreenIdNamed(const std::string& name) {
  for (int id = 0; id < kScreenCount; ++id)
    if (name == ScreenName(id)) return id;
  return -1;
}

int ScreenIdOfFileName(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  if (base.size() < 4 || base[2] != '_' || base[0] < '0' || base[0] > '1' || base[1] < '0' ||
      base[1] > '9')
    return -1;
  int id = (base[0] - '0') * 10 + (base[1] - '0');
  return id < kScreenCount ? id : -1;
}

// A source rewritten by an import keeps what its contributor wrote around the picture: its
// comment lines, the letters of the colours it keeps, and its rows, blank ones at the end too;
// and a blank that stays a blank keeps its colour, which the art cannot carry (blanks on black
// look alike in any colour) but which the layout rules and the program's highlights may look
// at. A source that does not exist yet, or does not parse, has nothing to keep.
void KeepHowItWasWritten(const std::string& out, ScreenSource& source) {
  std::error_code error;
  if (!std::filesystem::exists(out, error)) return;
  ScreenSource before;
  try {
    before = ReadScreenSource(out);
  } catch (const ScreenSourceError&) {
    return;
  }
  source.header = before.header;
  source.rows = std::max(source.rows, before.rows);
  if (before.bright_backgrounds != source.bright_backgrounds) return;
  source.legend_lines = before.legend_lines;
  bool bright = source.bright_backgrounds;
  for (int row = 0; row < before.rows; ++row)
    for (int column = 0; column < kPictureColumns; ++column) {
      ScreenCell& now = source.cells[row][column];
      const ScreenCell& was = before.cells[row][column];
      if (CellShowsNothing(now.ch, now.attr, bright) && CellShowsNothing(was.ch, was.attr, bright))
        now = was;
    }
}

// import [--screen NAME] [--clip] [--ice dim|blink] [--strict] FILE.ans [OUT.scr]: the source
// goes to OUT (keeping how an OUT there was written) or to the standard output, then the layout
// check runs on it. What the import
// changed or dropped is reported, one line each; with --strict any of it refuses the import and
// nothing is written. The exit status is 1 when the source breaks a layout rule, though it is
// written all the same, for the artist to look at.
int Import(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  int id = -1;
  bool strict = false;
  std::vector<std::string> notes;
  ImportOptions options;
  options.notes = &notes;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--clip" || arg == "--strict") {
      (arg == "--clip" ? options.clip : strict) = true;
    } else if (arg == "--ice") {
      std::string choice = i + 1 < args.size() ? args[++i] : "";
      if (choice != "dim" && choice != "blink") {
        std::fputs(
            "qelpack: --ice takes dim (bright backgrounds drawn on the dim colour) or blink "
            "(drawn on the dim colour, blinking); without it they are kept\n",
            stderr);
        return 2;
      }
      options.bright_backgrounds =
          choice == "dim" ? BrightBackgrounds::kDim : BrightBackgrounds::kBlink;
    } else if (arg == "--screen") {
      if (i + 1 == args.size() || (id = ScreenIdNamed(args[++i])) < 0) {
        std::fputs("qelpack: --screen takes a screen name, SCR_MENU ... SCR_DISTRO2\n", stderr);
        return 2;
      }
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty() || files.size() > 2) return -1;
  if (id < 0 && files.size() == 2) id = ScreenIdOfFileName(files[1]);
  if (id < 0) {
    std::fputs("qelpack: name the screen: --screen SCR_NAME, or an OUT named NN_name.scr\n",
               stderr);
    return 2;
  }
  ScreenSource source = ImportAnsi(ReadFileBytes(files[0]), files[0], options);
  if (files.size() == 2) KeepHowItWasWritten(files[1], source);
  for (const std::string& note : notes) std::fprintf(stderr, "qelpack: %s\n", note.c_str());
  if (strict && !notes.empty()) {
    std::fprintf(stderr,
                 "qelpack: %s: refused (--strict): the import would change the picture as "
                 "said above; nothing written\n",
                 files[0].c_str());
    return 1;
  }
  source.id = id;
  std::string base = files[0].substr(files[0].find_last_of('/') + 1);
  std::string text = FormatScreenSource(source, "Imported from " + base + ".");
  // The source as the build will read it: a writer fault shows here, not in the build.
  ScreenSource written = ParseScreenSource(text, files.size() == 2 ? files[1] : "(stdout)");
  if (!(files.size() == 2 ? WriteFileBytes(files[1], text) : WriteStdout(text))) return 1;
  std::vector<LayoutProblem> problems = CheckLayout(written);
  for (const LayoutProblem& p : problems)
    std::fprintf(stderr, "%s\n", FormatProblem(written, p).c_str());
  return problems.empty() ? 0 : 1;
}

// export N OUT.bin|OUT.ans [SRC...|DIR]: screen N of the sources (the directory "screens" when
// none are named) as drawn.
int Export(const std::vector<std::string>& args) {
  const std::string& n = args[0];
  const std::string& out = args[1];
  int id = n.size() >= 1 && n.size() <= 2 && n.find_first_not_of("0123456789") == std::string::npos
               ? std::stoi(n)
               : -1;
  if (id < 0 || id >= kScreenCount) {
    std::fprintf(stderr, "qelpack: '%s' is not a screen number 0-11\n", n.c_str());
    return 2;
  }
  std::string ext = out.size() > 4 ? out.substr(out.size() - 4) : "";
  if (ext != ".bin" && ext != ".ans") {
    std::fprintf(stderr, "qelpack: %s: the output is a .bin or a .ans file\n", out.c_str());
    return 2;
  }
  std::vector<std::string> sources(args.begin() + 2, args.end());
  if (sources.empty()) {
    std::error_code error;
    if (!std::filesystem::is_directory("screens", error)) {
      std::fputs(
          "qelpack: no screens/ directory here: run it from the top of the qel sources, or "
          "name the sources (qelpack screens export N OUT SRC...|DIR)\n",
          stderr);
      return 1;
    }
    sources.push_back("screens");
  }
  ScreenImage image = DrawnScreen(CompileScreenSources(ScreenSourcePaths(sources))[id]);
  std::vector<std::string> notes;
  std::string bytes =
      ext == ".bin" ? BinaryImage(image) : AnsiImage(image, ScreenName(id), out, &notes);
  for (const std::string& note : notes) std::fprintf(stderr, "qelpack: %s\n", note.c_str());
  return WriteFileBytes(out, bytes) ? 0 : 1;
}

constexpr const char* kUsage =
    "screens compile OUT SRC...|DIR\n"
    "  qelpack screens check SRC...|DIR\n"
    "  qelpack screens import [--screen NAME] [--clip] [--ice dim|blink] [--strict] FILE.ans "
    "[OUT.scr]\n"
    "  qelpack screens export N OUT.bin|OUT.ans [SRC...|DIR]";

constexpr const char* kSubcommands[] = {"compile", "check", "import", "export"};

int Run(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: qelpack %s\n", kUsage);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!args.empty() && std::find(std::begin(kSubcommands), std::end(kSubcommands), args[0]) ==
                           std::end(kSubcommands)) {
    std::fprintf(stderr, "qelpack screens: unknown subcommand '%s'\nusage: qelpack %s\n",
                 args[0].c_str(), kUsage);
    return 2;
  }
  int status = -1;
  try {
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (args.size() >= 3 && args[0] == "compile") status = Compile(rest);
    if (args.size() >= 2 && args[0] == "check") status = Check(rest);
    if (args.size() >= 2 && args[0] == "import") status = Import(rest);
    if (args.size() >= 3 && args[0] == "export") status = Export(rest);
  } catch (const ScreenSourceError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const AnsiError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (status >= 0) return status;
  std::fprintf(stderr, "usage: qelpack %s\n", kUsage);
  return 2;
}

const bool registered = RegisterCommand({"screens", kUsage, Run});

}  // namespace
