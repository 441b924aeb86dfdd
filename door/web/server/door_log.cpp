#include "door_log.h"

#include <stdarg.h>
#include <stdio.h>

namespace {

void WriteLine(FILE* to, const char* format, va_list arguments) {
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
