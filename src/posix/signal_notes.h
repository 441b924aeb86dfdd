// Signals for a main flow that polls: the handler only sets the signal's bit and writes a byte to
// a self-pipe, so that poll() wakes; the main flow takes the bits and does the work. One set of
// notes per process.
#pragma once

#include <cstddef>

struct SignalNote {
  int signal;
  unsigned bit;
};

constexpr size_t kMaxSignalNotes = 16;

// Creates the self-pipe (the first time) and gives each signal of `notes` the noting handler
// (restarting interrupted calls; SIGCHLD not for a stopped child). The table is copied; at most
// kMaxSignalNotes entries. False with errno set on failure.
bool InstallSignalNotes(const SignalNote* notes, size_t count);

// Gives `signal` the noting handler again after it was changed for a while.
bool RestoreSignalNote(int signal);

// Notes `bit` and wakes the main flow, as the handler does; async-signal-safe, for other handlers.
void NoteSignalBit(unsigned bit);

// The read end of the self-pipe: readable once a signal has arrived.
int SignalNotesFd();

// The bits noted since the last call; empties the self-pipe. A signal after the drain leaves a
// byte for the next poll.
unsigned TakeSignalNotes();

// Whether `bit` is noted and not yet taken; cheap, and safe anywhere.
bool SignalNoted(unsigned bit);
