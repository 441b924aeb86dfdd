#include "shell/command_line.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kVersion[] = "qel " QEL_VERSION " - the ZelvoranthiquE info and application disk\n";

constexpr char kHelp[] =
    "\n"
    "usage: ./qel.exe              run it from the directory that holds it\n"
    "       ./qel.exe --lines      the same in plain lines of text, for screen readers\n"
    "       ./qel.exe --help       this text\n"
    "       ./qel.exe --version    the version\n"
    "\n"
    "Shows the group's title, a menu with three information screens and an application form,\n"
    "and saves a finished application as qel-TAG.app in the current directory (TAG: the first\n"
    "four letters and digits of your handle). It needs a terminal of 80x25 or more, and a\n"
    "writable directory: its screens are unpacked there into qel$$$$$.p$$ while it runs.\n"
    "\n"
    "Keys: Up/Down move, Enter opens, Esc on the menu quits. On the form, type into the\n"
    "highlighted box (each character takes its time to appear; keys typed ahead wait their\n"
    "turn), Backspace deletes, Enter or Down at the last box asks \"Is it correct:\".\n"
    "\n"
    "--lines (and TERM=dumb) says everything as lines of text in reading order, with no colour\n"
    "and no cursor movement: the menu and the part choice as numbered lists, each question on\n"
    "a line of its own, answered by typing a line (the terminal's own line editing works) and\n"
    "Enter. It writes the same application file. With --lines, input and output may also be\n"
    "pipes or files.\n";

constexpr char kUsage[] = "usage: ./qel.exe [--lines | --help | --version]\n";

}  // namespace

bool RunsWithArguments(int argc, const char* const* argv, bool& lines, int& exit_code) {
  lines = argc == 2 && std::strcmp(argv[1], "--lines") == 0;
  if (argc <= 1 || lines) return true;
  if (argc == 2 &&
      (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    bool help = std::strcmp(argv[1], "--help") == 0;
    bool written = std::fputs(kVersion, stdout) >= 0 && (!help || std::fputs(kHelp, stdout) >= 0);
    exit_code = written && std::fflush(stdout) == 0 ? 0 : 1;
    return false;
  }
  std::fputs(kUsage, stderr);
  exit_code = 2;
  return false;
}
