// Sampling between voxels: nearest neighbour, trilinear, kernel sums, user functions
// and B-splines from the cached coefficients, with first derivatives.
// Included by the per-type instantiation units through impl/definitions.h.
#ifndef VOXELSET_IMPL_INTERPOLATION_H
#define VOXELSET_IMPL_INTERPOLATION_H

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "numerikon/kernel.h"
#include "numerikon/knotweaver.h"
#include "voxelset/volume.h"

namespace VOXELSET {
namespace detail {

// Grid indices of real positions stay far inside 64 bits, so that neighbours
// (index + 1) and kernel windows never overflow; such positions are off the grid.
constexpr double grid_index_limit = 4611686018427387904.0;  // 2^62

// Truncates to a grid index after limiting the range, because converting a double that does not
// fit in int64_t is undefined behaviour. Callers floor or round first, so the truncation itself
// drops nothing.
inline int64_t clamp_index(double v)
{
  // Written as a negated comparison because every comparison with NaN is false; v <= -limit would
  // let NaN through to the cast.
  if (!(v > -grid_index_limit)) return static_cast<int64_t>(-grid_index_limit);  // also NaN
  if (v >= grid_index_limit) return static_cast<int64_t>(grid_index_limit);
  return static_cast<int64_t>(v);
}

inline int64_t grid_floor(float x) { return clamp_index(std::floor(static_cast<double>(x))); }

// Nearest index, halves away from zero.
inline int64_t grid_round(float x)
{
  // Working in double keeps the added half exact for values such as the float just below 0.5,
  // which would otherwise round up to 1. 2.5 becomes 3 and -2.5 becomes -3.
  const double d = x;
  return clamp_index(std::trunc(d > 0 ? d + 0.5 : d - 0.5));
}

inline bool any_nan(float x, float y, float z) { return std::isnan(x) || std::isnan(y) || std::isnan(z); }

// The eight corners of the cell whose lowest corner is (ix, iy, iz), as floats:
// straight from the buffer when the cell lies in the grid, else through the
// extrapolating read in the order v000, v001, v010, v011, v100, v101, v110, v111.
struct Corners {
  // The digits are the x, y and z offsets from the lowest corner, so v100 is the neighbour one
  // step along x.
  float v000, v001, v010, v011, v100, v101, v110, v111;
};

template <class T>
Corners cell_corners(const volume<T>& vol, int64_t ix, int64_t iy, int64_t iz)
{
  T c[8];
  // The direct fetch does no extrapolation, so it is used only when all eight corners are voxels.
  // Otherwise each corner goes through operator(), and the volume's extrapolation setting decides
  // the values off the grid.
  if (in_neigh_bounds(vol, ix, iy, iz)) {
    vol.getneighbours(ix, iy, iz, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  } else {
    c[0] = vol(ix, iy, iz);
    c[1] = vol(ix, iy, iz + 1);
    c[2] = vol(ix, iy + 1, iz);
    c[3] = vol(ix, iy + 1, iz + 1);
    c[4] = vol(ix + 1, iy, iz);
    c[5] = vol(ix + 1, iy, iz + 1);
    c[6] = vol(ix + 1, iy + 1, iz);
    c[7] = vol(ix + 1, iy + 1, iz + 1);
  }
  // Converting before any subtraction keeps the differences between corners out of T, where an
  // unsigned type could wrap.
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), static_cast<float>(c[3]),
          static_cast<float>(c[4]), static_cast<float>(c[5]), static_cast<float>(c[6]), static_cast<float>(c[7])};
}

// Blends along x on four edges, then along y within each z plane, then along z. With v000 = 10,
// v100 = 20 and dx = 0.25, the first edge gives t1 = 12.5.
inline float trilinear_blend(const Corners& v, float dx, float dy, float dz)
{
  const float t1 = (v.v100 - v.v000) * dx + v.v000;
  const float t2 = (v.v110 - v.v010) * dx + v.v010;
  const float t3 = (t2 - t1) * dy + t1;
  const float t4 = (v.v101 - v.v001) * dx + v.v001;
  const float t5 = (v.v111 - v.v011) * dx + v.v011;
  const float t6 = (t5 - t4) * dy + t4;
  return (t6 - t3) * dz + t3;
}

// Lowest corner of the cell holding a position, and the position inside the cell.
struct CellPosition {
  int64_t ix, iy, iz;
  float dx, dy, dz;
};

// Flooring keeps the fraction non-negative below zero as well: x = -0.25 gives ix = -1 and dx =
// 0.75, while truncation would pick cell 0. Callers filter NaN first, since a clamped index would
// hide it.
inline CellPosition cell_position(float x, float y, float z)
{
  CellPosition p;
  p.ix = grid_floor(x);
  p.iy = grid_floor(y);
  p.iz = grid_floor(z);
  p.dx = x - static_cast<float>(p.ix);
  p.dy = y - static_cast<float>(p.iy);
  p.dz = z - static_cast<float>(p.iz);
  return p;
}

// Blend of the first axis pair along z: C00, C01, C10, C11 (digits: x then y offset).
struct ZBlend {
  float c00, c01, c10, c11;
};

// Collapses the z axis first, so the x and y derivatives can both be formed from the same four
// values.
inline ZBlend blend_along_z(const Corners& v, float dz)
{
  const double w0 = 1.0 - dz, w1 = dz;
  return {static_cast<float>(w0 * v.v000 + w1 * v.v001), static_cast<float>(w0 * v.v010 + w1 * v.v011),
          static_cast<float>(w0 * v.v100 + w1 * v.v101), static_cast<float>(w0 * v.v110 + w1 * v.v111)};
}

// The planes z = iz (first) and z = iz + 1 (second), each blended along y and x.
inline void blend_planes(const Corners& v, float dx, float dy, float& z0, float& z1)
{
  const double ox = 1.0 - dx, oy = 1.0 - dy;
  z0 = static_cast<float>(ox * (oy * v.v000 + dy * v.v010) + dx * (oy * v.v100 + dy * v.v110));
  z1 = static_cast<float>(ox * (oy * v.v001 + dy * v.v011) + dx * (oy * v.v101 + dy * v.v111));
}

// Inside test of the spline forms: floor >= 0 and ceil < size on every axis.
template <class T>
bool spline_inside(const volume<T>& vol, float x, float y, float z)
{
  // NaN fails the first comparison and so counts as outside. For size 10, 9.0 is inside but 9.2 is
  // not, because its ceiling is 10.
  auto inside = [](float c, int64_t n) {
    return std::floor(c) >= 0.0f && static_cast<double>(std::ceil(c)) < static_cast<double>(n);
  };
  return inside(x, vol.xsize()) && inside(y, vol.ysize()) && inside(z, vol.zsize());
}

// The coefficient cache was built for this volume's voxels, sizes, spline order
// and extrapolation type. A cache over the buffer itself must never outlive it.
template <class T>
bool spline_cache_current(const volume<T>& vol)
{
  const KNOTWEAVER::Knotweaver<T>& cache = vol.splint;
  if (!cache.Valid()) return false;
  // A stale cache is marked by a negative splineorder, which cannot equal the cache's order, so
  // this test also catches edited voxels.
  if (vol.getsplineorder() != static_cast<int>(cache.Order())) return false;
  if (translate_extrapolation_type(vol.getextrapolationmethod()) != cache.Extrapolation(0)) return false;
  if (static_cast<int64_t>(cache.Size(0)) != vol.xsize() || static_cast<int64_t>(cache.Size(1)) != vol.ysize() ||
      static_cast<int64_t>(cache.Size(2)) != vol.zsize())
    return false;
  // Coefficients that the cache does not own must start at this volume's own buffer; a cache
  // pointing into another buffer is rejected and gets rebuilt.
  return cache.OwnsCoefficients() || cache.Coefficients() == vol.fbegin();
}

}  // namespace detail

