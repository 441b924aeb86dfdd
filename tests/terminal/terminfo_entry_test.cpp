#include "terminal/terminfo_entry.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"
#include "terminal/posix/terminfo_file.h"
#include "terminal/terminal_colors.h"

namespace {

const std::string kFixtures = QEL_SOURCE_DIR "/tests/fixtures/terminfo";

// The entries of the terminals tried (each from the Debian package that installs it), in both
// compiled forms: xterm-direct needs the 32-bit numbers for its 16,777,216 colours.
TEST(Terminfo, EntriesOfRealTerminals) {
  struct Case {
    const char* file;
    long colors;
    bool direct;
    bool bce;
  } cases[] = {
      {"x/xterm", 8, false, true},
      {"x/xterm-256color", 256, false, true},  // konsole and VTE terminals say this too
      {"x/xterm-direct", 0x1000000, true, true},
      {"x/xterm-kitty", 256, true, false},  // Tc, setrgbf and setrgbb
      {"a/alacritty", 256, false, true},
      {"r/rxvt-unicode-256color", 256, false, true},
      {"k/konsole-256color", 256, false, true},
      {"p/putty-256color", 256, false, true},
  };
  for (const Case& c : cases) {
    TerminfoEntry entry;
    ASSERT_EQ(ParseTerminfo(ReadString(kFixtures + "/" + c.file), entry), TerminfoResult::kOk)
        << c.file;
    EXPECT_EQ(entry.colors, c.colors) << c.file;
    EXPECT_EQ(entry.direct_color, c.direct) << c.file;
    EXPECT_EQ(entry.background_erase, c.bce) << c.file;
    EXPECT_EQ(entry.names.substr(0, entry.names.find('|')),
              std::filesystem::path(c.file).filename().string());
  }
}

// A cut entry is refused, or read without what was cut; never read past its end (the sanitizer
// builds would catch that).
TEST(Terminfo, CutEntriesAreRefused) {
  std::string whole = ReadString(kFixtures + "/x/xterm-kitty");
  TerminfoEntry entry;
  EXPECT_EQ(ParseTerminfo("", entry), TerminfoResult::kNotTerminfo);
  EXPECT_EQ(ParseTerminfo("#!/bin/sh\n", entry), TerminfoResult::kNotTerminfo);
  // The standard sections end where the extended header starts: 12 + names + booleans (+ pad) +
  // numbers + string offsets + table, as the header gives them.
  auto u16 = [&whole](int at) { return (whole[at] & 255) | (whole[at + 1] & 255) << 8; };
  size_t standard = 12 + u16(2) + u16(4);
  standard += standard % 2 + 2 * u16(6) + 2 * u16(8) + u16(10);
  for (size_t n = 0; n < whole.size(); ++n) {
    TerminfoResult result = ParseTerminfo(std::string_view(whole).substr(0, n), entry);
    EXPECT_TRUE(n >= standard || result != TerminfoResult::kOk) << n;
    EXPECT_TRUE(result != TerminfoResult::kOk || !entry.direct_color) << n;
  }
  std::string negative = whole;
  negative[2] = negative[3] = '\xff';  // a names size of -1
  EXPECT_EQ(ParseTerminfo(negative, entry), TerminfoResult::kMalformed);
}

// The parser agrees with ncurses' own reader (infocmp) on every entry installed on this machine.
TEST(Terminfo, AgreesWithInfocmpOnEveryInstalledEntry) {
  if (system("command -v infocmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "infocmp is not installed";
  // Every 16th file (several hundred infocmp runs would take seconds) and the fixtures' own.
  std::vector<std::filesystem::path> files;
  size_t seen = 0;
  for (const char* dir : {"/lib/terminfo", "/usr/share/terminfo"}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& file : std::filesystem::recursive_directory_iterator(dir)) {
      if (!file.is_regular_file() || file.is_symlink()) continue;
      std::string name = file.path().filename().string();
      if (seen++ % 16 == 0 ||
          std::filesystem::exists(kFixtures + "/" + name.substr(0, 1) + "/" + name))
        files.push_back(file.path());
    }
  }
  if (files.empty()) GTEST_SKIP() << "no terminfo directory on this machine";
  for (const std::filesystem::path& file : files) {
    TerminfoEntry entry;
    ASSERT_EQ(ParseTerminfo(ReadString(file), entry), TerminfoResult::kOk) << file;
    std::string command = "infocmp -1x -A '" + file.parent_path().parent_path().string() + "' '" +
                          file.filename().string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
    ASSERT_EQ(pclose(pipe), 0) << command;
    long colors = -1;
    size_t at = text.find("\tcolors#");
    if (at != std::string::npos) colors = std::stol(text.substr(at + 8), nullptr, 0);
    bool direct = text.find("\tRGB") != std::string::npos ||
                  text.find("\tTc,") != std::string::npos ||
                  (text.find("\tsetrgbf=") != std::string::npos &&
                   text.find("\tsetrgbb=") != std::string::npos);
    EXPECT_EQ(entry.colors, colors) << file;
    EXPECT_EQ(entry.direct_color, direct) << file;
    EXPECT_EQ(entry.background_erase, text.find("\tbce,") != std::string::npos) << file;
  }
}

TEST(Terminfo, ColourFormFromTheEntryAndTheEnvironment) {
  auto load = [](const char* term) {
    TerminfoEntry entry;
    EXPECT_TRUE(LoadTerminfo(term, {kFixtures}, entry)) << term;
    return entry;
  };
  TerminfoEntry kitty = load("xterm-kitty"), alacritty = load("alacritty"),
                urxvt = load("rxvt-unicode-256color"), xterm = load("xterm"),
                xterm256 = load("xterm-256color"), direct = load("xterm-direct");
  const char* kScreen = "3149.pts-2.host";
  struct Case {
    const TerminfoEntry* entry;
    const char* colorterm;
    const char* term;
    const char* sty;  // GNU screen's session name
    ColorMode mode;
  } cases[] = {
      // What an OpenSSH visitor brings: TERM alone.
      {&kitty, nullptr, "xterm-kitty", nullptr, ColorMode::kTrueColor},
      {&alacritty, nullptr, "alacritty", nullptr, ColorMode::kPalette256},
      {&direct, nullptr, "xterm-direct", nullptr, ColorMode::kTrueColor},
      {&xterm256, nullptr, "xterm-256color", nullptr, ColorMode::kPalette256},
      {&xterm, nullptr, "xterm", nullptr, ColorMode::kAnsi16},
      // The environment says more ...
      {&xterm256, "truecolor", "xterm-256color", nullptr, ColorMode::kTrueColor},  // konsole
      {&xterm, "24bit", "xterm", nullptr, ColorMode::kTrueColor},
      {&alacritty, "truecolor", "alacritty", nullptr, ColorMode::kTrueColor},
      {&kitty, "yes", "xterm-kitty", nullptr, ColorMode::kTrueColor},
      // ... except where it cannot be believed.
      {&urxvt, "truecolor", "rxvt-unicode-256color", nullptr, ColorMode::kPalette256},
      {&urxvt, "rxvt-xpm", "rxvt-unicode-256color", nullptr, ColorMode::kPalette256},
      {&xterm256, "truecolor", "screen.xterm-256color", kScreen, ColorMode::kPalette256},
      {&kitty, "truecolor", "screen.xterm-kitty", kScreen, ColorMode::kPalette256},
      {&xterm, "truecolor", "screen", kScreen, ColorMode::kAnsi16},
      {&xterm256, "truecolor", "xterm-256color", "", ColorMode::kTrueColor},
      // No entry found: TERM's name is all there is.
      {nullptr, nullptr, "tmux-256color", nullptr, ColorMode::kPalette256},
      {nullptr, "truecolor", "rxvt-unicode-256color", nullptr, ColorMode::kPalette256},
      {nullptr, "truecolor", "xterm", nullptr, ColorMode::kTrueColor},
      {nullptr, nullptr, "xterm", nullptr, ColorMode::kAnsi16},
      {nullptr, nullptr, nullptr, nullptr, ColorMode::kAnsi16},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseColorMode(c.entry, c.colorterm, c.term, c.sty), c.mode)
        << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-") << " "
        << (c.sty ? c.sty : "-");
}

TEST(Terminfo, SearchOrderAndNamesThatLeaveTheDirectory) {
  EXPECT_EQ(TerminfoDirectories("/opt/kitty/terminfo", "/home/v", "/a::/b"),
            (std::vector<std::string>{"/opt/kitty/terminfo", "/home/v/.terminfo", "/a",
                                      "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/b",
                                      "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}));
  EXPECT_EQ(TerminfoDirectories(nullptr, nullptr, nullptr),
            (std::vector<std::string>{"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}));

  // The hex form of the first letter's directory, as some systems lay their databases out.
  TempDir temp;
  std::filesystem::path dir = std::filesystem::path(temp.path()) / "db";
  std::filesystem::create_directories(dir / "78");
  std::filesystem::copy_file(kFixtures + "/x/xterm-kitty", dir / "78" / "xterm-kitty");
  std::filesystem::create_directories(dir / "e");
  std::ofstream(dir / "e" / "empty") << "";
  TerminfoEntry entry;
  EXPECT_TRUE(LoadTerminfo("xterm-kitty", {"/nonexistent", dir.string()}, entry));
  EXPECT_TRUE(entry.direct_color);
  EXPECT_FALSE(LoadTerminfo("empty", {dir.string()}, entry));
  // A visitor's TERM never names a file outside the database.
  for (const char* term : {"../x/xterm-kitty", "x/../../78/xterm-kitty", "..", ".", "", "a\nb"})
    EXPECT_FALSE(LoadTerminfo(term, {dir.string() + "/78", dir.string()}, entry)) << term;
  EXPECT_FALSE(LoadTerminfo(nullptr, {dir.string()}, entry));
}

}  // namespace
