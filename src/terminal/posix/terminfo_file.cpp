/*
 * Builds an ordered list of directories from environment values, then walks it for one terminal's
 * compiled entry. TerminfoDirectories only assembles strings; LoadTerminfo opens the files, so the
 * list's order decides which entry wins. The first file read within the size limit ends the
 * search, even when it fails to parse.
 */
#include "terminal/posix/terminfo_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr const char* kSystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                              "/usr/share/terminfo"};
constexpr size_t kMaxEntryBytes = 1 << 16;  // ncurses' own limit for a compiled entry is 32768

void AddSystemDirectories(std::vector<std::string>& dirs) {
  for (const char* dir : kSystemDirectories) dirs.emplace_back(dir);
}

// A name that stays one file name: not empty, no '/', not "." or "..", no control byte.
bool SafeName(const char* term) {
  if (!term || !*term || std::strcmp(term, ".") == 0 || std::strcmp(term, "..") == 0) return false;
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and be
  // refused as control bytes.
  for (const char* p = term; *p; ++p)
    if (*p == '/' || static_cast<unsigned char>(*p) < 32) return false;
  return std::strlen(term) < 256;
}

bool ReadSmallFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An oversized file counts as unread, so LoadTerminfo moves on to its next candidate.
  return !in.bad() && bytes.size() <= kMaxEntryBytes;
}

}  // namespace

std::vector<std::string> TerminfoDirectories(const char* terminfo, const char* home,
                                             const char* terminfo_dirs) {
  std::vector<std::string> dirs;
  if (terminfo && *terminfo) dirs.emplace_back(terminfo);
  if (home && *home) dirs.push_back(std::string(home) + "/.terminfo");
  if (terminfo_dirs && *terminfo_dirs) {
    std::stringstream list(terminfo_dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
      if (dir.empty())
        AddSystemDirectories(dirs);
      else
        dirs.push_back(dir);
    }
    // getline yields no empty member after a final colon: "/a:" gives only "/a", so the system
    // directories it stands for are added here.
    if (terminfo_dirs[std::strlen(terminfo_dirs) - 1] == ':') AddSystemDirectories(dirs);
  }
  AddSystemDirectories(dirs);
  return dirs;
}

bool LoadTerminfo(const char* term, const std::vector<std::string>& directories,
                  TerminfoEntry& entry) {
  if (!SafeName(term)) return false;
  char hex[3];
  // Without the cast, a negative char such as 0xe9 would print as "ffffffe9" and be cut to "ff".
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& dir : directories) {
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      std::string bytes;
      if (ReadSmallFile(dir + "/" + sub + "/" + term, bytes))
        return ParseTerminfo(bytes, entry) == TerminfoResult::kOk;
    }
  }
  return false;
}
