// The last step of a forked child in the tests and benches: becoming the program of a list of
// words, written once.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

// Replaces the process with `args` (args[0] a path, or with `search_path` a name looked up in
// PATH as the shell would). A program that cannot be started ends the child with status 127,
// the shell's code for it; nothing of the parent's (its atexit handlers, its buffers) runs.
[[noreturn]] inline void ExecArgs(const std::vector<std::string>& args, bool search_path = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (search_path)
    execvp(argv[0], argv.data());
  else
    execv(argv[0], argv.data());
  _exit(127);
}