// ---- method, kernels and user function ----

template <class T>
void volume<T>::setinterpolationmethod(interpolation interpmethod) const
{
  p_interpmethod = interpmethod;
  // The default kernel is built only when none is stored, so a kernel defined earlier, sinc or
  // not, is kept.
  if (interpmethod == sinc && interpkernel.kernelvals() == nullptr) definesincinterpolation("blackman", 7, 1201);
}

template <class T>
void volume<T>::definekernelinterpolation(const volume<T>& vol) const
{
  interpkernel = vol.interpkernel;
}

template <class T>
void volume<T>::definekernelinterpolation(const ColumnVector& kx, const ColumnVector& ky, const ColumnVector& kz,
                                          int wx, int wy, int wz) const
{
  // A full width below 1 has no voxel to weight (and no scratch array to size).
  if (wx < 1 || wy < 1 || wz < 1) imthrow("Kernel widths must be at least one voxel", 10);
  // Full widths become half-widths: 7 gives 3, a window of 7 voxels. An even width loses one, so 8
  // also gives 3.
  interpkernel.setkernel(kx, ky, kz, (wx - 1) / 2, (wy - 1) / 2, (wz - 1) / 2);
}

template <class T>
void volume<T>::definesincinterpolation(const std::string& sincwindowtype, int w, int nstore) const
{
  definesincinterpolation(sincwindowtype, w, w, w, nstore);
}

