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

#include "runner/session_record.h"
#include "runner/state_dir.h"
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
  return " \r\n\xdc\xdb\xdf  ZelvoranthiquE application file .\r\nHandle::::::::::::[" + marker +
         "\xfa\xfa\xfa]\r\n";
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

}  // namespace runner_test
