// A small terminal for tests: it understands exactly the bytes the frame renderer may send (CUP,
// CUF, CR, LF, SGR, ED 2, cursor show/hide, BEL, UTF-8 glyphs) and fails the test on anything
// else, on a control byte outside ESC, CR, LF and BEL, and on a glyph written where the terminal
// would wrap.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vga/vga.h"

struct EmulatedCell {
  std::string glyph = " ";  // UTF-8
  std::string fg, bg;       // the SGR parameters in force when it was written ("" = default)
  bool blink = false;
};

class TerminalEmulator {
 public:
  EmulatedCell cells[kScreenRows][kScreenColumns];
  int column = 1, row = 1;
  bool cursor_visible = true;
  int painted = 0;  // glyphs written
  int bells = 0;

  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        i = Escape(bytes, i);
      } else if (c == '\r') {
        column = 1, pending_wrap_ = false, ++i;
      } else if (c == '\n') {
        ASSERT_LT(row, kScreenRows) << "a line feed on the last row scrolls";
        ++row, ++i;
      } else if (c == 7) {
        ++bells, ++i;
      } else {
        ASSERT_GE(c, 0x20) << "control byte " << int{c} << " at " << i;
        ASSERT_NE(c, 0x7f) << "DEL at " << i;
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        Glyph(bytes.substr(i, length));
        i += length;
      }
    }
  }

 private:
  std::string fg_, bg_;
  bool blink_ = false;
  bool pending_wrap_ = false;

  void Glyph(const std::string& utf8) {
    ASSERT_FALSE(pending_wrap_) << "a glyph after column 80 wraps";
    ASSERT_TRUE(column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows);
    cells[row - 1][column - 1] = EmulatedCell{utf8, fg_, bg_, blink_};
    ++painted;
    if (column == kScreenColumns)
      pending_wrap_ = true;
    else
      ++column;
  }

  size_t Escape(const std::string& b, size_t i) {
    EXPECT_LT(i + 1, b.size());
    EXPECT_EQ(b[i + 1], '[') << "only CSI sequences are sent";
    size_t j = i + 2;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';' || b[j] == '?')) ++j;
    EXPECT_LT(j, b.size()) << "sequence cut off";
    std::string params = b.substr(i + 2, j - i - 2);
    Csi(params, b[j]);
    return j + 1;
  }

  void Csi(const std::string& params, char final_byte) {
    pending_wrap_ = false;
    switch (final_byte) {
      case 'H': {
        size_t semi = params.find(';');
        row = params.empty() ? 1 : std::stoi(params.substr(0, semi));
        column = semi == std::string::npos ? 1 : std::stoi(params.substr(semi + 1));
        return;
      }
      case 'C':
        column += params.empty() ? 1 : std::stoi(params);
        return;
      case 'J':
        EXPECT_EQ(params, "2");
        for (auto& r : cells)
          for (auto& cell : r) cell = EmulatedCell{" ", "", bg_, false};
        return;
      case 'h':
      case 'l':
        EXPECT_EQ(params, "?25");
        cursor_visible = final_byte == 'h';
        return;
      case 'm':
        Sgr(params);
        return;
      default:
        ADD_FAILURE() << "unexpected final byte " << final_byte;
    }
  }

  // Colours are kept as the parameters that set them (38;2;r;g;b, 38;5;n or one ANSI number).
  void Sgr(const std::string& params) {
    std::vector<std::string> p;
    size_t start = 0;
    for (;;) {
      size_t semi = params.find(';', start);
      p.push_back(params.substr(start, semi - start));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    for (size_t k = 0; k < p.size(); ++k) {
      int n = std::stoi(p[k]);
      if (n == 0) {
        fg_.clear(), bg_.clear(), blink_ = false;
      } else if (n == 5 || n == 25) {
        blink_ = n == 5;
      } else if (n == 38 || n == 48) {
        size_t count = p.at(k + 1) == "2" ? 4 : 2;
        std::string value = p[k];
        for (size_t m = 1; m <= count; ++m) value += ";" + p.at(k + m);
        (n == 38 ? fg_ : bg_) = value;
        k += count;
      } else {
        bool background = (n >= 40 && n <= 47) || (n >= 100 && n <= 107);
        (background ? bg_ : fg_) = p[k];
      }
    }
  }
};
