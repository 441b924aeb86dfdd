#include "platform/run_error.h"

#include <cerrno>
#include <cstdio>

#include "platform/console_device.h"

std::string RunErrorReport(uint16_t code, CodeLocation where) {
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n", code % 1000u,
                where.segment, where.offset);
  return text;
}

void RunError(uint16_t code, CodeLocation where) {
  ExitProgram(code, RunErrorReport(code, where));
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
