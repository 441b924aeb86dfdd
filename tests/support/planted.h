// What someone who may write the program's directory can leave under a name the program is about
// to use, for the tests that the program replaces it rather than writing through it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/files.h"

enum class Planted {
  kLink,          // a symbolic link to "victim", a file of one byte 'v' written beside it
  kDanglingLink,  // a symbolic link to "new-file", which does not exist
  kFifo,
  kDirectory,
  kReadOnlyFile,  // a file of mode 0444: DOS would refuse to overwrite it
};

inline const char* PlantedName(Planted planted) {
  switch (planted) {
    case Planted::kLink:
      return "link";
    case Planted::kDanglingLink:
      return "dangling link";
    case Planted::kFifo:
      return "FIFO";
    case Planted::kDirectory:
      return "directory";
    case Planted::kReadOnlyFile:
      return "read-only file";
  }
  return "?";
}

// Writes "victim" and plants `planted` under `name`; false when the planting failed.
inline bool Plant(const char* name, Planted planted) {
  WriteBytes("victim", {'v'});
  switch (planted) {
    case Planted::kLink:
      return ::symlink("victim", name) == 0;
    case Planted::kDanglingLink:
      return ::symlink("new-file", name) == 0;
    case Planted::kFifo:
      return ::mkfifo(name, 0666) == 0;
    case Planted::kDirectory:
      return ::mkdir(name, 0755) == 0;
    case Planted::kReadOnlyFile:
      WriteBytes(name, {'r'}, 0444);
      return true;
  }
  return false;
}
