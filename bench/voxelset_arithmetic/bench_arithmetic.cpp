// Times scalar and voxel-wise operators of a 64x64x40 series of 20 frames (float and
// int) against plain loops over the same buffers in the same run (interleaved), and
// prints the ratios of the medians (library / plain loop).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/timing.h"

#include "voxelset/voxelset.h"

using namespace VOXELSET;

namespace {

using bench::medianSeconds;
using bench::Pair;


}  // namespace

// The entries of the table capture the same buffers by reference, and the in-place ones keep
// changing series and counts from call to call, so values drift during the run while the sizes
// stay fixed.
int main(int argc, char** argv)
{
  // An argument that atoi reads as 0, such as a word, becomes 1, since median needs at least one
  // timing.
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int64_t X = 64, Y = 64, Z = 40, T = 20;
  volume<float> series(X, Y, Z, T), frame(X, Y, Z);
  volume<int> counts(X, Y, Z, T);
  float* s = series.nsfbegin();
  for (int64_t i = 0; i < series.totalElements(); ++i) s[i] = 1.0f + static_cast<float>(i % 977) * 0.5f;
  float* f = frame.nsfbegin();
  for (int64_t i = 0; i < frame.totalElements(); ++i) f[i] = 0.25f + static_cast<float>(i % 113);
  int* c = counts.nsfbegin();
  for (int64_t i = 0; i < counts.totalElements(); ++i) c[i] = static_cast<int>(i % 100003) - 50000;
  const int64_t n = series.totalElements(), m = frame.totalElements();

  const std::vector<Pair> pairs = {
      {"float *= scalar", [&] { series *= 1.0001f; },
       [&] {
         float* p = series.nsfbegin();
         for (int64_t i = 0; i < n; ++i) p[i] *= 1.0001f;
       }},
      {"float /= scalar", [&] { series /= 1.0001f; },
       [&] {
         float* p = series.nsfbegin();
         for (int64_t i = 0; i < n; ++i) p[i] /= 1.0001f;
       }},
      {"4D float += 3D", [&] { series += frame; },
       [&] {
         float* p = series.nsfbegin();
         const float* q = frame.fbegin();
         // i % m replays the single 3D frame for every time point: m is 163840, so element 163840,
         // the first voxel of the second frame, takes q[0] again.
         for (int64_t i = 0; i < n; ++i) p[i] += q[i % m];
       }},
      {"int += scalar", [&] { counts += 3; },
       [&] {
         int* p = counts.nsfbegin();
         // Unsigned addition wraps on overflow, which would be undefined behaviour in int.
         for (int64_t i = 0; i < n; ++i) p[i] = static_cast<int>(static_cast<unsigned>(p[i]) + 3u);
       }},
      {"float a * b (new)", [&] { const volume<float> r = series * frame; },
       [&] {
         // Allocated inside the timed call because the library's product also makes a new volume;
         // the vector's zero fill counts towards the plain time.
         std::vector<float> r(static_cast<size_t>(n));
         const float* p = series.fbegin();
         const float* q = frame.fbegin();
         for (int64_t i = 0; i < n; ++i) r[i] = p[i] * q[i % m];
       }},
  };

  std::printf("%-20s %12s %12s %8s\n", "operation", "library s", "plain s", "ratio");
  for (const Pair& pair : pairs) {
    const auto [a, b] = medianSeconds(pair, repeats);
    // A ratio above 1 means the library took longer.
    std::printf("%-20s %12.6f %12.6f %8.2f\n", pair.name.c_str(), a, b, a / b);
  }
  return 0;
}
