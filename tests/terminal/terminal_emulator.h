// A small terminal for tests and benchmarks: it understands exactly the bytes the terminal console
// may send (CUP, CUF, CUB, CUD, CUU, CHA, VPA, CR, LF, BS, SGR, ED 2, EL, ECH, cursor show/hide,
// BEL, the device-attributes request, UTF-8 glyphs) and records a fault on anything else: a control
// byte outside those, a glyph written where the terminal would wrap, a relative move or a line
// feed while a wrap is pending (terminals differ there), a move off the screen. Erasing takes the
// current background colour, as xterm and tmux do.
#pragma once

#include <string>
#include <vector>

#include "vga/vga.h"

struct EmulatedCell {
  std::string glyph = " ";  // UTF-8
  std::string fg, bg;       // the SGR parameters in force when it was written ("" = default)
  bool blink = false;
  bool operator==(const EmulatedCell& o) const {
    return glyph == o.glyph && fg == o.fg && bg == o.bg && blink == o.blink;
  }
};

class TerminalEmulator {
 public:
  EmulatedCell cells[kScreenRows][kScreenColumns];
  int column = 1, row = 1;
  bool cursor_visible = true;
  int painted = 0;                                   // glyphs written
  int feeds = 0;                                     // calls of Feed
  int written_in[kScreenRows][kScreenColumns] = {};  // the Feed call that last wrote a glyph there
  int erased_in[kScreenRows][kScreenColumns] = {};   // the Feed call that last erased it
  int bells = 0;
  int requests = 0;   // device-attributes requests (ESC [ c) seen
  std::string fault;  // the first thing it did not understand, empty while all is well

  // Takes `bytes`; false once anything went wrong (see `fault`). A sequence cut at the end of
  // `bytes` is kept for the next call.
  bool Feed(const std::string& bytes) {
    ++feeds;
    std::string b = held_ + bytes;
    held_.clear();
    size_t i = 0;
    while (i < b.size() && fault.empty()) {
      unsigned char c = static_cast<unsigned char>(b[i]);
      size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (c == 0x1b) {
        size_t end = Escape(b, i);
        if (end == 0) {
          held_ = b.substr(i);
          return true;
        }
        i = end;
      } else if (c >= 0x80 && i + length > b.size()) {
        held_ = b.substr(i);
        return true;
      } else {
        Byte(b, i, length);
        i += c < 0x20 ? 1 : length;
      }
    }
    return fault.empty();
  }

  // Row `row` (1-25) as UTF-8 text.
  std::string Text(int r) const {
    std::string text;
    for (const EmulatedCell& cell : cells[r - 1]) text += cell.glyph;
    return text;
  }

 private:
  std::string fg_, bg_;
  bool blink_ = false;
  bool pending_wrap_ = false;
  std::string held_;

  void Fail(const std::string& what) {
    if (fault.empty()) fault = what;
  }

