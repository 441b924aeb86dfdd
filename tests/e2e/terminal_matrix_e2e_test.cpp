// The real program under the terminal kinds a visitor may have: 24-bit, 256 and 16 colours chosen
// from the terminal's terminfo entry and COLORTERM, inside tmux and inside GNU screen, larger than
// 80x25, shrunk below it, and a dumb terminal. Each kind must get only the colour forms it
// understands, the block and box glyphs, a fade that passes through intermediate colours, a hidden
// cursor on the menu, and a menu that answers its keys.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/tmux_harness.h"

namespace {

using e2e::TmuxRun;

struct TerminalKind {
  const char* name;
  const char* environment;  // what runs ./qel.exe: assignments, then perhaps a multiplexer
  const char* highlight;    // the menu highlight's light grey background, as tmux records it
  const char* initial;      // the light magenta of a menu item's initial
  std::vector<const char*> foreign;  // colour forms this kind must never be sent
  bool in_screen;                    // runs inside GNU screen, whose own exit status is seen
  int columns, rows;
};

void PrintTo(const TerminalKind& kind, std::ostream* os) {
  *os << kind.name;
}

const std::vector<const char*> kNoDirectColour = {"38;2;", "48;2;"};
const std::vector<const char*> kNoExtendedColour = {"38;2;", "48;2;", "38;5;", "48;5;"};

// The SGR parameter `param` is set somewhere in `line` (alone or among others).
bool HasSgr(const std::string& line, const std::string& param) {
  return line.find("[" + param + "m") != std::string::npos ||
         line.find("[" + param + ";") != std::string::npos ||
         line.find(";" + param + "m") != std::string::npos ||
         line.find(";" + param + ";") != std::string::npos;
}

std::string CursorFlag(TmuxRun& run) {
  return run.Tmux({"display-message", "-p", "-t", "0", "#{cursor_flag}"});
}

// The number of code points in a UTF-8 line.
size_t Columns(const std::string& line) {
  size_t n = 0;
  for (unsigned char c : line)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A GNU screen configuration for one run. Screen detaches by default when its terminal goes, which
// would leave its session and qel running after the tmux server is killed; "autodetach off" ends
// them with it.
class ScreenConfig {
 public:
  ScreenConfig() : path_(dir_.path() + "/screenrc") {
    std::ofstream out(path_);
    out << "autodetach off\nstartup_message off\n";
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path_);
  }
  const std::string& path() const { return path_; }

 private:
  e2e::ProgramDirectory dir_;
  std::string path_;
};

class TerminalMatrix : public testing::TestWithParam<TerminalKind> {};

TEST_P(TerminalMatrix, ColoursGlyphsFadeCursorAndKeys) {
  const TerminalKind& kind = GetParam();
  std::string environment = kind.environment;
  std::unique_ptr<ScreenConfig> screen_config;
  if (kind.in_screen) {
    if (system("command -v screen >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "GNU screen is not installed";
    screen_config = std::make_unique<ScreenConfig>();
    environment += " -c " + screen_config->path();
  }
  TmuxRun run(environment, kind.columns, kind.rows);
  ASSERT_TRUE(run.WaitForText("\u2554\u2550\u2550")) << "the title's frame";
  EXPECT_NE(run.Row(1).find("\u2584\u2584\u2584"), std::string::npos) << run.Row(1);

  // From the title to the menu: every screen captured on the way, until the highlight is there.
  run.Keys({"Enter"});
  std::set<std::string> looks;
  bool highlighted = run.WaitUntil([&] {
    std::vector<std::string> screen = run.Screen(true);
    looks.insert(screen[1]);
    for (const std::string& line : screen)
      for (const char* form : kind.foreign)
        if (line.find(form) != std::string::npos) ADD_FAILURE() << form << " in " << line;
    return HasSgr(screen[17], kind.highlight);
  });
  ASSERT_TRUE(highlighted) << run.Row(18, true);
  EXPECT_GE(looks.size(), 3u) << "the frame's row in full, dimmed and black colours";
  EXPECT_TRUE(HasSgr(run.Row(18, true), kind.initial)) << run.Row(18, true);
  // The screen at the top left, nothing beside or below it on a larger terminal.
  std::string item = run.Row(18);
  size_t at = item.find("How to contact with us");
  ASSERT_NE(at, std::string::npos) << item;
  EXPECT_EQ(Columns(item.substr(0, at)), 27u) << item;
  for (const std::string& line : run.Screen()) EXPECT_LE(Columns(line), 80u) << line;
  if (kind.rows > 25) {  // rows 26 and on, empty
    EXPECT_EQ(run.Tmux({"capture-pane", "-p", "-t", "0", "-S", "25"}),
              std::string(static_cast<size_t>(kind.rows - 25), '\n'));
  }
  EXPECT_EQ(CursorFlag(run), "0\n");

  run.Keys({"Down"});
  ASSERT_TRUE(run.WaitUntil([&] { return HasSgr(run.Row(19, true), kind.highlight); }));
  EXPECT_FALSE(HasSgr(run.Row(18, true), kind.highlight));
  run.Keys({"Escape"});
  int status = run.ExitStatus(20);
  if (kind.in_screen) {
    EXPECT_NE(status, -1) << "screen ends with the program";
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_NE(run.Row(22).find("Coded by"), std::string::npos) << run.Row(22);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TerminalMatrix,
    testing::Values(
        TerminalKind{"TrueColor",
                     "TERM=xterm-256color COLORTERM=truecolor",
                     "48;2;170;170;170",
                     "38;2;255;85;255",
                     {},
                     false,
                     80,
                     25},
        TerminalKind{"Palette256", "TERM=xterm-256color COLORTERM=", "48;5;248", "38;5;207",
                     kNoDirectColour, false, 80, 25},
        TerminalKind{"Xterm16", "TERM=xterm COLORTERM=", "47", "95", kNoExtendedColour, false, 80,
                     25},
        TerminalKind{"LinuxConsole16", "TERM=linux COLORTERM=", "47", "95", kNoExtendedColour,
                     false, 80, 25},
        TerminalKind{"TermUnset16", "-u TERM COLORTERM=", "47", "95", kNoExtendedColour, false, 80,
                     25},
        // NO_COLOR is not honoured: every screen is a colour picture and the highlight a colour.
        TerminalKind{"NoColorIgnored", "NO_COLOR=1 TERM=xterm-256color COLORTERM=", "48;5;248",
                     "38;5;207", kNoDirectColour, false, 80, 25},
        TerminalKind{"Larger120x40", "TERM=xterm-256color COLORTERM=", "48;5;248", "38;5;207",
                     kNoDirectColour, false, 120, 40},
        // The colour form from the terminal's own terminfo entry (the real terminals' entries),
        // as an OpenSSH visitor brings it: TERM alone, no COLORTERM.
        TerminalKind{"KittyEntry",
                     "TERMINFO=" QEL_SOURCE_DIR
                     "/tests/fixtures/terminfo TERM=xterm-kitty COLORTERM=",
                     "48;2;170;170;170",
                     "38;2;255;85;255",
                     {},
                     false,
                     80,
                     25},
        TerminalKind{"AlacrittyEntry",
                     "TERMINFO=" QEL_SOURCE_DIR
                     "/tests/fixtures/terminfo TERM=alacritty COLORTERM=",
                     "48;5;248", "38;5;207", kNoDirectColour, false, 80, 25},
        // rxvt-unicode approximates 24-bit colours from a few slots: 256 colours, whatever
        // COLORTERM says.
        TerminalKind{"RxvtUnicode256",
                     "TERMINFO=" QEL_SOURCE_DIR
                     "/tests/fixtures/terminfo TERM=rxvt-unicode-256color COLORTERM=truecolor",
                     "48;5;248", "38;5;207", kNoDirectColour, false, 80, 25},
        // GNU screen sets TERM to screen.<outer TERM> and passes COLORTERM on.
        TerminalKind{"Screen256", "TERM=xterm-256color COLORTERM=truecolor screen -q", "48;5;248",
                     "38;5;207", kNoDirectColour, true, 80, 25},
        TerminalKind{"Screen16", "TERM=xterm COLORTERM=truecolor screen -q", "47", "95",
                     kNoExtendedColour, true, 80, 25}),
    [](const testing::TestParamInfo<TerminalKind>& info) { return std::string(info.param.name); });

// A dumb terminal would print the escape sequences as text: it gets the line mode instead, and
// the terminal's modes back at the end.
TEST(TerminalMatrixEdge, DumbTerminalGetsTheLineMode) {
  TmuxRun run("TERM=dumb COLORTERM=");
  ASSERT_TRUE(run.WaitForText("Press Enter to go on.")) << run.Row(1);
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitForText("4. Affil boards"));
  run.Keys({"q", "Enter"});
  ASSERT_EQ(run.ExitStatus(), 0);
  EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
}

// Shrunk below 80x25 while the menu shows: the notice in place of the screen; grown back: the
// menu again, with the item that was highlighted, and keys typed meanwhile acted on.
TEST(TerminalMatrixEdge, ShrunkAndGrownBackDuringTheMenu) {
  TmuxRun run("TERM=xterm-256color COLORTERM=");
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitUntil([&] { return HasSgr(run.Row(18, true), "48;5;248"); }));
  run.Tmux({"resize-window", "-t", "0", "-x", "60", "-y", "20"});
  ASSERT_TRUE(run.WaitForText("qel needs a terminal of 80x25 or more"));
  EXPECT_EQ(run.Row(10).find("How to"), std::string::npos);
  run.Keys({"Down"});
  run.Tmux({"resize-window", "-t", "0", "-x", "80", "-y", "25"});
  ASSERT_TRUE(run.WaitUntil([&] { return HasSgr(run.Row(19, true), "48;5;248"); }));
  EXPECT_FALSE(run.WaitForText("qel needs", 0));
  EXPECT_NE(run.Row(16).find("[ main menu ]"), std::string::npos) << run.Row(16);
}

}  // namespace
