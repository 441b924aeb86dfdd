// A fresh, empty working directory for one test, removed again afterwards.
#pragma once

#include <stdlib.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <random>
#include <string>

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp: a random name in the temporary folder, tried until one is new.
    std::random_device random;
    do {
      path_ = (std::filesystem::temp_directory_path() / ("qel-test-" + std::to_string(random())))
                  .string();
    } while (!std::filesystem::create_directory(path_));
#else
    char pattern[] = "/tmp/qel-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
#endif
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::filesystem::current_path(old_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const {
    return path_;
  }

 private:
  std::string path_;
  std::filesystem::path old_;
};
