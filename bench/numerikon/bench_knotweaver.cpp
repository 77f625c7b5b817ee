// Cubic B-spline on a 256^3 float volume: prefilter time against one copy of
// the volume, and evaluation (value, and value with gradient) at 10^6 random
// points against a direct trilinear interpolation of the same points. Single thread.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/timing.h"
#include "numerikon/knotweaver.h"

namespace {

using bench::secondsSince;

// Each coordinate must be at least 0 and below n - 1, because the cast truncates and the neighbour
// at index + 1 is read without a bounds check.
float trilinear(const std::vector<float>& v, unsigned n, double x, double y, double z)
{
  const int ix = static_cast<int>(x), iy = static_cast<int>(y), iz = static_cast<int>(z);
  const double fx = x - ix, fy = y - iy, fz = z - iz;
  // x runs fastest, then y, then z: with n = 256, at(1, 2, 3) reads element 1 + 256 * (2 + 256 *
  // 3) = 197121. The size_t cast keeps the product from wrapping at 32 bits for large volumes.
  auto at = [&](int a, int b, int c) { return static_cast<double>(v[a + n * (b + static_cast<std::size_t>(n) * c)]); };
  const double c00 = at(ix, iy, iz) * (1 - fx) + at(ix + 1, iy, iz) * fx;
  const double c10 = at(ix, iy + 1, iz) * (1 - fx) + at(ix + 1, iy + 1, iz) * fx;
  const double c01 = at(ix, iy, iz + 1) * (1 - fx) + at(ix + 1, iy, iz + 1) * fx;
  const double c11 = at(ix, iy + 1, iz + 1) * (1 - fx) + at(ix + 1, iy + 1, iz + 1) * fx;
  return static_cast<float>((c00 * (1 - fy) + c10 * fy) * (1 - fz) + (c01 * (1 - fy) + c11 * fy) * fz);
}

}  // namespace

int main(int argc, char** argv)
{
  const unsigned n = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 256;
  const int npoints = argc > 2 ? std::atoi(argv[2]) : 1000000;
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> value(0.0f, 1000.0f);
  std::vector<float> vol(static_cast<std::size_t>(n) * n * n);
  for (auto& v : vol) v = value(gen);

  // The upper bound keeps trilinear inside the volume: with n = 256 coordinates stay below
  // 254.999, so the cell index is at most 254 and its neighbour, 255, is the last sample.
  std::uniform_real_distribution<double> coord(0.0, n - 1.001);
  std::vector<double> pts(3 * static_cast<std::size_t>(npoints));
  for (auto& p : pts) p = coord(gen);

  auto t0 = bench::Clock::now();
  std::vector<float> copy(vol);
  const double t_copy = secondsSince(t0);

  t0 = bench::Clock::now();
  const std::vector<KNOTWEAVER::ExtrapolationType> et(3, KNOTWEAVER::Mirror);
  // The whole constructor call is what gets reported as prefilter time; the extrapolation vector
  // has one entry per axis.
  KNOTWEAVER::Knotweaver<float> spline(vol.data(), {n, n, n}, et, 3, false, 1e-8);
  const double t_build = secondsSince(t0);

  t0 = bench::Clock::now();
  // The sum is printed as a checksum at the end, which keeps the compiler from dropping the loop
  // as unused work; the two loops below do the same.
  double lin_sum = 0;
  for (int i = 0; i < npoints; ++i) lin_sum += trilinear(copy, n, pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]);
  const double t_lin = secondsSince(t0);

  t0 = bench::Clock::now();
  double spl_sum = 0;
  for (int i = 0; i < npoints; ++i) spl_sum += spline(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]);
  const double t_eval = secondsSince(t0);

  t0 = bench::Clock::now();
  double grad_sum = 0;
  // Allocated once, outside the loop, so the gradient time includes no allocation of this vector
  // per point.
  std::vector<float> g(3);
  for (int i = 0; i < npoints; ++i) {
    grad_sum += spline.ValAndDerivs(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2], g);
    grad_sum += g[0] + g[1] + g[2];
  }
  const double t_grad = secondsSince(t0);

  std::printf("volume %u^3 float, %d random points, cubic, one thread\n", n, npoints);
  std::printf("prefilter      %8.3f s   (%.1f x one copy of the volume, %.3f s)\n", t_build, t_build / t_copy, t_copy);
  std::printf("evaluation     %8.3f s   (%.1f x direct trilinear, %.3f s)\n", t_eval, t_eval / t_lin, t_lin);
  std::printf("with gradient  %8.3f s   (%.1f x value only)\n", t_grad, t_grad / t_eval);
  std::printf("per point      %8.1f ns\n", 1e9 * t_eval / npoints);
  std::printf("checksums      %.6g %.6g %.6g\n", spl_sum / npoints, lin_sum / npoints, grad_sum / npoints);
  return 0;
}
