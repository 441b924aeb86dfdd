// Compares what the importer keeps of a picture with ansilove's rendering of the original: the
// import's export and the original are both drawn by ansilove (8 x 16 pixels a cell), and rows
// 1-23, all but the record's leading blank, must agree in every pixel. For the art tests and the
// corpus benchmark; needs libpng (QEL_HAVE_PNG) and ansilove on PATH.
#pragma once

#ifdef QEL_HAVE_PNG

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/screen_source.h"
#include "support/files.h"

namespace ansilove {

struct Rendering {
  int columns = 0, rows = 0;
  std::vector<uint8_t> rgb;
};

// `bright`: bright backgrounds in place of blink (ansilove's -i).
inline bool Render(const std::string& ans, const std::string& png, bool bright, Rendering* out) {
  std::string command = std::string("ansilove -q ") + (bright ? "-i " : "") + "-o '" + png + "' '" +
                        ans + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) return false;
  out->columns = static_cast<int>(image.width / 8);
  out->rows = static_cast<int>(image.height / 16);
  return true;
}

// The 8 x 16 pixels of a cell; black beyond the rendering, as on a cleared screen.
inline std::vector<uint8_t> CellPixels(const Rendering& r, int row, int column) {
  std::vector<uint8_t> px(8 * 16 * 3, 0);
  if (row > r.rows || column > r.columns) return px;
  for (int y = 0; y < 16; ++y)
    std::copy_n(&r.rgb[(((row - 1) * 16 + y) * r.columns * 8 + (column - 1) * 8) * 3], 8 * 3,
                &px[y * 8 * 3]);
  return px;
}

// Pixels alike within a few steps a component: a drawing program's 24-bit colour hints (87,87,87
// beside the 16-colour dark grey, 85,85,85) are drawn by ansilove from the hint, the import's
// export from the text colour.
inline bool AlikePixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t k = 0; k < a.size(); ++k)
    if (std::abs(int(a[k]) - int(b[k])) > 4) return false;
  return true;
}

inline bool Installed() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t from = 0; from <= dirs.size();) {
    size_t colon = std::min(dirs.find(':', from), dirs.size());
    std::string dir = dirs.substr(from, colon - from);
    if (!dir.empty() && ::access((dir + "/ansilove").c_str(), X_OK) == 0) return true;
    from = colon + 1;
  }
  return false;
}

// The first cell ("row R, column C") where ansilove draws `original` and `exported` apart, ""
// where they agree, or why they could not be drawn. Works in the current directory.
inline std::string FirstDifference(const std::string& original, const std::string& exported,
                                   bool bright) {
  WriteBytes("original.ans", std::vector<uint8_t>(original.begin(), original.end()));
  WriteBytes("export.ans", std::vector<uint8_t>(exported.begin(), exported.end()));
  Rendering a, b;
  if (!Render("original.ans", "original.png", bright, &a)) return "ansilove failed on the original";
  if (!Render("export.ans", "export.png", bright, &b)) return "ansilove failed on the export";
  for (int row = 1; row <= kPictureRows; ++row)
    for (int column = row == 1 ? 2 : 1; column <= kPictureColumns; ++column)
      if (!AlikePixels(CellPixels(a, row, column), CellPixels(b, row, column)))
        return "row " + std::to_string(row) + ", column " + std::to_string(column);
  return "";
}

}  // namespace ansilove

#endif
