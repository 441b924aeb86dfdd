// qelpack: compiles the screen sources and packs them into the screen archive.
#include <cstdio>
#include <string>
#include <vector>

#include "qelpack/command_registry.h"

namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Command>& Commands() {
  return Registry();
}

namespace {

void PrintUsage(std::FILE* to) {
  std::fputs("usage:\n", to);
  for (const Command& command : Commands())
    std::fprintf(to, "  qelpack %s\n", command.usage.c_str());
}

}  // namespace

// `qelpack --help` prints the usage of every command on the standard output, `--version` the
// version; no arguments, or an
// unknown command, print it on the standard error with status 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs("qelpack: the screen compiler and archive packer of qel\n", stdout);
    PrintUsage(stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::fputs("qelpack 1.0, the screen compiler and archive packer of qel\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!args.empty()) {
    for (const Command& command : Commands())
      if (command.name == args[0]) return command.run({args.begin() + 1, args.end()});
    std::fprintf(stderr, "qelpack: unknown command '%s'\n", args[0].c_str());
  }
  PrintUsage(stderr);
  return 2;
}
