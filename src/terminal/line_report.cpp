/*
 * Turns the report of an ended run into the text shown for it, either as LF-ended lines or as
 * UTF-8 that keeps its CR LF line ends. Both forms finish with the advice looked up by
 * RunErrorWords: LineReport appends it as it is, ScreenReport takes it through RunErrorLines,
 * which changes its line ends. An empty lookup adds nothing, and no state is kept between calls.
 */
#include "terminal/line_report.h"

#include <cstdint>

#include "dos/run_error.h"
#include "vga/cp437.h"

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

// The exit code alone does not decide: a run ending with a listed code whose report is "^C" gets
// no words.
std::string RunErrorWords(int exit_code, const std::string& report) {
  size_t start = report.find_first_not_of("\r\n");
  // An empty report, or one of line ends only, gives npos and must be caught first, since compare
  // throws on a start past the end. The - 1 leaves out the terminating NUL, so 14 characters are
  // compared.
  if (start == std::string::npos ||
      report.compare(start, sizeof kRunErrorStart - 1, kRunErrorStart) != 0)
    return "";
  for (const ErrorWords& entry : kErrorWords)
    if (entry.code == exit_code) return std::string(entry.words) + "\n";
  return "";
}

std::string LineReport(int exit_code, const std::string& report) {
  std::string text;
  // `text` stays empty until a character is kept, so only leading LFs are dropped: "\r\n^C\r\n"
  // becomes "^C\n".
  for (char c : report)
    if (c != '\r' && !(text.empty() && c == '\n')) text += c;
  return text + RunErrorWords(exit_code, report);
}

std::string RunErrorLines(int exit_code, const std::string& report) {
  std::string text;
  for (char c : RunErrorWords(exit_code, report)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

std::string ScreenReport(int exit_code, const std::string& report) {
  std::string text;
  // Unsigned, so that codes from 128 up do not turn negative where char is signed.
  for (unsigned char c : report) {
    if (c == 13 || c == 10)
      text += static_cast<char>(c);
    else
      text += Cp437Utf8(c);
  }
  // The lookup gets the untouched report; its words are ASCII and need no conversion.
  return text + RunErrorLines(exit_code, report);
}
