#ifndef VOXELSET_SIZECOMPARE_H
#define VOXELSET_SIZECOMPARE_H

#include <algorithm>
#include <cmath>

#include "voxelset/volume.h"

namespace VOXELSET {

// Voxel sizes of the compared dimensions agree within 1e-6 (x always; y from ndims 2,
// ..., the 7th from ndims 7).
template <class S1, class S2>
bool samedim(const volume<S1>& vol1, const volume<S2>& vol2, int ndims)
{
  const float first[7] = {vol1.xdim(), vol1.ydim(), vol1.zdim(), vol1.tdim(),
                          vol1.pixdim5(), vol1.pixdim6(), vol1.pixdim7()};
  const float second[7] = {vol2.xdim(), vol2.ydim(), vol2.zdim(), vol2.tdim(),
                           vol2.pixdim5(), vol2.pixdim6(), vol2.pixdim7()};
  for (int n = 1; n <= 7; ++n) {
    if (n > 1 && ndims < n) break;
    const float difference = std::fabs(first[n - 1] - second[n - 1]);
    if (!(difference < 1e-6)) return false;
  }
  return true;
}

// Sizes of the compared dimensions are equal; ndims -1 means the lower of the two
// dimensionalities. With checkdim the voxel sizes must agree as well.
template <class S1, class S2>
bool samesize(const volume<S1>& vol1, const volume<S2>& vol2, int ndims = -1, bool checkdim = false)
{
  if (ndims == -1) ndims = std::min(vol1.dimensionality(), vol2.dimensionality());
  for (int n = 1; n <= 7; ++n) {
    if (n > 1 && ndims < n) break;
    if (vol1.size(n) != vol2.size(n)) return false;
  }
  return checkdim ? samedim(vol1, vol2, ndims) : true;
}

}  // namespace VOXELSET

#endif
