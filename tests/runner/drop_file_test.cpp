/*
 * Checks ParseDropFile by feeding it whole drop files as text and comparing the DropFile it fills
 * or the error it sets. Two helpers give a valid DOOR32.SYS and a valid DOOR.SYS as lists of
 * lines. A test changes single lines or the length, joins the list into text and parses it under a
 * chosen file name. Nothing is read from disk, so the name serves only to tell the form.
 */
#include "runner/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The line end follows the last line too, and an empty list gives an empty text.
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

std::vector<std::string> Door32Lines() {
  return {"2", "7", "115200", "Test Board 1.0", "12", "Ada Applicant", "Ada", "20", "45", "1", "3"};
}

// DOOR.SYS in its 52-line form: the fields the door reads, the others as boards write them.
std::vector<std::string> DoorSysLines() {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM0:";
  lines[3] = "2";
  lines[9] = "Bob Board";
  lines[18] = "30";
  lines[19] = "GR";
  lines[35] = "Bobby";
  return lines;
}

TEST(DropFile, TheFieldsADoorNeedsAreRead) {
  struct Case {
    const char* what;
    const char* name;
    std::string text;
    bool door32;
    DropComm comm;
    // Compared only where door32 is true; the -1 in the DOOR.SYS rows is a filler.
    int handle;
    const char* user;
    const char* alias;
    int minutes;
    bool ansi;
    const char* node;
  };
  std::vector<std::string> ascii = Door32Lines(), local = Door32Lines(), short_sys = DoorSysLines();
  ascii[9] = "0";
  local[0] = "0";
  // Cuts off index 35, the alias, so the parser must accept the file and leave the alias empty.
  short_sys.resize(31);
  std::vector<std::string> no_graphics = DoorSysLines();
  no_graphics[19] = "NG";
  const Case cases[] = {
      {"DOOR32.SYS over telnet", "/n/DOOR32.SYS", Join(Door32Lines()), true, DropComm::kTelnet, 7,
       "Ada Applicant", "Ada", 45, true, "3"},
      {"LF line ends, lower-case name", "door32.sys", Join(Door32Lines(), "\n"), true,
       DropComm::kTelnet, 7, "Ada Applicant", "Ada", 45, true, "3"},
      {"ASCII emulation", "DOOR32.SYS", Join(ascii), true, DropComm::kTelnet, 7, "Ada Applicant",
       "Ada", 45, false, "3"},
      {"local", "DOOR32.SYS", Join(local), true, DropComm::kLocal, 7, "Ada Applicant", "Ada", 45,
       true, "3"},
      {"DOOR.SYS, 52 lines", "DOOR.SYS", Join(DoorSysLines()), false, DropComm::kLocal, -1,
       "Bob Board", "Bobby", 30, true, "2"},
      {"DOOR.SYS, 31 lines: no alias", "DOOR.SYS", Join(short_sys), false, DropComm::kLocal, -1,
       "Bob Board", "", 30, true, "2"},
      {"DOOR.SYS, no graphics", "DOOR.SYS", Join(no_graphics), false, DropComm::kLocal, -1,
       "Bob Board", "Bobby", 30, false, "2"},
      {"another name, told by its first line", "drop.txt", Join(Door32Lines()), true,
       DropComm::kTelnet, 7, "Ada Applicant", "Ada", 45, true, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DropFile drop;
    std::string error;
    // A failed parse ends the whole test here, so the later rows do not run.
    ASSERT_TRUE(ParseDropFile(c.name, c.text, drop, error)) << error;
    EXPECT_EQ(drop.door32, c.door32);
    EXPECT_EQ(drop.comm, c.comm);
    if (c.door32) {
      EXPECT_EQ(drop.handle, c.handle);
    }
    EXPECT_EQ(drop.user, c.user);
    EXPECT_EQ(drop.alias, c.alias);
    EXPECT_EQ(drop.minutes_left, c.minutes);
    EXPECT_EQ(drop.ansi, c.ansi);
    EXPECT_EQ(drop.node, c.node);
  }
}

TEST(DropFile, AMalformedFileNamesItsLine) {
  // Takes the line number as the error messages count it, from 1, so 9 replaces index 8. Each call
  // starts from a fresh valid list, which leaves one bad line per case.
  auto door32_with = [](size_t line, const std::string& value) {
    std::vector<std::string> lines = Door32Lines();
    lines[line - 1] = value;
    return Join(lines);
  };
  std::vector<std::string> no_node = DoorSysLines();
  no_node[3] = "one";
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"DOOR32.SYS", "", "line 1: missing (DOOR32.SYS has 11 lines)"},
      {"DOOR32.SYS", door32_with(1, "3"), "line 1: no comm type 0, 1 or 2"},
      {"DOOR32.SYS", door32_with(2, "-1"), "line 2: no comm or socket handle"},
      {"DOOR32.SYS", door32_with(9, "lots"), "line 9: no minutes left"},
      {"DOOR32.SYS", door32_with(9, "99999999"), "line 9: no minutes left"},
      {"DOOR32.SYS", door32_with(10, "5"), "line 10: no emulation 0-4"},
      {"DOOR32.SYS", door32_with(11, ""), "line 11: no node number"},
      {"DOOR.SYS", Join({"COM0:"}), "line 2: missing (DOOR.SYS has 31 or 52 lines)"},
      {"DOOR.SYS", Join(no_node), "line 4: no node number"},
      {"DOOR.SYS", "2\r\n" + Join(std::vector<std::string>(40, "x")),
       "line 1: no COM port (COM0: for local)"},
  };
  for (const Case& c : cases) {
    DropFile drop;
    std::string error;
    EXPECT_FALSE(ParseDropFile(c.name, c.text, drop, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// Names come from the board's users: control bytes are dropped and the length is bounded.
TEST(DropFile, NamesKeepPrintableBytesOnly) {
  std::vector<std::string> lines = Door32Lines();
  // Index 6 is the alias. Without the escape and bell bytes "Ev[2Jil" remains, 7 characters, so
  // the eighth is the first x; the 507 left in all are cut to 80.
  lines[6] = "Ev\x1b[2Jil\x07" + std::string(500, 'x');
  DropFile drop;
  std::string error;
  ASSERT_TRUE(ParseDropFile("DOOR32.SYS", Join(lines), drop, error)) << error;
  EXPECT_EQ(drop.alias.substr(0, 8), "Ev[2Jilx");
  EXPECT_EQ(drop.alias.size(), 80u);
}

}  // namespace
