// A file stream with a sticky failure status, as the decompression wrapper needs it: the first
// failed operation sets the status and it stays set; a stream in failure neither reads nor
// writes. Nothing is buffered and nothing here ends the program: callers look at Failed().
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/os_file.h"

class FileStream {
 public:
  FileStream() = default;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream() { Close(); }

  // Opens an existing file for reading only; on failure the stream is failed and closed.
  void OpenRead(const char* name);
  // Creates a file afresh (OsCreateFresh, dos/os_file.h): whatever stood under the name is
  // replaced, never followed or opened; on failure the stream is failed and closed.
  void Create(const char* name);
  // Reads `count` bytes; fewer is a failure.
  void Read(void* buffer, size_t count);
  // Writes `count` bytes; storing fewer is a failure.
  void Write(const void* buffer, size_t count);
  // The file's length in bytes, or -1 (and a failure) when it cannot be had.
  int64_t Size();
  // Closes the file if it is open; reports nothing.
  void Close();
  bool Failed() const { return failed_; }

 private:
  OsFile fd_ = kNoFile;
  bool failed_ = false;
};
