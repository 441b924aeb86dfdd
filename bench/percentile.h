// The percentile every benchmark reports, by nearest rank.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// The smallest of `values` with at least `fraction` (0-1) of them at or below it; NaN for none.
// The rank is taken a hair low, so that 0.07 x 100 is rank 7 and not 8 by rounding.
inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  double rank = std::ceil(fraction * static_cast<double>(values.size()) - 1e-9);
  size_t index = static_cast<size_t>(std::max(rank, 1.0));
  return values[std::min(index, values.size()) - 1];
}
