// The benchmark peer as a command: peer_explode IN OUT decodes the file IN into OUT with the
// linked library's explode, reading and writing through stdio in the callbacks, the way a
// plain command over that library does. Exit status 0 when the library reports success.
#include <cstdio>
#include <memory>

#include "peer_codec.h"

namespace {

struct Files {
  std::FILE* in;
  std::FILE* out;
  bool failed;
};

unsigned int ReadFile(char* buf, unsigned int* size, void* param) {
  Files& f = *static_cast<Files*>(param);
  size_t n = std::fread(buf, 1, *size, f.in);
  if (n < *size && std::ferror(f.in)) f.failed = true;
  return unsigned(n);
}

void WriteFile(char* buf, unsigned int* size, void* param) {
  Files& f = *static_cast<Files*>(param);
  if (std::fwrite(buf, 1, *size, f.out) != *size) f.failed = true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: peer_explode IN OUT\n");
    return 2;
  }
  Files f{std::fopen(argv[1], "rb"), std::fopen(argv[2], "wb"), false};
  if (!f.in || !f.out) {
    std::perror("peer_explode: open");
    return 1;
  }
  std::unique_ptr<char[]> work(new char[PEER_WORK_SIZE]);
  unsigned result = explode(ReadFile, WriteFile, work.get(), &f);
  if (std::fclose(f.in) != 0 || std::fclose(f.out) != 0) f.failed = true;
  if (f.failed) std::fprintf(stderr, "peer_explode: a read or write failed\n");
  return result == 0 && !f.failed ? 0 : 1;
}
