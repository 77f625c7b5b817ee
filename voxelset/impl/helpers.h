// Buffer and grid relations between volumes, used by the member definitions.
#ifndef VOXELSET_IMPL_HELPERS_H
#define VOXELSET_IMPL_HELPERS_H

#include "voxelset/volume.h"

namespace VOXELSET {
namespace detail {

// The two volumes share voxel memory.
template <class T>
bool shares_buffer(const volume<T>& a, const volume<T>& b)
{
  return &a == &b || (a.totalElements() > 0 && b.totalElements() > 0 && a.fbegin() < b.fend() &&
                      b.fbegin() < a.fend());
}

template <class T>
bool same_grid(const volume<T>& a, const volume<T>& b)
{
  return a.xsize() == b.xsize() && a.ysize() == b.ysize() && a.zsize() == b.zsize();
}

}  // namespace detail
}  // namespace VOXELSET

#endif
