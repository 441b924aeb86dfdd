/*
 * Makes the spool directory when it is missing, then examines whatever holds the name, so that a
 * new directory and an old one pass the same checks.
 */
#include "runner/spool_dir.h"

#include <errno.h>
#include <sys/stat.h>

#include <stdexcept>

#include "runner/system_calls.h"

void EnsureSpoolDir(const std::string& spool) {
  // EEXIST tells only that the name is taken, perhaps by a file.
  if (mkdir(spool.c_str(), 0750) != 0 && errno != EEXIST) ThrowErrno("creating " + spool);
  std::string last = spool;  // "link/" would name the link's target
  while (last.size() > 1 && last.back() == '/') last.pop_back();
  struct stat st;
  if (lstat(last.c_str(), &st) != 0) ThrowErrno("the spool " + spool);
  if (S_ISLNK(st.st_mode))
    throw std::runtime_error("the spool " + spool + " is a symbolic link (give its target)");
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("the spool " + spool + " is not a directory");
}
