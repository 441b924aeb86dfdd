// Whole applications typed into the real program in a real terminal (tmux), page by page as an
// applicant would, and the files they leave compared byte for byte with files made by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/application_steps.h"

namespace {

using namespace e2e;

TEST(ApplicationEndToEnd, TwoApplicationsWriteTheirFilesAndEscEnds) {
  TmuxRun run;
  run.Keys({"Enter"});  // leaves the title once it has faded in

  // The file is written before the menu screen comes back.
  ASSERT_TRUE(RunSteps(run, ThreePartApplication(), 20));
  ExpectFile(run, "qel-Zr0J.app", "three_parts.app.txt");

  ASSERT_TRUE(RunSteps(run, ArtistOnlyApplication(), 10));
  ExpectFile(run, "qel-Nova.app", "artist_only.app.txt");
  ExpectFile(run, "qel-Zr0J.app", "three_parts.app.txt");

  run.Keys({"Escape"});
  ASSERT_EQ(run.ExitStatus(), 0) << ScreenDump(run);
  EXPECT_FALSE(std::filesystem::exists(run.dir().path() + "/qel$$$$$.p$$"));
  EXPECT_FALSE(std::filesystem::exists(run.dir().path() + "/qel$$$$$.$$$"));
}

}  // namespace
