// The whole application: which pages come, in which order, which of them fade, what the file
// holds, and a second application in the same run.
#include "form/application_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/fade.h"
#include "form_fixture.h"

namespace form_test {
namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The keys of a page: `first` typed into field 1, Enter through the n fields, Yes.
std::vector<int> PageKeys(const std::string& first, int n) {
  std::vector<int> keys(first.begin(), first.end());
  keys.insert(keys.end(), n, kKeyEnter);
  keys.insert(keys.end(), {0, kScanLeft, kKeyEnter});
  return keys;
}

struct Parts {
  bool musician, artist, distro;
};

// The whole key script of one application: handle `handle`, the parts tagged, and on each part
// page a marker answer in field 1.
std::vector<int> ApplicationKeys(const std::string& handle, Parts parts) {
  std::vector<int> keys = PageKeys(handle, 6);
  auto add = [&keys](const std::vector<int>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
  };
  add(PageKeys("g7", 6));
  add(parts.musician ? std::vector<int>{kKeySpace, 'P'} : std::vector<int>{0, 0, 'P'});
  add({parts.artist ? kKeySpace : 'x', 'P'});
  add({parts.distro ? kKeySpace : 'x', kKeyEnter});
  if (parts.musician) add(PageKeys("m1", 5));
  if (parts.artist) add(PageKeys("a1", 5));
  if (parts.distro) {
    add(PageKeys("d1", 4));
    add(PageKeys("d5", 4));
  }
  return keys;
}

// What the console went through, one entry per run of equal events: "F<id>" for fade steps
// while picture <id> is up, "K<id>" for key reads on it; "-" before any picture.
class Trace {
 public:
  explicit Trace(WatchedConsole& console) {
    console.on_pause = [this](unsigned ms) {
      if (ms == kFadeStepMs) Add('F');
    };
    console.on_key = [this] { Add('K'); };
  }
  const std::string& text() const { return text_; }

 private:
  void Add(char kind) {
    char mark = ShownScreenMark();
    std::string event =
        std::string(1, kind) +
        (mark >= 'A' && mark < 'A' + kScreenCount ? std::to_string(mark - 'A') : std::string("-"));
    if (event == last_) return;
    text_ += (text_.empty() ? "" : " ") + event;
    last_ = event;
  }
  std::string text_, last_;
};

TEST_F(FormTest, PagesFollowTheTaggedPartsAndTheFileHoldsTheirBlocks) {
  struct Case {
    Parts parts;
    const char* trace;
  };
  const Case cases[] = {
      {{true, false, false}, "F- F5 K5 K6 K7 F7 F8 K8 F8 F0"},
      {{false, true, false}, "F- F5 K5 K6 K7 K9 F9 F0"},
      {{false, false, true}, "F- F5 K5 K6 K7 K10 K11 F11 F0"},
      {{true, true, false}, "F- F5 K5 K6 K7 F7 F8 K8 K9 F9 F0"},
      {{true, false, true}, "F- F5 K5 K6 K7 F7 F8 K8 K10 K11 F11 F0"},
      {{false, true, true}, "F- F5 K5 K6 K7 K9 K10 K11 F11 F0"},
      {{true, true, true}, "F- F5 K5 K6 K7 F7 F8 K8 K9 K10 K11 F11 F0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    ClearScreen();  // no picture up, as before the first fade of the run
    Trace trace(console);
    console.Keys(ApplicationKeys("Zed", c.parts));
    RunApplication();
    EXPECT_EQ(trace.text(), c.trace);
    EXPECT_EQ(console.KeysLeft(), 0u);
    EXPECT_EQ(LastKey, kKeyEnter);
    EXPECT_EQ(ShownScreenMark(), ScreenMark(SCR_MENU));
    const std::string file = ReadFile("qel-Zed.app");
    EXPECT_NE(file.find("Zed\xFA"), std::string::npos);
    EXPECT_NE(file.find("g7\xFA"), std::string::npos);
    EXPECT_EQ(file.find("Musician reg Part") != std::string::npos, c.parts.musician);
    EXPECT_EQ(file.find("m1\xFA") != std::string::npos, c.parts.musician);
    EXPECT_EQ(file.find("Artist reg Part") != std::string::npos, c.parts.artist);
    EXPECT_EQ(file.find("a1\xFA") != std::string::npos, c.parts.artist);
    EXPECT_EQ(file.find("Distro reg Part") != std::string::npos, c.parts.distro);
    EXPECT_EQ(file.find("d5\xFA") != std::string::npos, c.parts.distro);
  }
}

TEST_F(FormTest, ASecondApplicationStartsEveryPageEmpty) {
  console.Keys(ApplicationKeys("Ann", {true, true, true}));
  RunApplication();
  ASSERT_EQ(Application.musician[1].view(), "m1");

  // The second one types only its handle and the artist page's first answer: every page it
  // shows opens with empty boxes, and every answer it shows ends up empty but those two.
  std::vector<int> keys = ApplicationKeys("Bo", {false, true, false});
  keys.erase(keys.begin() + 11, keys.begin() + 13);  // general 7 left empty this time
  console.Keys(keys);
  bool checked_a_page = false;
  char page = 0;
  console.on_key = [&] {
    if (ShownScreenMark() == page) return;
    page = ShownScreenMark();
    const FieldPage* p = FindFieldPage(static_cast<ScreenId>(page - 'A'));
    if (p == nullptr) return;
    for (int k = 0; k < p->field_count; ++k)
      EXPECT_EQ(H::CharAt(p->box_column + 1, p->first_row + k), 250)
          << "page " << page - 'A' << " field " << k + 1;
    checked_a_page = true;
  };
  RunApplication();
  EXPECT_TRUE(checked_a_page);
  EXPECT_EQ(Application.general[1].view(), "Bo");
  for (int k = 2; k <= 12; ++k) EXPECT_EQ(Application.general[k].length, 0) << k;
  EXPECT_EQ(Application.artist[1].view(), "a1");
  // Parts left untagged keep the first application's answers, but the file has no block for
  // them.
  EXPECT_EQ(Application.musician[1].view(), "m1");
  EXPECT_EQ(Application.distro[5].view(), "d5");
  const std::string file = ReadFile("qel-Bo.app");
  EXPECT_EQ(file.find("Musician reg Part"), std::string::npos);
  EXPECT_EQ(file.find("Distro reg Part"), std::string::npos);
  EXPECT_NE(file.find("Artist reg Part"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists("qel-Ann.app"));
  EXPECT_EQ(LastKey, kKeyEnter);
}

}  // namespace
}  // namespace form_test