template <class T>
void volume<T>::definesincinterpolation(const std::string& sincwindowtype, int wx, int wy, int wz,
                                        int nstore) const
{
  // Checked before the kernels are built, although definekernelinterpolation repeats the test, so
  // that no bad width reaches sinckernel1D.
  if (wx < 1 || wy < 1 || wz < 1) imthrow("Kernel widths must be at least one voxel", 10);
  if (nstore < 1) nstore = 1;
  const ColumnVector kx = NUMERIKON::sinckernel1D(sincwindowtype, wx, nstore);
  const ColumnVector ky = NUMERIKON::sinckernel1D(sincwindowtype, wy, nstore);
  const ColumnVector kz = NUMERIKON::sinckernel1D(sincwindowtype, wz, nstore);
  definekernelinterpolation(kx, ky, kz, wx, wy, wz);
}

// ---- sampling ----

template <class T>
float volume<T>::interpolate(float x, float y, float z) const
{
  // A position has just three coordinates and cannot select a frame, so volumes with more
  // dimensions are refused.
  if (dimensionality() > 3) imthrow("3D only method called by higher-dimensional volume.", 75);
  switch (p_interpmethod) {
    case nearestneighbour:
      // The index conversion would turn NaN into a far off-grid index and return an extrapolated
      // value, so NaN is passed on before it.
      if (detail::any_nan(x, y, z)) return std::numeric_limits<float>::quiet_NaN();
      return static_cast<float>((*this)(detail::grid_round(x), detail::grid_round(y), detail::grid_round(z)));
    case trilinear: {
      if (detail::any_nan(x, y, z)) return std::numeric_limits<float>::quiet_NaN();
      const detail::CellPosition p = detail::cell_position(x, y, z);
      return detail::trilinear_blend(detail::cell_corners(*this, p.ix, p.iy, p.iz), p.dx, p.dy, p.dz);
    }
    case sinc:
    // Sinc is an ordinary stored kernel by this point, so both methods share the same weighted
    // sum.
    case userkernel: return kernelinterpolation(x, y, z);
    case userinterpolation:
      if (!p_userinterp) imthrow("No user interpolation method set", 7);
      return p_userinterp(*this, x, y, z);
    case spline: return splineinterpolate(x, y, z);
  }
  imthrow("Invalid interpolation method", 6);
}

// Shortcut for positions on the grid: nearest and trilinear sampling skip the extrapolating reads
// when every voxel needed is in bounds. All other methods and positions, NaN included, fall
// through to interpolate.
template <class T>
float volume<T>::interpolatevalue(float x, float y, float z) const
{
  if (dimensionality() > 3) imthrow("3D only method called by higher-dimensional volume.", 75);
  // The unchecked reads are taken only where they stay in the buffer; any other
  // position is sampled as interpolate does.
  if (p_interpmethod == nearestneighbour && !detail::any_nan(x, y, z)) {
    const int64_t ix = detail::grid_round(x), iy = detail::grid_round(y), iz = detail::grid_round(z);
    if (in_bounds(ix, iy, iz)) return static_cast<float>(value(ix, iy, iz));
  } else if (p_interpmethod == trilinear && !detail::any_nan(x, y, z)) {
    const detail::CellPosition p = detail::cell_position(x, y, z);
    if (in_neigh_bounds(*this, p.ix, p.iy, p.iz))
      return detail::trilinear_blend(detail::cell_corners(*this, p.ix, p.iy, p.iz), p.dx, p.dy, p.dz);
  }
  return interpolate(x, y, z);
}

