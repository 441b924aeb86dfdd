#include "dos/run_error.h"

#include <cerrno>
#include <cstdio>

#include "platform/console_device.h"
#include "vga/vga.h"

std::string RunErrorReport(uint16_t code, CodeLocation where) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n", code % 1000u,
                where.segment, where.offset);
  return text;
}

// The report goes where the cursor stands, as console output does, but on a line of its own: a
// line end first when the cursor is not in column 1, so it never lands inside a picture's row.
void RunError(uint16_t code, CodeLocation where) {
  std::string report = RunErrorReport(code, where);
  if (Video().cursor_column != 1) report.insert(0, "\r\n");
  ExitProgram(code, report);
}

// errno to DOS file error codes. DOS reports a failure of the disk itself as a critical error,
// 150 + its device error number: 0 write-protected, 2 drive not ready, 10 write fault, 11 read
// fault, 12 general failure.
uint16_t DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorDiskWrite;
    case EROFS:
      return kErrorDeviceBase + 0;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kErrorDeviceBase + 2;
    case EIO:
      return kErrorDeviceBase + (writing ? 10 : 11);
    default:
      return kErrorDeviceBase + 12;
  }
}
