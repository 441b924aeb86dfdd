// `qelpack screens`: checks the screen sources against the layout rules, and compiles them into
// the screen file of twelve records.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/screen_compiler.h"
#include "lib/screen_layout.h"
#include "qelpack/command_registry.h"

namespace {

// Writes the records back to back; a failed write leaves no file behind.
bool WriteScreenFile(const std::string& out, const std::vector<ScreenRecord>& records) {
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "qelpack: %s: cannot create: %s\n", out.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (const ScreenRecord& r : records)
    if (ok && std::fwrite(&r, sizeof r, 1, f) != 1) ok = false;
  int saved = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    std::fprintf(stderr, "qelpack: %s: cannot write: %s\n", out.c_str(), std::strerror(saved));
    if (std::remove(out.c_str()) != 0)
      std::fprintf(stderr, "qelpack: %s: cannot remove: %s\n", out.c_str(), std::strerror(errno));
  }
  return ok;
}

int Compile(const std::vector<std::string>& args) {
  std::vector<ScreenRecord> records =
      CompileScreenSources(ScreenSourcePaths({args.begin() + 1, args.end()}));
  return WriteScreenFile(args[0], records) ? 0 : 1;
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

int Run(const std::vector<std::string>& args) {
  try {
    if (args.size() >= 3 && args[0] == "compile") return Compile({args.begin() + 1, args.end()});
    if (args.size() >= 2 && args[0] == "check") return Check({args.begin() + 1, args.end()});
  } catch (const ScreenSourceError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fputs("usage: qelpack screens compile OUT SRC... | qelpack screens check SRC...\n", stderr);
  return 2;
}

const bool registered =
    RegisterCommand({"screens", "screens compile OUT SRC...|DIR   screens check SRC...|DIR", Run});

}  // namespace
