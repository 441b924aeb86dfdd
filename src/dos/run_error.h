// Run-time error reports: how a failed operation ends the program.
#pragma once

#include <cstdint>
#include <string>

// Where a checked operation stands in the program; a report prints it as "SSSS:OOOO". Every
// checked call site has its own (dos/error_sites.h), so a report names the operation.
struct CodeLocation {
  uint16_t segment;
  uint16_t offset;
};

// Run-time error codes that are not taken from errno.
constexpr uint16_t kErrorFileNotFound = 2;
constexpr uint16_t kErrorPathNotFound = 3;
constexpr uint16_t kErrorTooManyOpenFiles = 4;
constexpr uint16_t kErrorAccessDenied = 5;
constexpr uint16_t kErrorDiskRead = 100;   // a read delivered less than a whole record
constexpr uint16_t kErrorDiskWrite = 101;  // a write stored less than asked (disk full)
constexpr uint16_t kErrorOutOfMemory = 203;
constexpr uint16_t kErrorDeviceBase = 150;  // + the device error number

// "Runtime error 100 at 0001:0040." followed by CR LF.
std::string RunErrorReport(uint16_t code, CodeLocation where);

// Ends the program with `code` as exit code after writing the report, on a line of its own. None of
// the program's own exit steps runs; the console device gives the terminal back first, so the
// report can be read even when a fade had left the palette black.
[[noreturn]] void RunError(uint16_t code, CodeLocation where);

// The DOS error code for a failed POSIX call's errno; `writing` tells a failed write from a read
// for the device errors that DOS reports separately. Defined with the POSIX file calls.
uint16_t DosErrorFromErrno(int err, bool writing);

// The DOS error code for a failed Win32 call's error (GetLastError): DOS's own codes (up to 18)
// as they are, the rest brought to the code DOS would have reported.
uint16_t DosErrorFromWin32(uint32_t error);
