// The length of the screen archive appended to qel.exe. The build measures the archive it
// appends and generates the definition, so the two can never disagree.
#pragma once

#include <cstdint>

extern const int32_t ARCHIVE_SIZE;
