#include "terminal/terminal_pacing.h"

int64_t PauseDeadline(int64_t previous_deadline_us, int64_t now_us, int64_t length_us) {
  bool chained = now_us >= previous_deadline_us && now_us - previous_deadline_us < length_us;
  return (chained ? previous_deadline_us : now_us) + length_us;
}
