// The runner's state directory: private session directories, the slots that count sessions
// across processes, and the applications kept for a visitor whose directory was not writable.
//
//   STATE/lock          taken shared while a session directory is made, exclusively while
//                       sessions left behind are claimed, so that neither sees the other half-done
//   STATE/slots/        the places of the door (session_slots.h)
//   STATE/sessions/ID/  one per session, mode 0700, locked (flock on the directory) for as long as
//                       its runner or its program lives: the program inherits the lock
//   STATE/kept/         applications that could not be put where the visitor was
//
// Locks taken with flock go with the processes that hold them: a runner killed with SIGKILL frees
// its slot, and its session directory becomes claimable once its program has ended too.
#pragma once

#include <string>
#include <vector>

// $XDG_STATE_HOME/qel, else $HOME/.local/state/qel.
std::string DefaultStateDir();

// Creates `path` and missing parents with mode 0700; refuses a path that is not a directory of
// this user (a symbolic link included).
void EnsurePrivateDir(const std::string& path);

// Makes the state directory and its sub-directories.
void PrepareStateDir(const std::string& state);

std::string KeptDir(const std::string& state);

// Where the session directories are: STATE/sessions/ID.
std::string SessionsDir(const std::string& state);

// The file in each session directory whose lock says the session is alive.
constexpr char kSessionLockName[] = ".session-lock";

struct SessionDir {
  std::string id;
  std::string path;
  int lock_fd = -1;  // its lock file (kSessionLockName), locked exclusively
};

// A new session directory of a fresh id, mode 0700, locked.
SessionDir CreateSessionDir(const std::string& state);

// Locks and returns every session directory whose runner and program are gone.
std::vector<SessionDir> ClaimLeftSessions(const std::string& state);

enum class SessionClaim { kClaimed, kAlive, kGone };

// Locks the session `id` into `claimed` when its runner and program are gone (kClaimed); kAlive
// while one of them holds it, kGone when it is not there (delivered and removed meanwhile).
SessionClaim ClaimLeftSession(const std::string& state, const std::string& id, SessionDir& claimed);

// Removes the directory and everything in it, then drops its lock.
void RemoveSessionDir(SessionDir& session);

// Drops the lock and leaves the directory for a later start.
void ReleaseSessionDir(SessionDir& session);
