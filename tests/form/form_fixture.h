// What the form's tests share: a small screen file of twelve synthetic pictures in a fresh
// directory, opened as the program's ScreenFile, and a scripted console that lets a test look
// at the screen at every pause and every key read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "dos/dos_file.h"
#include "dos/error_sites.h"
#include "form/field_page.h"
#include "platform/headless_console.h"
#include "support/temp_dir.h"

namespace form_test {

using H = HeadlessConsole;

// A headless console that calls back before every pause and every key read, so a test can see
// the states an animation passes through and what each key met.
class WatchedConsole : public HeadlessConsole {
 public:
  std::function<void(unsigned ms)> on_pause;
  std::function<void()> on_key;

  int WaitKey() override {
    if (on_key) on_key();
    return HeadlessConsole::WaitKey();
  }
  void Sleep(unsigned ms) override {
    if (on_pause) on_pause(ms);
    HeadlessConsole::Sleep(ms);
  }
};

// Pictures are 23 full rows of 80 cells: each row wraps by itself, so the drawing stops on row
// 24. Every cell is character 0 in attribute 0 unless set; column 2 of row 1 holds 'A' + the
// screen's id, so a test can tell which picture is up.
struct Picture {
  uint8_t chars[23][80] = {};
  uint8_t attrs[23][80] = {};

  void Put(int column, int row, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
      chars[row - 1][column - 1 + i] = static_cast<uint8_t>(text[i]);
      attrs[row - 1][column - 1 + i] = attr;
    }
  }
};

inline char ScreenMark(int id) {
  return static_cast<char>('A' + id);
}
inline char ShownScreenMark() {
  return static_cast<char>(H::CharAt(2, 1));
}

inline const std::string kEmptyBox = "[" + std::string(47, '\xFA') + "]";

inline Picture MakePicture(int id) {
  Picture p;
  p.Put(2, 1, std::string(1, ScreenMark(id)), 0x0E);
  if (const FieldPage* page = FindFieldPage(static_cast<ScreenId>(id)))
    for (int k = 0; k < page->field_count; ++k)
      p.Put(page->box_column, page->first_row + k, kEmptyBox, 0x05);
  if (id == SCR_PARTS) {
    p.Put(34, 18, " Musician ", 0x0A);
    p.Put(34, 19, " Artist   ", 0x0A);
    p.Put(34, 20, " Distro   ", 0x0A);
  }
  return p;
}

// A fresh directory holding the twelve pictures as the screen file, open as ScreenFile, and a
// scripted console whose keys the test gives.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordFile file;
    CreateRecordFile(file, kScreenFileName, SCREEN_RECORD_SIZE, site::kScreenFileOpen);
    for (int id = 0; id < kScreenCount; ++id) {
      Picture p = MakePicture(id);
      ScreenRecord r;
      std::memset(&r, 0, sizeof r);
      std::memcpy(r.chars, p.chars, sizeof p.chars);
      std::memcpy(r.attrs, p.attrs, sizeof p.attrs);
      WriteRecord(file, &r, site::kScreenFileOpen);
    }
    CloseRecordFile(file, site::kScreenFileClose);
    OpenRecordFile(ScreenFile, kScreenFileName, SCREEN_RECORD_SIZE, FileAccess::kReadWrite,
                   site::kScreenFileOpen);
    CurrentAttr = 0x07;
    LastKey = 0;
  }
  void TearDown() override { CloseRecordFile(ScreenFile, site::kScreenFileClose); }

  // Scripts keys in stages: `keys` now, then each time the program waits for a key with the
  // script run dry, the next stage's check looks at the screen as the program left it and its
  // keys follow.
  struct Stage {
    std::function<void()> check;
    std::vector<int> keys;
  };
  void Script(const std::vector<int>& keys, std::vector<Stage> stages) {
    console.Keys(keys);
    stages_ = std::move(stages);
    next_stage_ = 0;
    console.on_key = [this] {
      if (console.KeysLeft() > 0 || next_stage_ == stages_.size()) return;
      Stage& stage = stages_[next_stage_++];
      stage.check();
      console.Keys(stage.keys);
    };
  }
  bool AllStagesRan() const { return next_stage_ == stages_.size(); }

  // Keys of a page closed at once: Enter through its n fields, then Left and Enter for Yes.
  void ConfirmPage(int n) {
    for (int i = 0; i < n; ++i) console.Key(kKeyEnter);
    console.Keys({0, kScanLeft, kKeyEnter});
  }

  TempDir dir;
  WatchedConsole console;

 private:
  std::vector<Stage> stages_;
  size_t next_stage_ = 0;
};

}  // namespace form_test
