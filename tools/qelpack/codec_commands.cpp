// qelpack implode / explode: the archive's encoder and decoder on whole files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/implode.h"
#include "qelpack/command_registry.h"
#include "qelpack/file_output.h"

namespace {

// Reads all of `path` into `bytes`; on failure says why on stderr.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "qelpack: cannot open '%s': %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bytes.clear();
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  bool failed = std::ferror(file) != 0;
  int read_errno = errno;
  if (std::fclose(file) != 0 && !failed) failed = true, read_errno = errno;
  if (failed)
    std::fprintf(stderr, "qelpack: cannot read '%s': %s\n", path.c_str(),
                 std::strerror(read_errno));
  return !failed;
}

const char IMPLODE_USAGE[] = "implode [--best] [--ascii] [--dict 1024|2048|4096] IN OUT";
const char EXPLODE_USAGE[] = "explode IN OUT";

int UsageError(const char* usage, const std::string& problem) {
  std::fprintf(stderr, "qelpack: %s\nusage: qelpack %s\n", problem.c_str(), usage);
  return 2;
}

int RunImplode(const std::vector<std::string>& args) {
  uint8_t literal_coding = LITERALS_PLAIN;
  int dictionary_code = MAX_DICTIONARY_CODE;
  bool best = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ascii") {
      literal_coding = LITERALS_CODED;
    } else if (args[i] == "--best") {
      best = true;
    } else if (args[i] == "--dict") {
      if (i + 1 == args.size()) return UsageError(IMPLODE_USAGE, "--dict needs a size");
      const std::string& size = args[++i];
      dictionary_code = size.find_first_not_of("0123456789") == std::string::npos && size.size() < 6
                            ? DictionaryCode(std::stoi(size))
                            : 0;
      if (dictionary_code == 0)
        return UsageError(IMPLODE_USAGE,
                          "dictionary size '" + size + "' is not 1024, 2048 or 4096");
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return UsageError(IMPLODE_USAGE, "unknown option '" + args[i] + "'");
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return UsageError(IMPLODE_USAGE, "needs an input and an output file");
  std::vector<uint8_t> data;
  if (!ReadWholeFile(files[0], data)) return 1;
  std::vector<uint8_t> stream = best ? ImplodeBest(data, literal_coding, dictionary_code)
                                     : Implode(data, literal_coding, dictionary_code);
  if (!WriteWholeFile(files[1], stream.data(), stream.size())) return 1;
  std::printf("%zu bytes -> %zu bytes\n", data.size(), stream.size());
  return 0;
}

// ---- explode: file to file through the decoder's callbacks --------------------------------
// Both files move in blocks of FILE_BLOCK bytes, so a file of many megabytes costs a few dozen
// system calls; the decoder still sees reads of 2,048 bytes and writes of at most 4,096.

constexpr size_t FILE_BLOCK = 1 << 20;  // a multiple of EXPLODE_READ_SIZE

struct ExplodeFiles {
  std::FILE* in;
  std::FILE* out;
  std::unique_ptr<uint8_t[]> in_block;
  size_t in_pos, in_len;  // next unread byte of in_block, bytes in it
  std::unique_ptr<uint8_t[]> out_block;
  size_t out_len;   // bytes gathered in out_block
  size_t written;   // bytes decoded in all
  int read_errno;   // 0, or why reading failed
  int write_errno;  // 0, or why writing failed; nothing more is written then
};
void FlushOutput(ExplodeFiles& files) {
  if (files.out_len == 0 || files.write_errno != 0) return;
  if (std::fwrite(files.out_block.get(), 1, files.out_len, files.out) != files.out_len)
    files.write_errno = errno ? errno : EIO;
  files.out_len = 0;
}

uint16_t ReadInput(void* context, uint8_t* buffer, uint16_t& size) {
  ExplodeFiles& files = *static_cast<ExplodeFiles*>(context);
  if (files.in_pos == files.in_len && files.read_errno == 0) {
    files.in_len = std::fread(files.in_block.get(), 1, FILE_BLOCK, files.in);
    files.in_pos = 0;
    if (files.in_len < FILE_BLOCK && std::ferror(files.in)) files.read_errno = errno ? errno : EIO;
  }
  size_t n = std::min<size_t>(size, files.in_len - files.in_pos);
  std::memcpy(buffer, files.in_block.get() + files.in_pos, n);
  files.in_pos += n;
  return uint16_t(n);
}

