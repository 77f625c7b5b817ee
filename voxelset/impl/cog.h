// Centre of gravity and principal axes of a volume's first frame: the free templates
// calc_cog and calc_principleaxes and the members that call them.
#ifndef VOXELSET_IMPL_COG_H
#define VOXELSET_IMPL_COG_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <type_traits>

#include "matrixel/matrixel.h"
#include "voxelset/volume.h"

namespace VOXELSET {
namespace detail {

// v - vmin in the element type's arithmetic, as a double; integers are subtracted in
// 64 bits, so a range wider than int does not overflow.
template <class T>
inline double weight_above(T v, T vmin)
{
  if constexpr (std::is_floating_point<T>::value)
    return static_cast<double>(static_cast<T>(v - vmin));
  else
    return static_cast<double>(static_cast<int64_t>(v) - static_cast<int64_t>(vmin));
}

template <class T>
inline double magnitude_weight(T v)
{
  if constexpr (std::is_same<T, float>::value)
    return static_cast<double>(std::fabs(v));
  else
    return std::fabs(static_cast<double>(v));
}

// Voxels per block of the running sums: max(1000, floor(sqrt(voxels per frame))).
inline int64_t cog_block_size(int64_t nvoxels)
{
  return std::max<int64_t>(1000, static_cast<int64_t>(std::sqrt(static_cast<double>(nvoxels))));
}

}  // namespace detail

// Intensity-weighted mean voxel position (x, y, z) of the first frame. Weights are |v|
// with abscog, else v - min() of the whole volume.
template <class T>
ColumnVector calc_cog(const volume<T>& vol, bool abscog)
{
  double cog[3] = {0.0, 0.0, 0.0};
  double total = 0.0;
  const T vmin = vol.min();
  const int64_t nlim = detail::cog_block_size(vol.nvoxels());
  double vx = 0.0, vy = 0.0, vz = 0.0, tot = 0.0;
  int64_t counted = 0;
  const T* p = vol.fbegin();
  for (int64_t z = 0; z < vol.zsize() && vol.totalElements() > 0; ++z)
    for (int64_t y = 0; y < vol.ysize(); ++y)
      for (int64_t x = 0; x < vol.xsize(); ++x, ++p) {
        const double w = abscog ? detail::magnitude_weight(*p) : detail::weight_above(*p, vmin);
        vx += static_cast<double>(x) * w;
        vy += static_cast<double>(y) * w;
        vz += static_cast<double>(z) * w;
        tot += w;
        if (++counted > nlim) {
          cog[0] += vx;
          cog[1] += vy;
          cog[2] += vz;
          total += tot;
          vx = vy = vz = tot = 0.0;
          counted = 0;
        }
      }
  cog[0] += vx;
  cog[1] += vy;
  cog[2] += vz;
  total += tot;
  if (std::fabs(total) < 1e-5) {
    std::cerr << "WARNING::in calculating COG, total = 0.0" << std::endl;
    total = 1.0;
  }
  ColumnVector v_cog(3);
  for (int i = 0; i < 3; ++i) v_cog(i + 1) = cog[i] / total;
  return v_cog;
}

// Unit eigenvectors (columns) of the weighted covariance of the first frame's voxel
// positions in scaled millimetres (index times voxel size), by ascending eigenvalue.
// Weights are v - min() of the whole volume.
template <class T>
Matrix calc_principleaxes(const volume<T>& vol)
{
  // Sums in the order xx, xy, xz, yy, yz, zz, x, y, z, weight.
  double totals[10] = {0.0};
  double running[10] = {0.0};
  const T vmin = vol.min();
  const int64_t nlim = detail::cog_block_size(vol.nvoxels());
  int64_t counted = 0;
  auto transfer = [&]() {
    for (int k = 0; k < 10; ++k) {
      totals[k] += running[k];
      running[k] = 0.0;
    }
    counted = 0;
  };
  const T* p = vol.fbegin();
  for (int64_t z = 0; z < vol.zsize() && vol.totalElements() > 0; ++z)
    for (int64_t y = 0; y < vol.ysize(); ++y)
      for (int64_t x = 0; x < vol.xsize(); ++x, ++p) {
        const double w = detail::weight_above(*p, vmin);
        const double fx = static_cast<double>(x), fy = static_cast<double>(y), fz = static_cast<double>(z);
        running[0] += fx * fx * w;
        running[1] += fx * fy * w;
        running[2] += fx * fz * w;
        running[3] += fy * fy * w;
        running[4] += fy * fz * w;
        running[5] += fz * fz * w;
        running[6] += fx * w;
        running[7] += fy * w;
        running[8] += fz * w;
        running[9] += w;
        if (++counted > nlim) transfer();
      }
  transfer();
  double total = totals[9];
  if (std::fabs(total) < 1e-5) {
    std::cerr << "WARNING::in calculating Principle Axes, total = 0.0" << std::endl;
    total = 1.0;
  }

  SymmetricMatrix m2(3);
  const int rows[6] = {1, 1, 1, 2, 2, 3};
  const int cols[6] = {1, 2, 3, 2, 3, 3};
  for (int k = 0; k < 6; ++k) {
    m2(rows[k], cols[k]) = totals[k];
    m2(cols[k], rows[k]) = totals[k];
  }
  ColumnVector mean(3);
  for (int i = 0; i < 3; ++i) mean(i + 1) = totals[6 + i];
  m2 /= total;
  mean /= total;

  const Matrix sampling = vol.sampling_mat();
  const Matrix samp = sampling.SubMatrix(1, 3, 1, 3);
  m2 = samp * m2 * samp;
  mean = samp * mean;
  Matrix meanprod(3, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) meanprod(i, j) = mean(i) * mean(j);
  m2 = m2 - meanprod;

  DiagonalMatrix evals;
  Matrix paxes;
  Jacobi(m2, evals, paxes);

  auto swapAxes = [&](int a, int b) {
    if (a == b) return;
    for (int r = 1; r <= 3; ++r) {
      const double v = paxes(r, a);
      paxes(r, a) = paxes(r, b);
      paxes(r, b) = v;
    }
    const double e = evals(a);
    evals(a) = evals(b);
    evals(b) = e;
  };
  int kmin = 1;
  if (evals(2) < evals(kmin)) kmin = 2;
  if (evals(3) < evals(kmin)) kmin = 3;
  swapAxes(1, kmin);
  if (evals(2) > evals(3)) swapAxes(2, 3);
  return paxes;
}

template <class T>
ColumnVector volume<T>::cog(const std::string& coordtype, bool abscog) const
{
  ColumnVector retcog = calc_cog(*this, abscog);
  if (coordtype == "scaled_mm") {
    ColumnVector v(4);
    v << retcog(1) << retcog(2) << retcog(3) << 1.0;
    const ColumnVector scaled = sampling_mat() * v;
    for (int i = 1; i <= 3; ++i) retcog(i) = scaled(i);
  }
  return retcog;
}

// Axis n (1 to 3); any other n raises the matrix layer's index error.
template <class T>
ColumnVector volume<T>::principleaxis(int n) const
{
  const Matrix paxes = calc_principleaxes(*this);
  ColumnVector axis(3);
  for (int r = 1; r <= 3; ++r) axis(r) = paxes(r, n);
  return axis;
}

template <class T>
Matrix volume<T>::principleaxes_mat() const
{
  return calc_principleaxes(*this);
}

}  // namespace VOXELSET

#endif
