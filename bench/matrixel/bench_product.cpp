// Times C = A * B for 500 x 500 matrices through the matrix layer and through plain
// Armadillo in the same run (the variants interleaved, so machine load hits both
// alike) and prints the ratios of the medians. Exit status 1 if a ratio exceeds 1.5.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/timing.h"

#include "matrixel/matrixel.h"

namespace {

using bench::median;
using bench::seconds;

}  // namespace

int main(int argc, char** argv)
{
  const int n = 500;
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  arma::arma_rng::set_seed(7);
  const arma::mat a = arma::randu<arma::mat>(n, n);
  const arma::mat b = arma::randu<arma::mat>(n, n);
  const Matrix ma = a, mb = b;
  arma::mat plain_target(n, n);
  Matrix layer_target(n, n);
  double sink = 0;

  const std::function<void()> variants[] = {
      [&] { arma::mat c = a * b; sink += c(0, 0); },
      [&] { Matrix c = ma * mb; sink += c(1, 1); },
      [&] { plain_target = a * b; sink += plain_target(0, 0); },
      [&] { layer_target = ma * mb; sink += layer_target(1, 1); },
  };
  const int count = sizeof(variants) / sizeof(variants[0]);
  for (const auto& v : variants) v();  // warm-up: thread pool, caches
  std::vector<std::vector<double>> times(count);
  for (int k = 0; k < repeats; ++k)
    for (int i = 0; i < count; ++i) times[i].push_back(seconds(variants[i]));

  const double plain = median(times[0]), layer = median(times[1]);
  const double plain_assigned = median(times[2]), layer_assigned = median(times[3]);
  std::printf("500x500 product, median of %d interleaved runs\n", repeats);
  std::printf("  new matrix:  plain Armadillo %8.3f ms   layer %8.3f ms   ratio %.3f\n", plain * 1e3, layer * 1e3,
              layer / plain);
  std::printf("  assigned:    plain Armadillo %8.3f ms   layer %8.3f ms   ratio %.3f\n", plain_assigned * 1e3,
              layer_assigned * 1e3, layer_assigned / plain_assigned);
  std::printf("(checksum %g)\n", sink);
  return layer / plain <= 1.5 && layer_assigned / plain_assigned <= 1.5 ? 0 : 1;
}
