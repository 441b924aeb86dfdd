// Whole-file output of the qelpack commands.
#pragma once

#include <cstddef>
#include <string>

// Writes `size` bytes as the whole file `path`. On failure it says why on stderr
// ("qelpack: PATH: cannot create: ...") and leaves no partial file behind.
bool WriteWholeFile(const std::string& path, const void* data, size_t size);
