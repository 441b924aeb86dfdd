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

const std::vector<Command>& Commands() { return Registry(); }

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty()) {
    for (const Command& command : Commands())
      if (command.name == args[0]) return command.run({args.begin() + 1, args.end()});
    std::fprintf(stderr, "qelpack: unknown command '%s'\n", args[0].c_str());
  }
  std::fputs("usage:\n", stderr);
  for (const Command& command : Commands()) std::fprintf(stderr, "  qelpack %s\n", command.usage.c_str());
  return 2;
}
