#include "dos/temp_files.h"

#include <csignal>
#include <cstring>

#include "dos/os_file.h"

namespace {

// Three at most are alive at once: the archive copy, the screen file, an application file's
// temporary copy.
constexpr int kSlots = 4;
constexpr size_t kNameMax = 80;  // bytes, with the terminating zero

struct Slot {
  char name[kNameMax];
  volatile sig_atomic_t used;  // set after the name is complete, cleared before it changes
};
Slot TempFiles[kSlots];
bool ErrorsRemoveTempFiles = false;

}  // namespace

void NoteTempFile(const char* name) {
  for (Slot& slot : TempFiles) {
    if (slot.used && std::strncmp(slot.name, name, kNameMax - 1) == 0) return;
  }
  for (Slot& slot : TempFiles) {
    if (slot.used) continue;
    std::strncpy(slot.name, name, kNameMax - 1);
    slot.name[kNameMax - 1] = '\0';
    slot.used = 1;
    return;
  }
}

void ForgetTempFile(const char* name) {
  for (Slot& slot : TempFiles) {
    if (slot.used && std::strncmp(slot.name, name, kNameMax - 1) == 0) slot.used = 0;
  }
}

void RemoveTempFiles() {
  for (Slot& slot : TempFiles) {
    if (!slot.used) continue;
    slot.used = 0;
    // Nobody is left to tell of a failure: the process is on its way out.
    OsDelete(slot.name);
  }
}

void SetErrorsRemoveTempFiles(bool on) {
  ErrorsRemoveTempFiles = on;
}

void RemoveTempFilesForAnError() {
  if (!ErrorsRemoveTempFiles) return;
  ErrorsRemoveTempFiles = false;
  RemoveTempFiles();
}
