#include "qelpack/file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "qelpack: %s: cannot create: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(data, 1, size, f) == size;
  int saved = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    std::fprintf(stderr, "qelpack: %s: cannot write: %s\n", path.c_str(), std::strerror(saved));
    if (std::remove(path.c_str()) != 0)
      std::fprintf(stderr, "qelpack: %s: cannot remove: %s\n", path.c_str(), std::strerror(errno));
  }
  return ok;
}
