/*
 * Keeps its place in `s` between calls, so an answer split over two reads is still counted, once.
 */
#include "terminal/answer_scan.h"

unsigned ScanAnswers(AnswerScan& s, const char* bytes, size_t count) {
  unsigned answers = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    // An ESC restarts the match from any state.
    if (c == '\x1b') {
      s.state = 1;
    } else if (s.state == 1) {
      s.state = c == '[' ? 2 : 0;
    } else if (s.state == 2) {
      s.state = c == '?' ? 3 : 0;
    } else if (s.state == 3) {
      if (c == 'c') ++answers;
      if (!((c >= '0' && c <= '9') || c == ';')) s.state = 0;
    }
  }
  return answers;
}