// Computes a separable weighted mean over the window around the floor of the position. Weights for
// the three axes are tabulated first, and their products then weight the voxels. Neighbours off
// the grid are skipped instead of extrapolated.
template <class T>
float volume<T>::kernelinterpolation(float x, float y, float z) const
{
  const NUMERIKON::kernelstorage* storage = interpkernel.kernelvals();
  if (!storage) {
    std::cerr << "ERROR: Must set kernel parameters before using interpolation!" << std::endl;
    return static_cast<float>(extrapolate(0, 0, 0));
  }
  if (detail::any_nan(x, y, z)) return std::numeric_limits<float>::quiet_NaN();
  const int wx = storage->widthx(), wy = storage->widthy(), wz = storage->widthz();
  const int64_t ix = detail::grid_floor(x), iy = detail::grid_floor(y), iz = detail::grid_floor(z);
  // These scratch arrays belong to the kernel storage and are overwritten by every call; each
  // needs 2 * half-width + 1 entries.
  float* const weightx = storage->storex;
  float* const weighty = storage->storey;
  float* const weightz = storage->storez;
  // Weights depend on the distance from the position to each voxel. With z = 4.3 and half-width 3,
  // voxels 1 to 7 get distances 3.3 down to -2.7.
  for (int d = -wz; d <= wz; ++d)
    weightz[d + wz] = NUMERIKON::kernelval(z - static_cast<float>(iz + d), wz, storage->kernelz());
  for (int d = -wy; d <= wy; ++d)
    weighty[d + wy] = NUMERIKON::kernelval(y - static_cast<float>(iy + d), wy, storage->kernely());
  for (int d = -wx; d <= wx; ++d)
    weightx[d + wx] = NUMERIKON::kernelval(x - static_cast<float>(ix + d), wx, storage->kernelx());

  float kersum = 0.0f, convsum = 0.0f;
  for (int dz = -wz; dz <= wz; ++dz) {
    const int64_t z1 = iz + dz;
    if (z1 < 0 || z1 >= SlicesZ) continue;
    for (int dy = -wy; dy <= wy; ++dy) {
      const int64_t y1 = iy + dy;
      if (y1 < 0 || y1 >= RowsY) continue;
      const float wyz = weighty[dy + wy] * weightz[dz + wz];
      for (int dx = -wx; dx <= wx; ++dx) {
        const int64_t x1 = ix + dx;
        if (x1 < 0 || x1 >= ColumnsX) continue;
        const float w = weightx[dx + wx] * wyz;
        // Only weights of voxels actually read are summed, so the final division makes up for a
        // window cut off at the edge.
        kersum += w;
        // For double volumes the product and sum are formed in double, so the voxel is not
        // narrowed to float before weighting; the running sum is still stored as float.
        if constexpr (std::is_same<T, double>::value)
          convsum = static_cast<float>(convsum + static_cast<double>(w) * value(x1, y1, z1));
        else
          convsum += w * static_cast<float>(value(x1, y1, z1));
      }
    }
  }
  // Dividing by the summed weights makes a constant volume of 5 return 5 however much of the
  // window is cut off. If the weights cancel or no voxel was in reach, there is nothing to divide
  // by, and the extrapolated value at the floor index is used.
  if (std::fabs(kersum) > 1e-9) return convsum / kersum;
  return static_cast<float>(extrapolate(ix, iy, iz));
}

// ---- splines ----

template <class T>
void volume<T>::setsplineorder(int order) const
{
  if (order > 7) imthrow("setsplineorder: Only splines of order up to 7 allowed", 10);
  // The sign is the only staleness mark: a stale cache is dropped here, so that
  // setting the order it was built with cannot make it count as current again.
  if (splineorder < 0 && splint.Valid()) splint = KNOTWEAVER::Knotweaver<T>();
  splineorder = order;
}

// Rebuilds the coefficients from the current voxels, whether or not the cache is current. The
// sampling methods call it on demand, so the first spline sample after a change carries the full
// cost.
template <class T>
void volume<T>::forcesplinecoefcalculation() const
{
  if (dimensionality() > 3) imthrow("3D only method called by higher-dimensional volume.", 75);
  const int64_t sizes[3] = {ColumnsX, RowsY, SlicesZ};
  std::vector<unsigned int> dims(3);
  for (int d = 0; d < 3; ++d) {
    // The spline class takes its sizes as unsigned int, so a larger axis would be cut to a wrong
    // length without this check.
    if (sizes[d] > static_cast<int64_t>(std::numeric_limits<unsigned int>::max()))
      imthrow("forcesplinecoefcalculation: volume too large for spline interpolation", 10);
    dims[d] = static_cast<unsigned int>(sizes[d]);
  }
  const std::vector<KNOTWEAVER::ExtrapolationType> types(3, translate_extrapolation_type(p_extrapmethod));
  // Restoring the positive order clears the stale mark, and setsplineorder drops the old cache on
  // the way. The order must be positive before it is cast to unsigned below.
  setsplineorder(splineorder < 0 ? -splineorder : splineorder);
  try {
    splint = KNOTWEAVER::Knotweaver<T>(Data, dims, types, static_cast<unsigned int>(splineorder), false, 1e-8);
  } catch (...) {
    // No coefficients for the voxels as they are now: leave none that could pass as current.
    splint = KNOTWEAVER::Knotweaver<T>();
    throw;
  }
}

