#include "dos/fresh_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int CheckReplaceable(const char* name) {
  struct stat st;
  if (::lstat(name, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // Overwriting needs write access to the file itself, not only to the directory.
  if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

int OpenFresh(const char* name, int access) {
  if (::unlink(name) != 0 && errno != ENOENT) return -1;
  int fd;
  do {
    fd = ::open(name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenReplacing(const char* name, int access) {
  if (int refused = CheckReplaceable(name)) {
    errno = refused;
    return -1;
  }
  return OpenFresh(name, access);
}
