// Counts the terminal's answers to the primary device-attributes request (ESC [ ? ... c) in bytes
// read in pieces, with no allocation and no library call, so that a crash handler may take the
// answers still owed before it gives the terminal back (else they reach the shell as typed text).
#pragma once

#include <cstddef>

struct AnswerScan {
  int state = 0;  // 0 outside, 1 after ESC, 2 after ESC [, 3 among ESC [ ? and its parameters
};

// The answers that `bytes` complete, given what came before (`s`). Async-signal-safe.
unsigned ScanAnswers(AnswerScan& s, const char* bytes, size_t count);
