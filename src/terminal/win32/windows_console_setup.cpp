/*
 * Ties the console's restore to the program's exit, ends the program when a set-up step fails, and
 * converts text between UTF-8 and UTF-16. Both conversions call the Windows function twice, first
 * to measure, then to fill a string of that size.
 */
#include "terminal/win32/windows_console_setup.h"

#include <cstdio>
#include <cstdlib>

#include "platform/windows_api.h"
#include "terminal/win32/windows_console.h"
#include "terminal/win32/windows_console_events.h"
#include "terminal/win32/windows_console_mode.h"

namespace {

void RestoreAtExit() {
  RestoreConsole();
}

}  // namespace

void InstallConsoleHandling() {
  if (!InstallConsoleEvents()) FailConsoleSetUp("installing the console's control handler");
  if (std::atexit(RestoreAtExit) != 0) FailConsoleSetUp("registering the console restore");
}

void FailConsoleSetUp(const char* what) {
  // GetLastError() is read before the restore, whose own console calls could replace the code.
  std::fprintf(stderr, "qel: %s (Windows error %lu)\n", what, GetLastError());
  RestoreConsole();
  std::exit(kExitNoConsole);
}

std::wstring Widen(const std::string& bytes) {
  // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* wide, int count) {
  if (count <= 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, count, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, count, bytes.data(), n, nullptr, nullptr);
  return bytes;
}
