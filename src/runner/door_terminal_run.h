// Runs the program of a door session on the visitor's terminal itself: keys and output pass
// between them through the kernel alone, with no second pseudo-terminal and no copy in between.
// The runner keeps the door's rules all the same: it notices each key the program takes for the
// idle limit (key_watch.h), ends the session at its time limit, hangs the program up when the
// visitor's terminal goes away or the runner is told to stop (the program gets SIGHUP, and what
// it wrote is delivered), and gives the terminal back as it found it.
#pragma once

#include <string>

#include "runner/pty_relay.h"

// Runs ./qel.exe in `dir` (with --lines when `lines` is set) on standard input and output, which
// are the visitor's terminal, until it ends or is hung up, and sets `outcome`. A limit of 0
// seconds is no limit. Before the program starts, the terminal's input is made raw (no echo, no
// signals from keys, so that a Ctrl-C typed early reaches the program as a key); its output modes
// stay for the program to set. The modes are given back before returning, also after a program
// killed, and keys it left unread are dropped with it. Returns false, with nothing started, the
// terminal untouched and the reason in `unwatched`, when an idle limit is set and keys cannot be
// watched here (the terminal's status cannot be read); the caller runs the relay instead.
// Applications are taken aside as they are written (application_pickup.h).
bool RunOnDoorTerminal(const std::string& dir, int idle_seconds, int max_time_seconds, bool lines,
                       RelayOutcome& outcome, std::string& unwatched);