// Settles positions that the extrapolation method answers by itself before touching the cache, so
// padding and bounds errors never trigger a coefficient calculation.
template <class T>
float volume<T>::splineinterpolate(float x, float y, float z) const
{
  if (dimensionality() > 3) imthrow("3D only method called by higher-dimensional volume.", 75);
  if (!detail::spline_inside(*this, x, y, z)) {
    switch (p_extrapmethod) {
      // The padding value is also recorded in extrapval, not just returned.
      case zeropad: extrapval = 0; return 0.0f;
      case constpad: extrapval = padvalue; return static_cast<float>(padvalue);
      case boundsassert:
      case boundsexception: imthrow("splineinterpolate: Out of bounds", 1);
      // The remaining methods go on to the spline, which was built with the matching extrapolation
      // type.
      default: break;
    }
  }
  // With extraslice, positions a little outside the grid are still evaluated; those beyond the
  // extra-slice bounds get the padding value.
  if (p_extrapmethod == extraslice && !in_extraslice_bounds(x, y, z)) {
    extrapval = padvalue;
    return static_cast<float>(padvalue);
  }
  // Must come before the evaluation: it replaces coefficients left over from other voxels, sizes,
  // orders or extrapolation types.
  if (!detail::spline_cache_current(*this)) forcesplinecoefcalculation();
  return static_cast<float>(splint(x, y, z));
}

// ---- derivatives ----

template <class T>
float volume<T>::interp1partial(float x, float y, float z, int dir, float* pderiv) const
{
  if (p_interpmethod != trilinear && p_interpmethod != spline)
    imthrow("Derivatives only implemented for tri-linear and spline interpolation", 10);
  if (dir < 0 || dir > 2) imthrow("Ivalid derivative direction", 11);
  // The direction has been checked by now, so the spline form can cast it to unsigned without a
  // test of its own.
  if (p_interpmethod == spline) return spline_interp1partial(x, y, z, dir, pderiv);
  if (detail::any_nan(x, y, z)) {
    *pderiv = std::numeric_limits<float>::quiet_NaN();
    return std::numeric_limits<float>::quiet_NaN();
  }
  const detail::CellPosition p = detail::cell_position(x, y, z);
  const detail::Corners v = detail::cell_corners(*this, p.ix, p.iy, p.iz);
  // The z derivative needs the two z planes kept apart, whereas blend_along_z would already have
  // merged them.
  if (dir == 2) {
    float z0, z1;
    detail::blend_planes(v, p.dx, p.dy, z0, z1);
    *pderiv = z1 - z0;
    // The value comes from the same two planes as the derivative: z0 = 10, z1 = 14 and dz = 0.25
    // give a derivative of 4 and a value of 11.
    return static_cast<float>((1.0 - p.dz) * z0 + p.dz * z1);
  }
  const detail::ZBlend c = detail::blend_along_z(v, p.dz);
  if (dir == 0) {
    // x0 and x1 are the cell's two x faces at the sampled y and z. Their difference is the slope
    // per voxel, not per millimetre.
    const float x0 = static_cast<float>((1.0 - p.dy) * c.c00 + p.dy * c.c01);
    const float x1 = static_cast<float>((1.0 - p.dy) * c.c10 + p.dy * c.c11);
    *pderiv = x1 - x0;
    return static_cast<float>((1.0 - p.dx) * x0 + p.dx * x1);
  }
  const float y0 = static_cast<float>((1.0 - p.dx) * c.c00 + p.dx * c.c10);
  const float y1 = static_cast<float>((1.0 - p.dx) * c.c01 + p.dx * c.c11);
  *pderiv = y1 - y0;
  return static_cast<float>((1.0 - p.dy) * y0 + p.dy * y1);
}

