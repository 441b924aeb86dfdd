// The door's last moment on a visitor's terminal: some terminal programs close their window as
// soon as the session ends, so the last lines (the credits, where the application went) would
// never be read. The session waits a little for a key before it ends.
#pragma once

enum class EndWaitEnd {
  kKey,     // a key came (it is dropped, not passed anywhere)
  kHangUp,  // the terminal went away, or the runner was hung up or told to stop
  kTimeUp,  // the wait's limit passed
};

// Waits on `terminal` (in raw mode) until a key comes, the terminal hangs up, the runner's
// signals say to end (runner_signals.h; none is waited on when `wake_fd` is -1) or `limit_ms`
// passes; a limit of 0 or less returns kTimeUp at once. The keys typed meanwhile are read and
// dropped, with any left unread. Throws on a failed wait.
EndWaitEnd WaitForEndKey(int terminal, int wake_fd, int limit_ms);
