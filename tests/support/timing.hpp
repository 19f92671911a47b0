// A monotonic clock in milliseconds and the median of a series, for timed
// waits in tests and the figures of the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace duskmere::test {

inline long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The middle value, or the mean of the two middle values of an even count;
// the series must not be empty.
template <class T>
double median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? static_cast<double>(v[n / 2]) : (static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) / 2;
}

}  // namespace duskmere::test