// Gives the value and all three derivatives from a single fetch of the eight corners. Derivatives
// are per voxel step, and the pointers must not be null, because they are written without a check.
template <class T>
float volume<T>::interp3partial(float x, float y, float z, float* dfdx, float* dfdy, float* dfdz) const
{
  if (p_interpmethod == spline) return spline_interp3partial(x, y, z, dfdx, dfdy, dfdz);
  if (p_interpmethod != trilinear)
    imthrow("interp3partial: Derivatives only implemented for tri-linear and spline interpolation", 10);
  if (detail::any_nan(x, y, z)) {
    *dfdx = *dfdy = *dfdz = std::numeric_limits<float>::quiet_NaN();
    return std::numeric_limits<float>::quiet_NaN();
  }
  const detail::CellPosition p = detail::cell_position(x, y, z);
  const detail::Corners v = detail::cell_corners(*this, p.ix, p.iy, p.iz);
  // For x, the slopes on the two y sides are mixed by dy: c00 = 10, c10 = 14, c01 = 20, c11 = 28
  // and dy = 0.25 give 4 * 0.75 + 8 * 0.25 = 5. The y derivative does the same with dx.
  const detail::ZBlend c = detail::blend_along_z(v, p.dz);
  *dfdx = static_cast<float>((c.c10 - c.c00) * (1.0 - p.dy) + (c.c11 - c.c01) * static_cast<double>(p.dy));
  *dfdy = static_cast<float>((c.c01 - c.c00) * (1.0 - p.dx) + (c.c11 - c.c10) * static_cast<double>(p.dx));
  float z0, z1;
  // The z derivative cannot come from c, where z is already merged, so the corners are blended
  // again by plane.
  detail::blend_planes(v, p.dx, p.dy, z0, z1);
  *dfdz = z1 - z0;
  return static_cast<float>((1.0 - p.dz) * z0 + p.dz * z1);
}

template <class T>
float volume<T>::spline_interp1partial(float x, float y, float z, int dir, float* pderiv) const
{
  if (!detail::spline_inside(*this, x, y, z)) {
    switch (p_extrapmethod) {
      // Padding is constant outside the grid, so its derivative is zero and is set along with the
      // returned value.
      case zeropad: *pderiv = 0.0f; extrapval = 0; return 0.0f;
      case constpad: *pderiv = 0.0f; extrapval = padvalue; return static_cast<float>(padvalue);
      case boundsassert: *pderiv = 0.0f; imthrow("splineinterpolate: Out of bounds", 1);
      case boundsexception: imthrow("splineinterpolate: Out of bounds", 1);
      default: break;
    }
  }
  // Any method not handled above reaches the spline even off the grid, so the coefficients must
  // match the current extrapolation type.
  if (!detail::spline_cache_current(*this)) forcesplinecoefcalculation();
  T d = 0;
  const T v = splint(x, y, z, static_cast<unsigned int>(dir), &d);
  *pderiv = static_cast<float>(d);
  return static_cast<float>(v);
}

// Spline counterpart of the trilinear branch in interp3partial: one evaluation yields the value
// and all three partials. Off the grid, padding modes return zero derivatives and bounds modes
// raise an error.
template <class T>
float volume<T>::spline_interp3partial(float x, float y, float z, float* dfdx, float* dfdy, float* dfdz) const
{
  if (!detail::spline_inside(*this, x, y, z)) {
    switch (p_extrapmethod) {
      case zeropad: *dfdx = *dfdy = *dfdz = 0.0f; extrapval = 0; return 0.0f;
      case constpad:
        *dfdx = *dfdy = *dfdz = 0.0f;
        extrapval = padvalue;
        return static_cast<float>(padvalue);
      case boundsassert: *dfdx = *dfdy = *dfdz = 0.0f; imthrow("splineinterpolate: Out of bounds", 1);
      case boundsexception: imthrow("splineinterpolate: Out of bounds", 1);
      default: break;
    }
  }
  if (!detail::spline_cache_current(*this)) forcesplinecoefcalculation();
  // Needs three entries before the call, read back below in the order x, y, z.
  std::vector<T> partials(3);
  const T v = splint.ValAndDerivs(x, y, z, partials);
  *dfdx = static_cast<float>(partials[0]);
  *dfdy = static_cast<float>(partials[1]);
  *dfdz = static_cast<float>(partials[2]);
  return static_cast<float>(v);
}

}  // namespace VOXELSET

#endif
