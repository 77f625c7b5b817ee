// Wall-clock helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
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

// One operation done by the library and by a plain loop, timed side by side.
struct Pair {
  std::string name;
  std::function<void()> library;
  std::function<void()> plain;
};

// Median seconds of the library's and of the plain loop's run over `repeats` alternating calls.
inline std::pair<double, double> medianSeconds(const Pair& pair, int repeats) {
  std::vector<double> library, plain;
  for (int r = 0; r < repeats; ++r) {
    library.push_back(seconds(pair.library));
    plain.push_back(seconds(pair.plain));
  }
  return {median(library), median(plain)};
}

}  // namespace bench
