#include "posix/signal_notes.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

// A lock-free atomic, so that the handler may set bits and the main flow take them all at once
// without blocking signals.
std::atomic<unsigned> g_noted{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
int g_wake_pipe[2] = {-1, -1};
SignalNote g_notes[kMaxSignalNotes];
size_t g_note_count = 0;

void Wake() {
  // A full pipe already holds a wake-up; nothing is lost when this write fails.
  ssize_t ignored = write(g_wake_pipe[1], "s", 1);
  (void)ignored;
}

void NoteSignal(int signal) {
  int saved_errno = errno;
  for (size_t i = 0; i < g_note_count; ++i)
    if (g_notes[i].signal == signal) g_noted.fetch_or(g_notes[i].bit);
  Wake();
  errno = saved_errno;
}

bool SetNonBlockingCloseOnExec(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

bool RestoreSignalNote(int signal) {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | (signal == SIGCHLD ? SA_NOCLDSTOP : 0);
  return sigaction(signal, &action, nullptr) == 0;
}

bool InstallSignalNotes(const SignalNote* notes, size_t count) {
  if (count > kMaxSignalNotes) {
    errno = EINVAL;
    return false;
  }
  if (g_wake_pipe[0] < 0) {
    if (pipe(g_wake_pipe) != 0) return false;
    if (!SetNonBlockingCloseOnExec(g_wake_pipe[0]) || !SetNonBlockingCloseOnExec(g_wake_pipe[1]))
      return false;
  }
  for (size_t i = 0; i < count; ++i) g_notes[i] = notes[i];
  g_note_count = count;
  for (size_t i = 0; i < count; ++i)
    if (!RestoreSignalNote(notes[i].signal)) return false;
  return true;
}

void NoteSignalBit(unsigned bit) {
  int saved_errno = errno;
  g_noted.fetch_or(bit);
  Wake();
  errno = saved_errno;
}

int SignalNotesFd() {
  return g_wake_pipe[0];
}

unsigned TakeSignalNotes() {
  char drain[64];
  while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
  }
  return g_noted.exchange(0);
}

bool SignalNoted(unsigned bit) {
  return (g_noted.load() & bit) != 0;
}
