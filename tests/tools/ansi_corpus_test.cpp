// Real art from public collections (the shared art beside the checkout, ../shared/art/fixtures,
// sources and licences in its SOURCES file): every file imports as an artist would import it,
// with no choice made, its export re-imports to the same screen, and where ansilove is
// installed, what the import keeps looks cell for cell as ansilove draws the original. Where the
// shared art is absent, as on a user's clone, the tests skip. How much of a wider corpus is
// taken right is measured by bench/bench_art_import, not tested.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/screen.h"
#include "lib/ansi_export.h"
#include "lib/ansi_import.h"
#include "lib/screen_compiler.h"
#include "support/ansilove_compare.h"
#include "support/art_round_trip.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

const std::string kFixtures = QEL_SOURCE_DIR "/../shared/art/fixtures";

// The .ans files of the fixtures, by name; none where the shared art is absent.
std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  std::error_code error;
  if (!std::filesystem::is_directory(kFixtures, error)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (entry.is_regular_file() && ext == ".ans") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

#define SKIP_WITHOUT_SHARED_ART(files) \
  if ((files).empty())                 \
  GTEST_SKIP() << "no real art at " << kFixtures << " (the shared art beside the checkout)"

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
  std::vector<std::string> files = FixtureFiles();
  SKIP_WITHOUT_SHARED_ART(files);
  int bright = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::string bytes = ReadString(path);
    ScreenSource source;
    try {
      source = ImportedArt(bytes, path);
    } catch (const AnsiError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    bright += source.bright_backgrounds;
    std::string art = ExportedArt(source);
    ScreenSource back = ImportedArt(art, path + " (exported)");
    std::string where;
    EXPECT_TRUE(SameCells(source, back, &where)) << "differs at " << where;
    EXPECT_EQ(back.bright_backgrounds, source.bright_backgrounds);
    EXPECT_EQ(ExportedArt(back), art);
  }
  EXPECT_GT(bright, 0) << "the fixtures hold art of bright backgrounds";
}

#ifdef QEL_HAVE_PNG

// What the import keeps against ansilove's rendering of the original (support/ansilove_compare.h),
// bright backgrounds drawn as bright on both sides where the import kept them.
TEST(AnsiCorpus, WhatIsKeptLooksAsAnsiloveDrawsTheOriginal) {
  std::vector<std::string> files = FixtureFiles();
  SKIP_WITHOUT_SHARED_ART(files);
  if (!ansilove::Installed()) GTEST_SKIP() << "ansilove is not installed (scripts/deps.sh test)";
  TempDir dir;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::string bytes = ReadString(path);
    std::vector<std::string> notes;
    ScreenSource source = ImportedArt(bytes, path, &notes);
    // ansilove wraps at once behind every full row; a file read as written for a terminal that
    // waits there (and told so) is not drawn as it does.
    if (std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
          return n.find("took the line end behind") != std::string::npos;
        }))
      continue;
    EXPECT_EQ(ansilove::FirstDifference(bytes, ExportedArt(source), source.bright_backgrounds), "")
        << "differs from ansilove's rendering";
  }
}

#else

TEST(AnsiCorpus, WhatIsKeptLooksAsAnsiloveDrawsTheOriginal) {
  GTEST_SKIP() << "built without libpng, which reads ansilove's renderings (scripts/deps.sh test)";
}

#endif

}  // namespace