uint16_t WriteOutput(void* context, uint8_t* buffer, uint16_t& size) {
  ExplodeFiles& files = *static_cast<ExplodeFiles*>(context);
  if (files.out_len + size > FILE_BLOCK) FlushOutput(files);
  std::memcpy(files.out_block.get() + files.out_len, buffer, size);
  files.out_len += size;
  files.written += size;
  return size;
}

// Opens both files unbuffered (the blocks are the buffers). On failure says why on stderr.
bool OpenExplodeFiles(ExplodeFiles& files, const std::string& in, const std::string& out) {
  files.in = std::fopen(in.c_str(), "rb");
  if (!files.in) {
    std::fprintf(stderr, "qelpack: cannot open '%s': %s\n", in.c_str(), std::strerror(errno));
    return false;
  }
  files.out = std::fopen(out.c_str(), "wb");
  if (!files.out) {
    std::fprintf(stderr, "qelpack: %s: cannot create: %s\n", out.c_str(), std::strerror(errno));
    std::fclose(files.in);
    return false;
  }
  std::setvbuf(files.in, nullptr, _IONBF, 0);
  std::setvbuf(files.out, nullptr, _IONBF, 0);
  files.in_block.reset(new uint8_t[FILE_BLOCK]);
  files.out_block.reset(new uint8_t[FILE_BLOCK]);
  files.in_pos = files.in_len = files.out_len = files.written = 0;
  files.read_errno = files.write_errno = 0;
  return true;
}

// Flushes and closes both files; false (with the reason on stderr, and the output removed) when
// reading or writing failed.
bool CloseExplodeFiles(ExplodeFiles& files, const std::string& in, const std::string& out) {
  FlushOutput(files);
  if (std::fclose(files.out) != 0 && files.write_errno == 0) files.write_errno = errno;
  std::fclose(files.in);  // read-only: its close has nothing left to report
  if (files.read_errno != 0)
    std::fprintf(stderr, "qelpack: cannot read '%s': %s\n", in.c_str(),
                 std::strerror(files.read_errno));
  if (files.write_errno != 0)
    std::fprintf(stderr, "qelpack: %s: cannot write: %s\n", out.c_str(),
                 std::strerror(files.write_errno));
  if (files.read_errno == 0 && files.write_errno == 0) return true;
  if (std::remove(out.c_str()) != 0)
    std::fprintf(stderr, "qelpack: %s: cannot remove: %s\n", out.c_str(), std::strerror(errno));
  return false;
}

// What went wrong with a stream, after the decoder's result and whether it met the end-of-stream
// code; null when nothing did.
const char* ExplodeProblem(uint16_t result, bool end_met) {
  switch (result) {
    case EXPLODE_DONE:
      return end_met ? nullptr : "is cut short: its end-of-stream code was not met";
    case EXPLODE_BAD_DICTIONARY:
      return "is refused: its dictionary size code (second byte) is not 4, 5 or 6";
    case EXPLODE_BAD_LITERAL_CODING:
      return "is refused: its literal coding (first byte) is not 0 or 1";
    case EXPLODE_SHORT_INPUT:
      return "is refused: it holds 4 bytes or fewer";
    default:
      return "is broken: it ends inside a copy, or a copy reaches before the output's start";
  }
}

// Decodes IN into OUT. Exit status 0 only when the stream decoded cleanly to its end-of-stream
// code: a refused or broken stream, and a stream cut short (its input ran out between two codes,
// which the decoder's result alone does not tell), exit 1 with the bytes decoded in OUT.
int RunExplode(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError(EXPLODE_USAGE, "needs an input and an output file");
  for (const std::string& arg : args)
    if (arg.size() > 1 && arg[0] == '-')
      return UsageError(EXPLODE_USAGE, "unknown option '" + arg + "'");
  ExplodeFiles files;
  if (!OpenExplodeFiles(files, args[0], args[1])) return 1;
  std::unique_ptr<uint8_t[]> work(new uint8_t[EXPLODE_WORK_SIZE]);
  uint16_t result = ExplodeWith(ReadInput, &files, WriteOutput, &files, work.get());
  bool end_met = ExplodeEndMet(work.get());
  if (!CloseExplodeFiles(files, args[0], args[1])) return 1;
  std::printf("result %u, %zu bytes\n", unsigned(result), files.written);
  const char* problem = ExplodeProblem(result, end_met);
  if (problem) std::fprintf(stderr, "qelpack: '%s' %s\n", args[0].c_str(), problem);
  return problem ? 1 : 0;
}

const bool implode_registered = RegisterCommand({"implode", IMPLODE_USAGE, RunImplode});
const bool explode_registered = RegisterCommand({"explode", EXPLODE_USAGE, RunExplode});

}  // namespace
