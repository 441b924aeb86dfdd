// qelpack implode / explode: the archive's encoder and decoder on whole files.
#include <cerrno>
#include <cstdio>
#include <cstring>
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

const char IMPLODE_USAGE[] = "implode [--ascii] [--dict 1024|2048|4096] IN OUT";
const char EXPLODE_USAGE[] = "explode IN OUT";

int UsageError(const char* usage, const std::string& problem) {
  std::fprintf(stderr, "qelpack: %s\nusage: qelpack %s\n", problem.c_str(), usage);
  return 2;
}

int RunImplode(const std::vector<std::string>& args) {
  uint8_t literal_coding = LITERALS_PLAIN;
  int dictionary_code = MAX_DICTIONARY_CODE;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ascii") {
      literal_coding = LITERALS_CODED;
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
  std::vector<uint8_t> stream = Implode(data, literal_coding, dictionary_code);
  if (!WriteWholeFile(files[1], stream.data(), stream.size())) return 1;
  std::printf("%zu bytes -> %zu bytes\n", data.size(), stream.size());
  return 0;
}

int RunExplode(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError(EXPLODE_USAGE, "needs an input and an output file");
  for (const std::string& arg : args)
    if (arg.size() > 1 && arg[0] == '-')
      return UsageError(EXPLODE_USAGE, "unknown option '" + arg + "'");
  std::vector<uint8_t> stream;
  if (!ReadWholeFile(args[0], stream)) return 1;
  ExplodeRun run = ExplodeBytes(stream);
  if (!WriteWholeFile(args[1], run.output.data(), run.output.size())) return 1;
  std::printf("result %u, %zu bytes\n", unsigned(run.result), run.output.size());
  return run.result == EXPLODE_DONE ? 0 : 1;
}

const bool implode_registered = RegisterCommand({"implode", IMPLODE_USAGE, RunImplode});
const bool explode_registered = RegisterCommand({"explode", EXPLODE_USAGE, RunExplode});

}  // namespace
