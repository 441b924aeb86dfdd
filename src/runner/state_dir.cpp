#include "runner/state_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "runner/session_names.h"
#include "runner/system_calls.h"

namespace {

// Opens (creating) the state's lock file and takes it with `how` (LOCK_SH or LOCK_EX).
int LockState(const std::string& state, int how) {
  std::string path = state + "/lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) ThrowErrno("opening " + path);
  while (flock(fd, how) != 0) {
    if (errno == EINTR) continue;
    int saved = errno;
    close(fd);
    errno = saved;
    ThrowErrno("locking " + path);
  }
  return fd;
}

// The lock that says a session is alive: a file inside its directory, not the directory itself,
// since the program takes a lock on its own working directory to keep a second copy out. The
// descriptor is inherited by the program, so the lock outlives a runner that was killed for as
// long as its program runs. `create`: a new session makes it; a left one that lacks it was cut
// short before its program started.
int OpenSessionLock(const std::string& session_path, bool create) {
  std::string path = session_path + "/" + kSessionLockName;
  return open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT | O_EXCL : 0),
              0600);
}

}  // namespace

std::string DefaultStateDir() {
  const char* xdg = getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/qel";
  const char* home = getenv("HOME");
  if (!home || home[0] != '/')
    throw std::runtime_error("no state directory: HOME is not set (use --state DIR)");
  return std::string(home) + "/.local/state/qel";
}

void EnsurePrivateDir(const std::string& path) {
  if (path.empty()) throw std::runtime_error("an empty directory name");
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    struct stat parent;
    if (stat(path.substr(0, slash).c_str(), &parent) != 0) EnsurePrivateDir(path.substr(0, slash));
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("creating " + path);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) ThrowErrno("examining " + path);
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error(path + " is not a directory");
  if (st.st_uid != geteuid()) throw std::runtime_error(path + " belongs to another user");
}

void PrepareStateDir(const std::string& state) {
  EnsurePrivateDir(state);
  if (chmod(state.c_str(), 0700) != 0) ThrowErrno("making " + state + " private");
  EnsurePrivateDir(SessionsDir(state));
  EnsurePrivateDir(state + "/slots");
  EnsurePrivateDir(KeptDir(state));
}

std::string SessionsDir(const std::string& state) {
  return state + "/sessions";
}

std::string KeptDir(const std::string& state) {
  return state + "/kept";
}

SessionDir CreateSessionDir(const std::string& state) {
  int state_lock = LockState(state, LOCK_SH);
  SessionDir session;
  try {
    for (int attempt = 0; session.lock_fd < 0; ++attempt) {
      session.id = NewSessionId();
      session.path = SessionsDir(state) + "/" + session.id;
      if (mkdir(session.path.c_str(), 0700) != 0) {
        if (errno == EEXIST && attempt < 8) continue;
        ThrowErrno("creating " + session.path);
      }
      session.lock_fd = OpenSessionLock(session.path, true);
      if (session.lock_fd < 0) ThrowErrno("creating the lock of " + session.path);
      if (flock(session.lock_fd, LOCK_EX | LOCK_NB) != 0) ThrowErrno("locking " + session.path);
    }
  } catch (...) {
    close(state_lock);
    throw;
  }
  close(state_lock);
  return session;
}

std::vector<SessionDir> ClaimLeftSessions(const std::string& state) {
  int state_lock = LockState(state, LOCK_EX);
  std::vector<SessionDir> claimed;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(SessionsDir(state), error)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // not a session
    int fd = OpenSessionLock(entry.path().string(), false);
    if (fd < 0 && errno == ENOENT) fd = OpenSessionLock(entry.path().string(), true);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);  // its runner or its program is alive
      continue;
    }
    claimed.push_back({name, entry.path().string(), fd});
  }
  close(state_lock);
  if (error) {
    for (SessionDir& session : claimed) ReleaseSessionDir(session);
    throw std::runtime_error("listing " + SessionsDir(state) + ": " + error.message());
  }
  std::sort(claimed.begin(), claimed.end(),
            [](const SessionDir& a, const SessionDir& b) { return a.id < b.id; });
  return claimed;
}

SessionClaim ClaimLeftSession(const std::string& state, const std::string& id,
                              SessionDir& claimed) {
  std::string path = SessionsDir(state) + "/" + id;
  int fd = OpenSessionLock(path, false);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return SessionClaim::kGone;
  if (fd < 0) ThrowErrno("opening the lock of " + path);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    close(fd);
    if (saved == EWOULDBLOCK) return SessionClaim::kAlive;
    errno = saved;
    ThrowErrno("locking " + path);
  }
  // A recovery that removed the session between our open and our lock leaves us its lock file's
  // ghost: the session is gone once the name no longer leads to the file we hold.
  struct stat held, named;
  if (fstat(fd, &held) != 0 || lstat((path + "/" + kSessionLockName).c_str(), &named) != 0 ||
      held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
    close(fd);
    return SessionClaim::kGone;
  }
  claimed = {id, path, fd};
  return SessionClaim::kClaimed;
}

void RemoveSessionDir(SessionDir& session) {
  std::error_code error;
  std::filesystem::remove_all(session.path, error);
  ReleaseSessionDir(session);
  if (error) throw std::runtime_error("removing " + session.path + ": " + error.message());
}

void ReleaseSessionDir(SessionDir& session) {
  CloseQuietly(session.lock_fd);
}
