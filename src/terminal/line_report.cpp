#include "terminal/line_report.h"

#include <cstdint>

#include "dos/run_error.h"

namespace {

struct ErrorWords {
  uint16_t code;
  const char* words;
};

// The run-time errors qel's file operations end with, each in the words a visitor can act on.
constexpr ErrorWords kErrorWords[] = {
    {kErrorFileNotFound,
     "A file was not found: qel.exe must be started from its own directory, under that name."},
    {kErrorPathNotFound, "A file's path was not found: start qel.exe from its own directory."},
    {kErrorTooManyOpenFiles, "Too many files are open: end other programs and start qel again."},
    {kErrorAccessDenied,
     "Access was denied: the directory, qel.exe or something standing under one of qel's file "
     "names cannot be written. Run qel from a directory of your own."},
    {kErrorDiskRead,
     "The screens inside qel.exe are damaged or missing: fetch or build qel.exe again."},
    {kErrorDiskWrite,
     "A file could not be written: the disk is full or a file size limit was reached."},
    {kErrorDeviceBase + 0,
     "The disk is read-only: copy qel.exe to a writable directory and start it there."},
    {kErrorDeviceBase + 2, "The disk is not ready: check it and start qel again."},
    {kErrorDeviceBase + 10, "Writing to the disk failed: check the disk."},
    {kErrorDeviceBase + 11, "Reading from the disk failed: check the disk."},
    {kErrorDeviceBase + 12, "The disk failed: check it."},
    {kErrorOutOfMemory, "The program ran out of memory: free some memory and start qel again."},
};

constexpr char kRunErrorStart[] = "Runtime error ";

}  // namespace

std::string LineReport(int exit_code, const std::string& report) {
  std::string text;
  for (char c : report)
    if (c != '\r' && !(text.empty() && c == '\n')) text += c;
  if (text.rfind(kRunErrorStart, 0) != 0) return text;
  for (const ErrorWords& entry : kErrorWords)
    if (entry.code == exit_code) return text + entry.words + "\n";
  return text;
}
