#include "dos/run_error.h"

#include <cstdio>

#include "dos/temp_files.h"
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
  RemoveTempFilesForAnError();
  std::string report = RunErrorReport(code, where);
  if (Video().cursor_column != 1) report.insert(0, "\r\n");
  ExitProgram(code, report);
}
