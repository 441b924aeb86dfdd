// The code location of every checked operation, printed in its run-time error report. Segment 1
// is the shell, 2 the archive extraction, 3 the screen file, 4 the application file writer.
#pragma once

#include "dos/run_error.h"

namespace site {

// Screen file (opened at start, read by every screen change, closed at exit).
constexpr CodeLocation kScreenFileOpen{0x0003, 0x0010};
constexpr CodeLocation kScreenFileSeek{0x0003, 0x0020};
constexpr CodeLocation kScreenFileRead{0x0003, 0x0030};
constexpr CodeLocation kScreenFileClose{0x0003, 0x0040};

// Archive extraction at start and the last deletion at exit.
constexpr CodeLocation kExeOpen{0x0002, 0x0010};
constexpr CodeLocation kArchiveCopyCreate{0x0002, 0x0020};
constexpr CodeLocation kExeSize{0x0002, 0x0030};
constexpr CodeLocation kExeSeek{0x0002, 0x0040};
constexpr CodeLocation kExeRead{0x0002, 0x0050};
constexpr CodeLocation kArchiveCopyWrite{0x0002, 0x0060};
constexpr CodeLocation kExeClose{0x0002, 0x0070};
constexpr CodeLocation kArchiveCopyClose{0x0002, 0x0080};
constexpr CodeLocation kArchiveCopyErase{0x0002, 0x0090};
constexpr CodeLocation kScreenFileErase{0x0002, 0x00A0};
constexpr CodeLocation kWorkAreaAlloc{0x0002, 0x00B0};
constexpr CodeLocation kScreenFileWrite{0x0002, 0x00C0};  // decoding could not store a screen
constexpr CodeLocation kArchiveDecode{0x0002, 0x00D0};    // the archive is not the twelve screens

// Application file.
constexpr CodeLocation kAppFileCreate{0x0004, 0x0010};
constexpr CodeLocation kAppFileWrite{0x0004, 0x0020};
constexpr CodeLocation kAppFileClose{0x0004, 0x0030};

}  // namespace site
