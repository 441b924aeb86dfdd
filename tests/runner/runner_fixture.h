// Helpers for the runner's tests: session directories as a runner leaves them, files, and a
// child process that runs part of a test without root's rights or under a file size limit.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runner/session_record.h"
#include "runner/state_dir.h"
#include "support/exec_args.h"
#include "support/files.h"

namespace runner_test {

inline void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::set<std::string> Names(const std::string& dir) {
  return DirectoryNames(dir);
}

// An application as the program writes it, CP437 bytes and CR LF included; its content tells
// one from another.
inline std::string ApplicationBytes(const std::string& marker) {
  std::string filler(marker.size() < 46 ? 46 - marker.size() : 0, '\xfa');
  return " \r\n\xdc\xdb\xdf  ZelvoranthiquE application file .\r\nHandle::::::::::::[" + marker +
         filler + "]\r\n";
}

// A session directory left by a runner that is gone: its record and the given applications.
inline SessionDir LeaveSession(const std::string& state, const SessionRecord& base,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  SessionDir session = CreateSessionDir(state);
  SessionRecord record = base;
  record.session = session.id;
  WriteSessionRecord(session.path, record);
  for (const auto& [name, bytes] : files) WriteText(session.path + "/" + name, bytes);
  ReleaseSessionDir(session);
  return session;
}

// Runs `body` in a child and returns its exit status (the body's result: 0 for success). With
// `as_nobody` the child gives up root's rights first; with `file_size_limit` > 0 no file may grow
// past that many bytes (a write beyond fails as on a full disk).
inline int InChild(const std::function<int()>& body, bool as_nobody, rlim_t file_size_limit = 0) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    if (file_size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
      struct rlimit limit = {file_size_limit, file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(98);
    }
    int result = 97;
    try {
      result = body();
    } catch (...) {
      result = 96;
    }
    _exit(result);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `args` in `cwd` without a terminal, with RAN in its environment, and returns its exit
// status (128 + a signal).
inline int RunQuietly(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& ran) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("RAN", ran.c_str(), 1);
    ExecArgs(args, true);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// `args` run under strace with `strace_options`.
inline std::vector<std::string> Traced(const std::vector<std::string>& args,
                                       const std::vector<std::string>& strace_options) {
  std::vector<std::string> traced = {"strace", "-qq"};
  traced.insert(traced.end(), strace_options.begin(), strace_options.end());
  traced.insert(traced.end(), args.begin(), args.end());
  return traced;
}

}  // namespace runner_test
