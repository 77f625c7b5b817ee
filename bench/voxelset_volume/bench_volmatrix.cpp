// Times matrix(mask, true) and setmatrix(..., mask, 0, true) of a 64x64x40 series of
// 66 frames with half the voxels in the mask, against plain voxel-by-voxel loops over
// the same buffers in the same run (interleaved), and prints the ratios of the medians.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/timing.h"

#include "voxelset/voxelset.h"

using namespace VOXELSET;

namespace {

using bench::median;
using bench::seconds;

}  // namespace

int main(int argc, char** argv)
{
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int64_t X = 64, Y = 64, Z = 40, T = 66;
  volume<double> data(X, Y, Z, T), mask(X, Y, Z);
  double* d = data.nsfbegin();
  for (int64_t i = 0; i < data.totalElements(); ++i) d[i] = static_cast<double>(i % 977) * 0.5;
  double* m = mask.nsfbegin();
  // Tests bit 7 of the product, which is set for exactly half of any 256 consecutive indices: i =
  // 1 and 4 are inside, 0, 2 and 3 are not. That puts 81920 of 163840 voxels in the mask.
  for (int64_t i = 0; i < mask.totalElements(); ++i) m[i] = ((i * 2654435761u) >> 7) % 2 ? 1.0 : 0.0;
  const int64_t nv = data.nvoxels();
  int64_t inside = 0;
  // Uses the same threshold as the loops below, so k ends exactly at inside * T and stays within
  // columns.
  for (int64_t v = 0; v < nv; ++v) inside += m[v] > 0.5;
  double sink = 0;

  Matrix fromLibrary;
  std::vector<double> plainColumns;
  volume<double> restored;
  std::vector<double> plainVolume(static_cast<size_t>(data.totalElements()));
  // Order matters: the third entry reads the matrix left by the first, and the fourth the columns
  // left by the second.
  const std::function<void()> variants[] = {
      [&] {
        fromLibrary = data.matrix(mask, true);
        sink += fromLibrary(1, 1);
      },
      [&] {
        std::vector<double> columns(static_cast<size_t>(inside * T));  // a fresh result, as the library's
        size_t k = 0;
        // Gathers each voxel's 66 samples side by side, though in d they lie nv elements apart.
        for (int64_t v = 0; v < nv; ++v)
          if (m[v] > 0.5)
            for (int64_t t = 0; t < T; ++t) columns[k++] = d[v + t * nv];
        sink += columns[0];
        // Keeps the result for the fourth entry; the previous columns are freed within the timed
        // call.
        plainColumns.swap(columns);
      },
      [&] {
        restored.setmatrix(fromLibrary, mask, 0.0, true);
        sink += restored.value(1, 1, 1);
      },
      [&] {
        // Voxels outside the mask must read 0, like the 0.0 passed to setmatrix.
        std::fill(plainVolume.begin(), plainVolume.end(), 0.0);
        size_t k = 0;
        for (int64_t v = 0; v < nv; ++v)
          if (m[v] > 0.5)
            for (int64_t t = 0; t < T; ++t) plainVolume[v + t * nv] = plainColumns[k++];
        sink += plainVolume[1];
      },
  };
  const int count = sizeof(variants) / sizeof(variants[0]);
  // An untimed round that fills fromLibrary and plainColumns and gives restored its first contents
  // before timing starts.
  for (const auto& v : variants) v();
  std::vector<std::vector<double>> times(count);
  for (int r = 0; r < repeats; ++r)
    for (int i = 0; i < count; ++i) times[i].push_back(seconds(variants[i]));

  std::printf("matrix(mask):    %.4f s, plain loop %.4f s, ratio %.2f\n", median(times[0]), median(times[1]),
              median(times[0]) / median(times[1]));
  std::printf("setmatrix(mask): %.4f s, plain loop %.4f s, ratio %.2f\n", median(times[2]), median(times[3]),
              median(times[2]) / median(times[3]));
  // Printing sink keeps the results in use, so the loops cannot be optimised away.
  std::printf("(checksum %g)\n", sink);
  return 0;
}
