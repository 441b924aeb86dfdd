// A synthetic screen file for tests that need screens but not their pictures: record n shows the
// letter 'a' + n at column 2 of row 1 and reaches row 24 through line ends.
#pragma once

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/implode.h"
#include "console/screen.h"
#include "shell/archive_size.h"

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

inline std::vector<uint8_t> SyntheticScreenFile() {
  std::vector<uint8_t> bytes;
  for (int id = 0; id < kScreenCount; ++id) {
    ScreenRecord r = SyntheticScreen(id);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    bytes.insert(bytes.end(), p, p + sizeof r);
  }
  return bytes;
}

// Writes "qel.exe" into the current directory: a little program image with the synthetic
// screens packed behind it as an archive of exactly ARCHIVE_SIZE bytes (the decoder reads
// nothing behind the end-of-stream code, so zeros pad it).
inline void WriteSyntheticExecutable() {
  std::vector<uint8_t> archive = Implode(SyntheticScreenFile(), LITERALS_PLAIN, 6);
  if (archive.size() > static_cast<size_t>(ARCHIVE_SIZE)) throw std::runtime_error("too big");
  archive.resize(ARCHIVE_SIZE, 0);
  const std::vector<uint8_t> image(1024, 0x90);
  FILE* f = std::fopen("qel.exe", "wb");
  if (!f) throw std::runtime_error("cannot create qel.exe");
  if (std::fwrite(image.data(), image.size(), 1, f) != 1 ||
      std::fwrite(archive.data(), archive.size(), 1, f) != 1)
    throw std::runtime_error("short write");
  if (std::fclose(f) != 0) throw std::runtime_error("close failed");
}
