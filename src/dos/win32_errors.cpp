// Win32 error codes to DOS error codes. The Win32 codes up to 18 are DOS's own, with the same
// meaning, and come through as they are; the numbers below are GetLastError values, kept here so
// that the table builds and is tested on every system.
#include "dos/run_error.h"

namespace {

struct ErrorMapping {
  uint32_t win32;
  uint16_t dos;
};

constexpr uint32_t kLastDosCode = 18;  // ERROR_NO_MORE_FILES

// A failure of the disk itself is a DOS critical error, 150 + its device error number.
constexpr ErrorMapping kMappings[] = {
    {19, kErrorDeviceBase + 0},   // ERROR_WRITE_PROTECT
    {20, kErrorDeviceBase + 1},   // ERROR_BAD_UNIT
    {21, kErrorDeviceBase + 2},   // ERROR_NOT_READY
    {23, kErrorDeviceBase + 4},   // ERROR_CRC
    {25, kErrorDeviceBase + 6},   // ERROR_SEEK
    {27, kErrorDeviceBase + 8},   // ERROR_SECTOR_NOT_FOUND
    {29, kErrorDeviceBase + 10},  // ERROR_WRITE_FAULT
    {30, kErrorDeviceBase + 11},  // ERROR_READ_FAULT
    {31, kErrorDeviceBase + 12},  // ERROR_GEN_FAILURE
    {32, kErrorAccessDenied},     // ERROR_SHARING_VIOLATION: DOS's open returns 5 for it
    {33, kErrorAccessDenied},     // ERROR_LOCK_VIOLATION
    {39, kErrorDiskWrite},        // ERROR_HANDLE_DISK_FULL
    {112, kErrorDiskWrite},       // ERROR_DISK_FULL
    {1295, kErrorDiskWrite},      // ERROR_DISK_QUOTA_EXCEEDED
    {80, kErrorAccessDenied},     // ERROR_FILE_EXISTS: an exclusive create met an entry
    {183, kErrorAccessDenied},    // ERROR_ALREADY_EXISTS
    {1920, kErrorAccessDenied},   // ERROR_CANT_ACCESS_FILE
    {53, kErrorPathNotFound},     // ERROR_BAD_NETPATH
    {67, kErrorPathNotFound},     // ERROR_BAD_NET_NAME
    {123, kErrorPathNotFound},    // ERROR_INVALID_NAME
    {161, kErrorPathNotFound},    // ERROR_BAD_PATHNAME
    {206, kErrorPathNotFound},    // ERROR_FILENAME_EXCED_RANGE
    {267, kErrorPathNotFound},    // ERROR_DIRECTORY
    {1921, kErrorPathNotFound},   // ERROR_CANT_RESOLVE_FILENAME: a loop of links
    {1450, kErrorOutOfMemory},    // ERROR_NO_SYSTEM_RESOURCES
};

}  // namespace

uint16_t DosErrorFromWin32(uint32_t error) {
  if (error >= 1 && error <= kLastDosCode) return static_cast<uint16_t>(error);
  for (const ErrorMapping& m : kMappings)
    if (m.win32 == error) return m.dos;
  return kErrorDeviceBase + 12;  // general failure
}
