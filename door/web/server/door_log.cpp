#include "door_log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

// True when `to` is the journal's stream of this service (JOURNAL_STREAM names its device and
// inode): there a "<N>" before the line gives its syslog priority.
bool IsJournal(FILE* to) {
  const char* named = getenv("JOURNAL_STREAM");
  struct stat st;
  unsigned long long device = 0, inode = 0;
  if (!named || sscanf(named, "%llu:%llu", &device, &inode) != 2 || fstat(fileno(to), &st) != 0)
    return false;
  return st.st_dev == device && st.st_ino == inode;
}

void WriteLine(FILE* to, const char* format, va_list arguments) {
  if (IsJournal(to)) fputs(to == stderr ? "<3>" : "<6>", to);  // error, info
  fputs("qel-web: ", to);
  vfprintf(to, format, arguments);
  fputc('\n', to);
  fflush(to);
}

}  // namespace

void Log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteLine(stdout, format, arguments);
  va_end(arguments);
}

void LogError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteLine(stderr, format, arguments);
  va_end(arguments);
}
