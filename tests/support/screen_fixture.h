// A synthetic screen file for tests that need screens but not their pictures: record n shows the
// letter 'a' + n at column 2 of row 1 and reaches row 24 through line ends.
#pragma once

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "console/screen.h"

inline ScreenRecord SyntheticScreen(int id) {
  ScreenRecord r;
  std::memset(&r, 0, sizeof r);
  int k = 0;
  r.chars[k++] = 0;  // the leading blank in attribute 0
  r.chars[k] = static_cast<uint8_t>('a' + id);
  r.attrs[k++] = 0x0E;
  for (int row = 1; row < 24; ++row) {
    r.chars[k++] = 13;
    r.chars[k++] = 10;
  }
  return r;
}

// Writes the twelve synthetic records as the screen file of the current directory.
inline void WriteSyntheticScreenFile() {
  FILE* f = std::fopen(kScreenFileName, "wb");
  if (!f) throw std::runtime_error("cannot create the screen file");
  for (int id = 0; id < kScreenCount; ++id) {
    ScreenRecord r = SyntheticScreen(id);
    if (std::fwrite(&r, sizeof r, 1, f) != 1) throw std::runtime_error("short write");
  }
  if (std::fclose(f) != 0) throw std::runtime_error("close failed");
}
