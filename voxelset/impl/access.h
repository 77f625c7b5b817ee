// Off-grid values, validity tests and index conversions of volume<T>.
// Included by the per-type instantiation units through impl/definitions.h.
#ifndef VOXELSET_IMPL_ACCESS_H
#define VOXELSET_IMPL_ACCESS_H

#include <cmath>
#include <sstream>

#include "voxelset/volume.h"

namespace VOXELSET {

// Reads frame 0. Apart from the padding and user methods, a volume of more than three dimensions
// raises error 75, because the coordinates name no frame.
template <class T>
const T& volume<T>::extrapolate(int64_t x, int64_t y, int64_t z) const
{
  return extrapolate_core(x, y, z, 0, true);
}

template <class T>
const T& volume<T>::extrapolate_in_frame(int64_t x, int64_t y, int64_t z, int64_t t) const
{
  return extrapolate_core(x, y, z, t, false);
}

// The result refers either to a voxel or to the shared member extrapval, which a later call may
// overwrite, so copy the value before calling again.
template <class T>
const T& volume<T>::extrapolate_core(int64_t x, int64_t y, int64_t z, int64_t t, bool wholeVolume) const
{
  // These methods read no voxel here, so they are settled before the dimensionality check and the
  // frame pointer.
  switch (p_extrapmethod) {
    case constpad: extrapval = padvalue; return extrapval;
    case userextrapolation:
      if (!p_userextrap) imthrow("No user extrapolation method set", 7);
      if (wholeVolume) {
        extrapval = p_userextrap(*this, x, y, z);
      } else {
        // The user function takes no frame index, so it is handed frame t as a volume of its own.
        const volume<T> frame = constSubVolume(t);
        extrapval = p_userextrap(frame, x, y, z);
      }
      return extrapval;
    case zeropad: extrapval = 0; return extrapval;
    default: break;
  }
  if (wholeVolume && dimensionality() > 3) imthrow("3D only method called by higher-dimensional volume.", 75);
  const bool noVoxels = ColumnsX <= 0 || RowsY <= 0 || SlicesZ <= 0;
  const T* frame = Data + t * no_voxels;
  auto at = [&](int64_t ix, int64_t iy, int64_t iz) -> const T& {
    return frame[ix + ColumnsX * (iy + RowsY * iz)];
  };
  switch (p_extrapmethod) {
    case extraslice: {
      // Only the one layer just outside repeats the edge: with n = 10, -1 becomes 0 and 10 becomes
      // 9, while 11 stays out of bounds and yields padvalue.
      auto step = [](int64_t c, int64_t n) { return c == -1 ? 0 : (c == n ? n - 1 : c); };
      const int64_t ix = step(x, ColumnsX), iy = step(y, RowsY), iz = step(z, SlicesZ);
      if (!noVoxels && in_bounds(ix, iy, iz)) return at(ix, iy, iz);
      extrapval = padvalue;
      return extrapval;
    }
    case mirror:
      // An empty axis has no index to fold back to, so control leaves the switch and padvalue is
      // returned.
      if (noVoxels) break;
      return at(mirrorclamp(x, 0, ColumnsX - 1), mirrorclamp(y, 0, RowsY - 1), mirrorclamp(z, 0, SlicesZ - 1));
    case periodic:
      if (noVoxels) break;
      return at(periodic_index(x, ColumnsX), periodic_index(y, RowsY), periodic_index(z, SlicesZ));
    case boundsassert:
    case boundsexception:
      if (in_bounds(x, y, z)) return extrapval;
      {
        std::ostringstream message;
        message << "Out of Bounds at (" << x << "," << y << "," << z << ")";
        imthrow(message.str(), 1);
      }
    default: imthrow("Invalid extrapolation method", 6);
  }
  // No voxel to repeat along an axis of size 0.
  extrapval = padvalue;
  return extrapval;
}

// Accepts -1 <= c < n per axis, so the grid points floor(c) and floor(c) + 1 both lie in -1..n,
// the range extraslice can fill. A NaN fails.
template <class T>
bool volume<T>::in_extraslice_bounds(float x, float y, float z) const
{
  auto inside = [](float c, int64_t n) {
    const double f = std::floor(static_cast<double>(c));
    return f >= -1.0 && f <= static_cast<double>(n - 1);
  };
  return inside(x, ColumnsX) && inside(y, RowsY) && inside(z, SlicesZ);
}

template <class T>
bool volume<T>::valid(int64_t x, int64_t y, int64_t z) const
{
  return (ep_valid[0] || (x >= 0 && x < ColumnsX)) && (ep_valid[1] || (y >= 0 && y < RowsY)) &&
         (ep_valid[2] || (z >= 0 && z < SlicesZ));
}

// The range is widened by tol at both ends: n = 10 and tol = 0.5 accept -0.5 to 9.5. An axis
// flagged in ep_valid accepts any coordinate.
template <class T>
bool volume<T>::valid(float x, float y, float z, double tol) const
{
  auto inside = [tol](float c, int64_t n) {
    const double d = c;
    return d + tol >= 0.0 && d <= static_cast<double>(n - 1) + tol;
  };
  return (ep_valid[0] || inside(x, ColumnsX)) && (ep_valid[1] || inside(y, RowsY)) &&
         (ep_valid[2] || inside(z, SlicesZ));
}

// Sizes the vector to three first, because both valid() overloads index it without checking.
template <class T>
void volume<T>::setextrapolationvalidity(bool xv, bool yv, bool zv) const
{
  ep_valid.assign(3, false);
  ep_valid[0] = xv;
  ep_valid[1] = yv;
  ep_valid[2] = zv;
}

// Peels off one axis at a time, x fastest: with sizes 4, 3, 2, offset 17 gives x = 1, y = 1, z =
// 1. A size of 0 counts as 1 to avoid dividing by zero, and the seventh coordinate takes whatever
// remains, unchecked.
template <class T>
std::vector<int64_t> volume<T>::ptrToCoord(uint64_t offset) const
{
  std::vector<int64_t> coords(7);
  const int64_t sizes[6] = {ColumnsX, RowsY, SlicesZ, dim4, dim5, dim6};
  for (int i = 0; i < 6; ++i) {
    const uint64_t n = sizes[i] > 0 ? static_cast<uint64_t>(sizes[i]) : 1;
    coords[i] = static_cast<int64_t>(offset % n);
    offset /= n;
  }
  coords[6] = static_cast<int64_t>(offset);
  return coords;
}

// Splits a label within one 3-D frame; z is not wrapped, so a label past the frame gives z >=
// SlicesZ.
template <class T>
std::vector<int64_t> volume<T>::labelToCoord(int64_t label) const
{
  const int64_t nx = ColumnsX > 0 ? ColumnsX : 1;
  const int64_t nxy = ColumnsX * RowsY > 0 ? ColumnsX * RowsY : 1;
  return {label % nx, (label % nxy) / nx, label / nxy};
}

}  // namespace VOXELSET

#endif
