#pragma once

// Arithmetic the benchmarks share over their samples.

#include <algorithm>
#include <vector>

namespace tressival::bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace tressival::bench
