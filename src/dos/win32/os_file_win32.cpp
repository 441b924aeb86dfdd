// The file calls on Win32. Names are the program's own ASCII names, taken by the ANSI calls.
// Files are opened sharing reading, writing and deletion with everyone, as DOS files without
// SHARE are: the program's own qel.exe, which the system holds open while it runs, opens for
// reading, and a file another program holds open can still be replaced.
#include "dos/os_file.h"
#include "dos/run_error.h"
#include "platform/windows_api.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kMaxPiece = 1u << 30;  // bytes per ReadFile/WriteFile call

HANDLE Handle(OsFile file) {
  return reinterpret_cast<HANDLE>(file);
}

uint16_t Failed() {
  return DosErrorFromWin32(GetLastError());
}

DWORD DesiredAccess(OsAccess access) {
  switch (access) {
    case OsAccess::kRead:
      return GENERIC_READ;
    case OsAccess::kWrite:
      return GENERIC_WRITE;
    case OsAccess::kReadWrite:
      break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

uint16_t Open(const char* name, OsAccess access, DWORD disposition, OsFile& file) {
  HANDLE h = CreateFileA(name, DesiredAccess(access), kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  file = h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<OsFile>(h);
  return h == INVALID_HANDLE_VALUE ? Failed() : 0;
}

// A file position (offset >= 0) for a synchronous handle: ReadFile and WriteFile start there.
OVERLAPPED At(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

}  // namespace

// CreateFile opens a directory only with backup semantics; without them it fails with error 5,
// as DOS does. A file marked read-only is refused for writing by its mark, whoever asks: the
// system lets some users past it (wine's root).
uint16_t OsOpen(const char* name, OsAccess access, OsFile& file) {
  if (uint16_t code = Open(name, access, OPEN_EXISTING, file)) return code;
  if (access == OsAccess::kRead) return 0;
  bool read_only = false;
  uint16_t code = OsReadOnly(file, read_only);
  if (code == 0 && !read_only) return 0;
  CloseHandle(Handle(file));
  file = kNoFile;
  return code != 0 ? code : kErrorAccessDenied;
}

uint16_t OsCheckReplaceable(const char* name) {
  DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : Failed();
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return 0;  // a link: replaced, not followed
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return kErrorAccessDenied;
  return 0;
}

// DeleteFile removes a link itself, never its target; CREATE_NEW fails on any entry.
uint16_t OsCreateFresh(const char* name, OsAccess access, OsFile& file) {
  file = kNoFile;
  if (!DeleteFileA(name)) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      return DosErrorFromWin32(error);
  }
  return Open(name, access, CREATE_NEW, file);
}

uint16_t OsRead(OsFile file, void* buffer, size_t count, int64_t offset, size_t& got) {
  DWORD n = 0;
  OVERLAPPED at = At(offset);
  DWORD piece = count < kMaxPiece ? static_cast<DWORD>(count) : kMaxPiece;
  got = 0;
  if (!ReadFile(Handle(file), buffer, piece, &n, offset >= 0 ? &at : nullptr)) {
    // Reading at or past the end through a position reports the end as an error.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : Failed();
  }
  got = n;
  return 0;
}

uint16_t OsWrite(OsFile file, const void* bytes, size_t count, int64_t offset) {
  const char* in = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD n = 0;
    OVERLAPPED at = At(offset);
    DWORD piece = count < kMaxPiece ? static_cast<DWORD>(count) : kMaxPiece;
    if (!WriteFile(Handle(file), in, piece, &n, offset >= 0 ? &at : nullptr)) return Failed();
    if (n == 0) return kErrorDiskWrite;
    in += n;
    count -= n;
    if (offset >= 0) offset += n;
  }
  return 0;
}

uint16_t OsSize(OsFile file, int64_t& bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle(file), &size)) return Failed();
  bytes = size.QuadPart;
  return 0;
}

uint16_t OsReadOnly(OsFile file, bool& read_only) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(Handle(file), &info)) return Failed();
  read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return 0;
}

uint16_t OsSync(OsFile file) {
  return FlushFileBuffers(Handle(file)) ? 0 : Failed();
}

uint16_t OsClose(OsFile file) {
  return CloseHandle(Handle(file)) ? 0 : Failed();
}

uint16_t OsDelete(const char* name) {
  return DeleteFileA(name) ? 0 : Failed();
}

uint16_t OsRename(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : Failed();
}
