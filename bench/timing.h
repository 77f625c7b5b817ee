// Wall-clock helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds since t0.
inline double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Seconds one call of run takes.
inline double seconds(const std::function<void()>& run) {
  const Clock::time_point t0 = Clock::now();
  run();
  return secondsSince(t0);
}

// Median of a non-empty sample of timings.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench
