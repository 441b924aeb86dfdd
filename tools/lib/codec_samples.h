// Deterministic sample inputs for the archive codec's tests, benchmark and fuzz seeds: the same
// bytes on every run and every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// `size` bytes of uniformly spread pseudo-random values, one sequence per `seed`.
std::vector<uint8_t> RandomSample(size_t size, uint32_t seed);
// `size` bytes of English-like prose: words, punctuation and CR LF line ends.
std::vector<uint8_t> TextSample(size_t size, uint32_t seed);
// Twelve 4,002-byte screen records (48,024 bytes): 2,001 CP437 characters of a framed text-mode
// picture, then 2,001 attribute bytes in runs, as the screen file holds them.
std::vector<uint8_t> ScreenSample();
// About `size` bytes of mixed content in blocks: text, random binary, runs of one byte, small
// integers and screen pictures.
std::vector<uint8_t> MixedSample(size_t size);
