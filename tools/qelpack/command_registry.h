// qelpack's subcommands. Each one registers itself from its own file:
//   static const bool registered = RegisterCommand({"implode", "implode [--ascii] ...", Run});
#pragma once

#include <string>
#include <vector>

struct Command {
  std::string name;   // the first argument that selects it
  std::string usage;  // one line, shown by `qelpack` without arguments
  // Runs with the arguments after the name; returns the exit status. Messages go to stderr.
  int (*run)(const std::vector<std::string>& args);
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();
