#include "terminal/terminal_colors.h"

#include <cstdlib>
#include <cstring>

namespace {

// The six component levels of the xterm 256-colour cube (entries 16-231).
constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The standard VGA text colours as the default DAC shows them: 0, 2/3 and 1/3 of full scale
// (170 and 85 of 255), colour 6 brown rather than dark yellow.
constexpr Rgb kVgaColors[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

int Distance(Rgb a, Rgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The index of the cube level nearest to `v`.
int NearestLevel(uint8_t v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  return best;
}

void AppendNumber(std::string& out, unsigned n) {
  out += std::to_string(n);
}

}  // namespace

bool ErasesInBackground(const char* term, const char* tmux, const char* sty) {
  if ((sty && *sty) || !term) return false;
  auto starts = [term](const char* prefix) {
    return std::strncmp(term, prefix, std::strlen(prefix)) == 0;
  };
  if (starts("xterm") || starts("tmux") || std::strcmp(term, "linux") == 0) return true;
  return starts("screen") && tmux && *tmux;
}

ColorMode ChooseColorMode(const TerminfoEntry* entry, const char* colorterm, const char* term,
                          const char* sty) {
  ColorMode described = ColorMode::kAnsi16;
  if (entry && entry->direct_color)
    described = ColorMode::kTrueColor;
  else if (entry ? entry->colors >= 256 : term && std::strstr(term, "256color"))
    described = ColorMode::kPalette256;
  bool in_screen = sty && *sty;
  bool approximates = (entry && entry->names.find("rxvt-unicode") != std::string::npos) ||
                      (term && std::strncmp(term, "rxvt-unicode", 12) == 0);
  if (in_screen || approximates)
    return described == ColorMode::kTrueColor ? ColorMode::kPalette256 : described;
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColorMode::kTrueColor;
  return described;
}

Rgb DacToRgb(const uint8_t* entry) {
  auto scale = [](uint8_t v) { return static_cast<uint8_t>(((v & 63) * 255 + 31) / 63); };
  return Rgb{scale(entry[0]), scale(entry[1]), scale(entry[2])};
}

// The nearest cube colour and the nearest grey of the ramp (8, 18, ... 238) are the only two
// candidates worth comparing; the nearer of them wins.
uint8_t Nearest256(Rgb c) {
  int ri = NearestLevel(c.r), gi = NearestLevel(c.g), bi = NearestLevel(c.b);
  Rgb cube{kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]};
  int average = (c.r + c.g + c.b) / 3;
  int grey_index = average < 8 ? 0 : (average > 238 ? 23 : (average - 8 + 5) / 10);
  uint8_t grey_level = static_cast<uint8_t>(8 + 10 * grey_index);
  Rgb grey{grey_level, grey_level, grey_level};
  if (Distance(c, grey) < Distance(c, cube)) return static_cast<uint8_t>(232 + grey_index);
  return static_cast<uint8_t>(16 + 36 * ri + 6 * gi + bi);
}

uint8_t NearestVga16(Rgb c) {
  uint8_t best = 0;
  for (uint8_t i = 1; i < 16; ++i)
    if (Distance(c, kVgaColors[i]) < Distance(c, kVgaColors[best])) best = i;
  return best;
}

uint32_t ResolveColor(ColorMode mode, Rgb c) {
  switch (mode) {
    case ColorMode::kTrueColor:
      return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    case ColorMode::kPalette256:
      return Nearest256(c);
    case ColorMode::kAnsi16:
      break;
  }
  return NearestVga16(c);
}

// A VGA text colour keeps red, green and blue in bits 2, 1, 0; an ANSI colour number in bits 0,
// 1, 2. Bit 3 (bright) picks the 90s and 100s.
void AppendColorParams(std::string& out, ColorMode mode, uint32_t resolved, bool background) {
  switch (mode) {
    case ColorMode::kTrueColor:
      out += background ? "48;2;" : "38;2;";
      AppendNumber(out, (resolved >> 16) & 255);
      out += ';';
      AppendNumber(out, (resolved >> 8) & 255);
      out += ';';
      AppendNumber(out, resolved & 255);
      return;
    case ColorMode::kPalette256:
      out += background ? "48;5;" : "38;5;";
      AppendNumber(out, resolved & 255);
      return;
    case ColorMode::kAnsi16:
      break;
  }
  unsigned vga = resolved & 15;
  unsigned ansi = ((vga & 1) << 2) | (vga & 2) | ((vga >> 2) & 1);
  unsigned base = (vga & 8) ? (background ? 100 : 90) : (background ? 40 : 30);
  AppendNumber(out, base + ansi);
}