  void Byte(const std::string& b, size_t i, size_t length) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    if (c == '\r') {
      column = 1, pending_wrap_ = false;
    } else if (c == '\n') {
      if (pending_wrap_) Fail("a line feed while a wrap is pending");
      if (row == kScreenRows) Fail("a line feed on the last row scrolls");
      ++row;
    } else if (c == '\b') {
      if (pending_wrap_) Fail("a backspace while a wrap is pending");
      if (column > 1) --column;
    } else if (c == 7) {
      ++bells;
    } else if (c < 0x20 || c == 0x7f) {
      Fail("control byte " + std::to_string(c) + " at " + std::to_string(i));
    } else {
      Glyph(b.substr(i, length));
    }
  }

  void Glyph(const std::string& utf8) {
    if (pending_wrap_) return Fail("a glyph after column 80 wraps");
    cells[row - 1][column - 1] = EmulatedCell{utf8, fg_, bg_, blink_};
    written_in[row - 1][column - 1] = feeds;
    ++painted;
    if (column == kScreenColumns)
      pending_wrap_ = true;
    else
      ++column;
  }

  // The end of the CSI sequence at `i`, or 0 when it is cut off.
  size_t Escape(const std::string& b, size_t i) {
    if (i + 1 >= b.size()) return 0;
    if (b[i + 1] != '[') {
      Fail("only CSI sequences are sent");
      return i + 2;
    }
    size_t j = i + 2;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';' || b[j] == '?')) ++j;
    if (j >= b.size()) return 0;
    Csi(b.substr(i + 2, j - i - 2), b[j]);
    return j + 1;
  }

  static int Number(const std::string& s, int default_value) {
    return s.empty() ? default_value : std::stoi(s);
  }

  void MoveTo(int c, int r) {
    if (c < 1 || c > kScreenColumns || r < 1 || r > kScreenRows)
      return Fail("a move off the screen");
    column = c, row = r;
  }

  void EraseCells(int from, int to) {
    for (int c = from; c <= to && c <= kScreenColumns; ++c) {
      cells[row - 1][c - 1] = EmulatedCell{" ", "", bg_, false};
      erased_in[row - 1][c - 1] = feeds;
    }
  }

  void Csi(const std::string& params, char final_byte) {
    bool relative = final_byte == 'A' || final_byte == 'B' || final_byte == 'C' ||
                    final_byte == 'D' || final_byte == 'd';
    if (relative && pending_wrap_) return Fail("a relative move while a wrap is pending");
    if (final_byte != 'm' && final_byte != 'h' && final_byte != 'l' && final_byte != 'c')
      pending_wrap_ = false;
    int n = params.find_first_of("?;") == std::string::npos ? Number(params, 1) : 0;
    switch (final_byte) {
      case 'H': {
        size_t semi = params.find(';');
        int r = Number(params.substr(0, semi), 1);
        int c = semi == std::string::npos ? 1 : Number(params.substr(semi + 1), 1);
        return MoveTo(c, r);
      }
      case 'C':
        return MoveTo(column + n, row);
      case 'D':
        return MoveTo(column - n, row);
      case 'B':
        return MoveTo(column, row + n);
      case 'A':
        return MoveTo(column, row - n);
      case 'G':
        return MoveTo(n, row);
      case 'd':
        return MoveTo(column, n);
      case 'K':
        if (!params.empty()) Fail("EL " + params);
        return EraseCells(column, kScreenColumns);
      case 'X':
        return EraseCells(column, column + n - 1);
      case 'J':
        if (params != "2") Fail("ED " + params);
        for (int r = 1; r <= kScreenRows; ++r)
          for (auto& cell : cells[r - 1]) cell = EmulatedCell{" ", "", bg_, false};
        return;
      case 'c':
        if (!params.empty()) Fail("DA " + params);
        ++requests;
        return;
      case 'h':
      case 'l':
        if (params != "?25") Fail("mode " + params);
        cursor_visible = final_byte == 'h';
        return;
      case 'm':
        return Sgr(params);
      default:
        Fail(std::string("unexpected final byte ") + final_byte);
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
      int n = Number(p[k], 0);
      if (n == 0) {
        fg_.clear(), bg_.clear(), blink_ = false;
      } else if (n == 5 || n == 25) {
        blink_ = n == 5;
      } else if (n == 38 || n == 48) {
        size_t count = k + 1 < p.size() && p[k + 1] == "2" ? 4 : 2;
        if (k + count >= p.size()) return Fail("SGR " + params + " cut short");
        std::string value = p[k];
        for (size_t m = 1; m <= count; ++m) value += ";" + p[k + m];
        (n == 38 ? fg_ : bg_) = value;
        k += count;
      } else {
        bool background = (n >= 40 && n <= 47) || (n >= 100 && n <= 107);
        (background ? bg_ : fg_) = p[k];
      }
    }
  }
};
