// Real art from public collections (tests/fixtures/art, sources in its SOURCES file): every file
// imports, its export re-imports to the same screen, and where ansilove is installed, what the
// import keeps looks cell for cell as ansilove draws the original. QEL_ART_CORPUS names another
// directory of .ans files to run the same over; the ansilove test then prints its figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef QEL_HAVE_PNG
#include <png.h>
#endif

#include "console/screen.h"
#include "lib/ansi_export.h"
#include "lib/ansi_import.h"
#include "lib/screen_compiler.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

std::string CorpusDirectory() {
  const char* other = std::getenv("QEL_ART_CORPUS");
  return other && *other ? other : QEL_SOURCE_DIR "/tests/fixtures/art";
}

// The .ans files of the corpus, by name.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDirectory())) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (entry.is_regular_file() && ext == ".ans") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// How a file imports onto the title screen, as `qelpack screens import --clip --ice dim` does.
ScreenSource Imported(const std::string& bytes, const std::string& path,
                      std::vector<std::string>* notes = nullptr) {
  ImportOptions options;
  options.clip = true;
  options.notes = notes;
  options.bright_backgrounds = BrightBackgrounds::kDim;
  ScreenSource source = ImportAnsi(bytes, path, options);
  source.id = SCR_TITLE;
  return source;
}

std::string Export(const ScreenSource& source) {
  return AnsiImage(DrawnScreen(CompileScreen(source)), "SCR_TITLE", source.path);
}

bool SameCells(const ScreenSource& a, const ScreenSource& b, std::string* where) {
  for (int row = 1; row <= kPictureRows; ++row)
    for (int column = 1; column <= kPictureColumns; ++column) {
      const ScreenCell& x = a.cells[row - 1][column - 1];
      const ScreenCell& y = b.cells[row - 1][column - 1];
      if (x.ch != y.ch || x.attr != y.attr) {
        *where = "row " + std::to_string(row) + ", column " + std::to_string(column);
        return false;
      }
    }
  return true;
}

TEST(AnsiCorpus, EveryFileImportsAndItsExportReimportsToTheSameScreen) {
  std::vector<std::string> files = CorpusFiles();
  ASSERT_FALSE(files.empty()) << CorpusDirectory();
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::string bytes = ReadString(path);
    ScreenSource source;
    try {
      source = Imported(bytes, path);
    } catch (const AnsiError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    std::string art = Export(source);
    ScreenSource back = Imported(art, path + " (exported)");
    std::string where;
    EXPECT_TRUE(SameCells(source, back, &where)) << "differs at " << where;
    EXPECT_EQ(Export(back), art);
    // Without a choice for bright backgrounds, a file that has them is refused for that reason,
    // and any other comes out as with the choice.
    std::vector<std::string> notes;
    Imported(bytes, path, &notes);
    bool bright = std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
      return n.find("bright backgrounds") != std::string::npos;
    });
    try {
      ImportOptions strict;
      strict.clip = true;
      ScreenSource plain = ImportAnsi(bytes, path, strict);
      plain.id = SCR_TITLE;
      EXPECT_FALSE(bright) << "imported without a choice for its bright backgrounds";
      EXPECT_TRUE(SameCells(source, plain, &where)) << "differs at " << where;
    } catch (const AnsiError& e) {
      EXPECT_TRUE(bright) << e.what();
      EXPECT_NE(std::string(e.what()).find("bright background"), std::string::npos) << e.what();
    }
  }
}

#ifdef QEL_HAVE_PNG

// An ansilove rendering: 8 x 16 pixels a cell, RGB.
struct Rendering {
  int columns = 0, rows = 0;
  std::vector<uint8_t> rgb;
};

bool Render(const std::string& ans, const std::string& png, Rendering* out) {
  std::string command = "ansilove -q -o '" + png + "' '" + ans + "' >/dev/null 2>&1";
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
std::vector<uint8_t> CellPixels(const Rendering& r, int row, int column) {
  std::vector<uint8_t> px(8 * 16 * 3, 0);
  if (row > r.rows || column > r.columns) return px;
  for (int y = 0; y < 16; ++y)
    std::copy_n(&r.rgb[(((row - 1) * 16 + y) * r.columns * 8 + (column - 1) * 8) * 3], 8 * 3,
                &px[y * 8 * 3]);
  return px;
}

bool AnsiloveInstalled() {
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

// What the import keeps (rows 1-23, all but the leading blank) against ansilove's rendering of
// the original: ansilove draws our export, whose codes it reads as we do, beside the original,
// and the two must agree in every pixel of those cells. ansilove draws bright backgrounds only
// when asked to, so the dim colour of the --ice dim choice is what it shows too.
TEST(AnsiCorpus, WhatIsKeptLooksAsAnsiloveDrawsTheOriginal) {
  if (!AnsiloveInstalled()) GTEST_SKIP() << "ansilove is not installed (scripts/deps.sh test)";
  TempDir dir;
  int identical = 0, refused = 0, differing = 0, waiting = 0;
  for (const std::string& path : CorpusFiles()) {
    SCOPED_TRACE(path);
    std::string bytes = ReadString(path);
    std::string art;
    std::vector<std::string> notes;
    try {
      art = Export(Imported(bytes, path, &notes));
    } catch (const AnsiError& e) {
      ++refused;
      std::printf("refused  %s\n", e.what());
      continue;
    }
    // ansilove wraps at once behind every full row; a file read as written for a terminal that
    // waits there (and told so) is not drawn as it does.
    if (std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
          return n.find("took the line end behind") != std::string::npos;
        })) {
      ++waiting;
      std::printf("waits    %s\n", path.c_str());
      continue;
    }
    WriteBytes("original.ans", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    WriteBytes("export.ans", std::vector<uint8_t>(art.begin(), art.end()));
    Rendering original, ours;
    ASSERT_TRUE(Render("original.ans", "original.png", &original));
    ASSERT_TRUE(Render("export.ans", "export.png", &ours));
    std::string first;
    for (int row = 1; row <= kPictureRows && first.empty(); ++row)
      for (int column = row == 1 ? 2 : 1; column <= kPictureColumns && first.empty(); ++column)
        if (CellPixels(original, row, column) != CellPixels(ours, row, column))
          first = "row " + std::to_string(row) + ", column " + std::to_string(column);
    if (first.empty()) {
      ++identical;
    } else {
      ++differing;
      std::printf("differs  %s: first at %s\n", path.c_str(), first.c_str());
    }
    EXPECT_EQ(first, "") << "differs from ansilove's rendering";
  }
  std::printf(
      "%d files: %d identical with ansilove, %d refused, %d differing, %d read as written for a "
      "terminal that waits behind a full row\n",
      identical + refused + differing + waiting, identical, refused, differing, waiting);
}

#else

TEST(AnsiCorpus, WhatIsKeptLooksAsAnsiloveDrawsTheOriginal) {
  GTEST_SKIP() << "built without libpng, which reads ansilove's renderings (scripts/deps.sh test)";
}

#endif

}  // namespace
