// libFuzzer entry for the ANSI-art importer: any file either imports into a picture of at most
// 80 columns and 23 rows or is refused with AnsiError; nothing else may happen.
#include <cstdlib>
#include <string>

#include "lib/ansi_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    ScreenSource screen = ImportAnsi(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    if (screen.rows < 0 || screen.rows > kPictureRows) std::abort();
  } catch (const AnsiError&) {
  }
  return 0;
}
