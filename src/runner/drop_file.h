// A board's drop file: what a BBS tells the door it starts about its visitor. DOOR32.SYS, 11
// lines: comm type (0 local, 1 serial, 2 telnet), the comm or socket handle, the rate, the
// board's name, the user's record number, real name and handle, security level, minutes left,
// emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics) and node. DOOR.SYS, 31 or 52
// lines: among them the port ("COM0:" local, line 1), node (4), the user's name (10), minutes
// left (19), graphics (20: GR, NG, RIP, 7E) and, in the 52-line form, the alias (36). Lines end in
// CR LF (or LF alone); later lines a board adds are passed over.
#pragma once

#include <string>
#include <string_view>

enum class DropComm { kLocal, kSerial, kTelnet };

struct DropFile {
  bool door32 = false;  // DOOR32.SYS; else DOOR.SYS, always on standard input
  DropComm comm = DropComm::kLocal;
  int handle = -1;       // kTelnet: the connection's descriptor, inherited from the board
  std::string user;      // the real name
  std::string alias;     // the handle, "" where the file has none
  int minutes_left = 0;  // the visitor's time on the board
  bool ansi = true;      // the visitor's terminal takes ANSI colours
  std::string node;
};

// Reads `text` as the drop file named `name` (DOOR32.SYS or DOOR.SYS by its name, without case;
// another name by its first line). False with a one-line `error` naming the line for a file that
// is not one.
bool ParseDropFile(std::string_view name, std::string_view text, DropFile& drop,
                   std::string& error);
