// When a pause ends. Pauses are chained: a fade is 75 pauses of 25 ms with drawing between them,
// and the drawing time must not add up over the fade.
#pragma once

#include <cstdint>

// The deadline of a pause of `length_us` that starts at `now_us` on the monotonic clock. A pause
// that starts less than its own length after the previous pause's deadline is scheduled from that
// deadline, so it makes up the time spent since; one that starts later (the program waited for a
// key, or fell far behind) is scheduled from now.
int64_t PauseDeadline(int64_t previous_deadline_us, int64_t now_us, int64_t length_us);
