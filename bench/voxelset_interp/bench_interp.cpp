// Times an affine resampling of a 96x96x64 float volume (a small rotation and shift)
// by raw_affine_transform, trilinear and cubic spline, against plain loops that do the
// same sampling straight on the buffers in the same run (interleaved), and prints the
// ratios of the medians (library / plain loop).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/timing.h"

#include "numerikon/knotweaver.h"
#include "voxelset/resampling.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;

namespace {

using bench::medianSeconds;
using bench::Pair;


// Output voxel to input voxel: a rotation of 0.1 rad about z and a shift.
struct Mapping {
  // Row i yields input coordinate i from the output voxel (x, y, z); column 3 is the shift, in
  // voxels.
  double a[3][4];
};

// Output voxel (0, 0, 0) samples the input at (3.5, -2.25, 1.5), which lies outside in y, so the
// run also covers points beyond the volume.
Mapping mapping()
{
  const double c = std::cos(0.1), s = std::sin(0.1);
  return {{{c, -s, 0, 3.5}, {s, c, 0, -2.25}, {0, 0, 1, 1.5}}};
}

// Builds the same map as plainResample uses, as a 4x4 homogeneous matrix with 1-based indices, and
// returns its inverse, so both sides of a pair sample the same points.
Matrix affineOf(const Mapping& m)
{
  // raw_affine_transform takes the input-to-output map.
  Matrix inv(4, 4);
  // The loop fills only the top three rows; the bottom one must read 0 0 0 1 for the inverse to be
  // an affine map.
  inv = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) inv(i + 1, j + 1) = m.a[i][j];
  inv(4, 4) = 1.0;
  return inv.i();
}

// Blends the eight surrounding voxels along x, then y, then z. Neighbours outside the volume count
// as 0, so values fade out over one voxel at the border: x = -0.25 gives ix = -1 and dx = 0.75,
// hence 0.75 of voxel 0.
float plainTrilinear(const float* d, int64_t X, int64_t Y, int64_t Z, float x, float y, float z)
{
  // floor, not a bare cast, which would round -0.25 up to 0 and make dx negative.
  const int64_t ix = static_cast<int64_t>(std::floor(x)), iy = static_cast<int64_t>(std::floor(y)),
                iz = static_cast<int64_t>(std::floor(z));
  auto at = [&](int64_t i, int64_t j, int64_t k) -> float {
    return (i < 0 || j < 0 || k < 0 || i >= X || j >= Y || k >= Z) ? 0.0f : d[i + X * (j + Y * k)];
  };
  const float dx = x - ix, dy = y - iy, dz = z - iz;
  const float c00 = at(ix, iy, iz) + (at(ix + 1, iy, iz) - at(ix, iy, iz)) * dx;
  const float c10 = at(ix, iy + 1, iz) + (at(ix + 1, iy + 1, iz) - at(ix, iy + 1, iz)) * dx;
  const float c01 = at(ix, iy, iz + 1) + (at(ix + 1, iy, iz + 1) - at(ix, iy, iz + 1)) * dx;
  const float c11 = at(ix, iy + 1, iz + 1) + (at(ix + 1, iy + 1, iz + 1) - at(ix, iy + 1, iz + 1)) * dx;
  const float c0 = c00 + (c10 - c00) * dy, c1 = c01 + (c11 - c01) * dy;
  return c0 + (c1 - c0) * dz;
}

// Calls sample once per output voxel, with x running fastest as in the buffer layout; out must
// hold X * Y * Z floats.
template <class F>
void plainResample(const Mapping& m, int64_t X, int64_t Y, int64_t Z, float* out, F&& sample)
{
  for (int64_t z = 0; z < Z; ++z)
    for (int64_t y = 0; y < Y; ++y)
      for (int64_t x = 0; x < X; ++x) {
        // Summed in double and narrowed once, so float rounding does not build up across the
        // terms.
        const float px = static_cast<float>(m.a[0][0] * x + m.a[0][1] * y + m.a[0][2] * z + m.a[0][3]);
        const float py = static_cast<float>(m.a[1][0] * x + m.a[1][1] * y + m.a[1][2] * z + m.a[1][3]);
        const float pz = static_cast<float>(m.a[2][0] * x + m.a[2][1] * y + m.a[2][2] * z + m.a[2][3]);
        out[x + X * (y + Y * z)] = sample(px, py, pz);
      }
}

}  // namespace

int main(int argc, char** argv)
{
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int64_t X = 96, Y = 96, Z = 64;
  volume<float> vin(X, Y, Z), vout(X, Y, Z), plain(X, Y, Z);
  float* p = vin.nsfbegin();
  for (int64_t i = 0; i < vin.totalElements(); ++i) p[i] = static_cast<float>(std::sin(0.001 * i) * 100.0);
  const Mapping m = mapping();
  const Matrix aff = affineOf(m);
  const std::vector<unsigned int> dims{static_cast<unsigned>(X), static_cast<unsigned>(Y), static_cast<unsigned>(Z)};
  // Constructed ahead of the timings, so the plain side of the spline pair pays only for
  // evaluation.
  const KNOTWEAVER::Knotweaver<float> cubic(vin.fbegin(), dims,
                                            {KNOTWEAVER::Zeros, KNOTWEAVER::Zeros, KNOTWEAVER::Zeros}, 3, true);
  const float* data = vin.fbegin();

  const std::vector<Pair> pairs = {
      {"trilinear affine", [&] {
         // Both pairs share vin, so each library call selects its own method; the setup below
         // leaves it on spline.
         vin.setinterpolationmethod(trilinear);
         raw_affine_transform(vin, vout, aff);
       },
       [&] {
         plainResample(m, X, Y, Z, plain.nsfbegin(),
                       [&](float x, float y, float z) { return plainTrilinear(data, X, Y, Z, x, y, z); });
       }},
      {"cubic spline affine (cache built)", [&] {
         vin.setinterpolationmethod(spline);
         raw_affine_transform(vin, vout, aff);
       },
       [&] {
         plainResample(m, X, Y, Z, plain.nsfbegin(), [&](float x, float y, float z) {
           // The voxel above must exist too: x = 95 passes, but x = 95.2 has ceil 96 and yields 0,
           // without the fade of plainTrilinear.
           const bool inside = x >= 0 && y >= 0 && z >= 0 && std::ceil(x) < X && std::ceil(y) < Y && std::ceil(z) < Z;
           return inside ? static_cast<float>(cubic(x, y, z)) : 0.0f;
         });
       }},
  };

  // Done before the timings so that the first spline repeat does not include preparing the
  // coefficients.
  vin.setinterpolationmethod(spline);
  vin.forcesplinecoefcalculation();
  std::printf("affine resampling of %lldx%lldx%lld floats, %d repeats (median seconds)\n",
              static_cast<long long>(X), static_cast<long long>(Y), static_cast<long long>(Z), repeats);
  for (const Pair& pair : pairs) {
    const auto [library, plain] = medianSeconds(pair, repeats);
    std::printf("%-36s library %.4f  plain %.4f  ratio %.2f\n", pair.name.c_str(), library, plain, library / plain);
  }
  return 0;
}
