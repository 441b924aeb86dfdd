// Applications taken aside while the program runs, so that a second application with the same
// tag in one session does not replace the first.
#include "runner/application_pickup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "runner/delivery.h"
#include "runner/session_names.h"
#include "runner_fixture.h"
#include "support/temp_dir.h"

namespace {

using runner_test::Names;
using runner_test::WriteText;

TEST(ApplicationPickup, PickedNamesAreRecognised) {
  struct Case {
    const char* name;
    bool picked;
    const char* tag;
    int n;
  };
  const Case cases[] = {
      {"qel-Zr0J.0.app", true, "Zr0J", 0},
      {"qel-Zr0J.12.app", true, "Zr0J", 12},
      {"qel-.3.app", true, "", 3},
      {"qel-Zr0J.app", false, "", 0},
      {"qel-Zr0J.01.app", false, "", 0},
      {"qel-Zr0J.x.app", false, "", 0},
      {"qel-Z.r.1.app", false, "", 0},
      {"qel-Zr0J.-1.app", false, "", 0},
      {"qel-Zr0J.1234567.app", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string tag, app_name;
    int n = -1;
    EXPECT_EQ(PickedApplication(c.name, tag, n, app_name), c.picked) << c.name;
    if (c.picked) {
      EXPECT_EQ(tag, c.tag);
      EXPECT_EQ(n, c.n);
      EXPECT_EQ(app_name, "qel-" + tag + ".app");
    }
  }
}

// The program writes through the descriptor it opened: a file taken aside while it is being
// written still gets every byte, and the next one of that tag is a new file.
TEST(ApplicationPickup, TwoApplicationsOfOneTagAreBothKeptInOrder) {
  TempDir root;
  std::string session = root.path() + "/session";
  std::filesystem::create_directory(session);
  int fd = open((session + "/qel-Twin.app").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "first ", 6), 6);
  PickUpApplications(session);  // mid-write
  ASSERT_EQ(write(fd, "application", 11), 11);
  ASSERT_EQ(close(fd), 0);
  WriteText(session + "/qel-Twin.app", "second application");
  WriteText(session + "/qel-Solo.app", "another tag");
  PickUpApplications(session);
  WriteText(session + "/qel-Twin.app", "third, still unpicked at the end");
  EXPECT_EQ(Names(session), (std::set<std::string>{"qel-Twin.0.app", "qel-Twin.1.app",
                                                   "qel-Twin.app", "qel-Solo.0.app"}));

  SessionRecord record;
  record.door = true;
  record.session = "0123456789ab";
  record.start = 1798037102;
  std::string spool = root.path() + "/spool";
  std::filesystem::create_directory(spool);
  DeliveryReport report = DeliverToSpool(session, record, spool, false);
  ASSERT_EQ(report.failure, "");
  std::string base = spool + "/20261223T144502Z-0123456789ab-";
  EXPECT_EQ(ReadString(base + "qel-Twin.app"), "first application");
  EXPECT_EQ(ReadString(base + "qel-Twin.1.app"), "second application");
  EXPECT_EQ(ReadString(base + "qel-Twin.2.app"), "third, still unpicked at the end");
  EXPECT_EQ(ReadString(base + "qel-Solo.app"), "another tag");
  std::string index = ReadString(spool + "/index.jsonl");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 4);
  EXPECT_LT(index.find("qel-Twin.app\""), index.find("qel-Twin.1.app\""));
}

TEST(ApplicationPickup, ALocalSessionLandsItsSameTagApplicationsBesideEachOther) {
  TempDir root;
  std::string session = root.path() + "/session", home = root.path() + "/home";
  std::filesystem::create_directory(session);
  std::filesystem::create_directory(home);
  WriteText(home + "/qel-Twin.app", "from yesterday");
  WriteText(session + "/qel-Twin.app", "first");
  PickUpApplications(session);
  WriteText(session + "/qel-Twin.app", "second");
  SessionRecord record;
  record.session = "s";
  record.destination = home;
  DeliveryReport report = DeliverLocally(session, record, root.path() + "/state");
  ASSERT_EQ(report.failure, "");
  EXPECT_EQ(ReadString(home + "/qel-Twin.app"), "from yesterday");
  EXPECT_EQ(ReadString(home + "/qel-Twin.1.app"), "first");
  EXPECT_EQ(ReadString(home + "/qel-Twin.2.app"), "second");
}

}  // namespace
