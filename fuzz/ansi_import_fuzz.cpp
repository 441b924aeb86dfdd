// libFuzzer entry for the ANSI-art importer: any file either imports into a picture of at most
// 80 columns and 23 rows or is refused with AnsiError; nothing else may happen. The first byte
// chooses the options (clipping, the bright backgrounds' choice), the rest is the file.
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/ansi_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> notes;
  ImportOptions options;
  options.clip = data[0] & 1;
  options.notes = &notes;
  options.bright_backgrounds = static_cast<BrightBackgrounds>((data[0] >> 1) % 3);
  try {
    ScreenSource screen =
        ImportAnsi(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), "fuzz", options);
    if (screen.rows < 0 || screen.rows > kPictureRows) std::abort();
  } catch (const AnsiError&) {
  }
  return 0;
}
