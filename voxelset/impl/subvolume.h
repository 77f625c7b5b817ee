// Frames, appended and deleted frames, and boxes of a volume.
// Included by the per-type instantiation units through impl/definitions.h.
#ifndef VOXELSET_IMPL_SUBVOLUME_H
#define VOXELSET_IMPL_SUBVOLUME_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "voxelset/impl/helpers.h"
#include "voxelset/impl/matrixops.h"
#include "voxelset/sizecompare.h"
#include "voxelset/volume.h"

namespace VOXELSET {

// Gives access to single frames and boxes of a volume, and appends or removes frames. Frame t is
// the run of no_voxels elements that starts at Data + t * no_voxels, so a frame can be shown
// without copying: operator[] and constSubVolume() return views into this buffer, which must
// outlive them. addvolume() and deletevolume() build their result in a second volume and clone it
// back, which replaces the buffer and ends the use of earlier views. Operations that write in
// place first mark the spline cache stale.
template <class T>
ShadowVolume<T> volume<T>::operator[](long t)
{
  return static_cast<const volume<T>&>(*this)[t];
}

// t runs over dim4 alone. With dim4 10 and dim5 2 it reaches the first 10 of the 20 frames.
template <class T>
ShadowVolume<T> volume<T>::operator[](long t) const
{
  if (t < 0 || t >= dim4) imthrow("Invalid t index in [] operator", 61);
  // The view can write this volume's voxels: the cache counts as stale from now on.
  negateSpline();
  ShadowVolume<T> view(constSubVolume(t));
  view.copyproperties(*this);
  return view;
}

template <class T>
const volume<T> volume<T>::constSubVolume(long t) const
{
  if (t < 0 || t >= dim4) imthrow("Invalid t index in constSubVolume", 61);
  volume<T> view;
  // The false keeps the view from freeing memory in the middle of this volume's buffer. Moving the
  // view out on return carries the pointer and that flag along.
  view.initialize(ColumnsX, RowsY, SlicesZ, 1, 1, 1, 1, Data + t * no_voxels, false);
  view.copyproperties(*this);
  return view;
}

template <class T>
void volume<T>::copySubVolume(long t, volume<T>& newSubVolume) const
{
  if (t < 0 || t >= dim4) imthrow("Invalid t index in copySubVolume", 61);
  // Values and properties are taken first: the destination may be this volume.
  const std::vector<T> values(fbegin(t), fend(t));
  volume<T> properties;
  properties.copyproperties(*this);
  // The three sizes are passed by value, so they survive even when this call clears the fields
  // they came from.
  newSubVolume.reinitialize(ColumnsX, RowsY, SlicesZ, 1, 1, 1, 1);
  newSubVolume.copyproperties(properties);
  std::copy(values.begin(), values.end(), newSubVolume.nsfbegin());
}

template <class T>
void volume<T>::replaceSubVolume(long t, const volume<T>& newVolume)
{
  if (newVolume.dimensionality() > 3) imthrow("Attempted to replaceSubVolume with non-3D input", 2);
  // samesize() alone is not enough, so the three sizes are compared one by one. The element count
  // catches a source with a matching grid but a 0 among its higher sizes, which has no voxels to
  // read.
  if (!samesize(*this, newVolume) || newVolume.xsize() != ColumnsX || newVolume.ysize() != RowsY ||
      newVolume.zsize() != SlicesZ || newVolume.totalElements() < no_voxels)
    imthrow("Attempted to replaceSubVolume with non-matching sizes", 2);
  if (t < 0 || t >= dim4) imthrow("Invalid t index in replaceSubVolume", 61);
  negateSpline();
  // newVolume may be a view of this same volume, even of frame t itself, so the ranges can
  // overlap.
  if (no_voxels > 0)
    std::memmove(Data + t * no_voxels, newVolume.fbegin(), static_cast<size_t>(no_voxels) * sizeof(T));
}

// Joins source behind this volume along the highest axis in use by either, but never below axis 4.
// An empty volume simply becomes a copy of source.
template <class T>
void volume<T>::addvolume(const volume<T>& source)
{
  if (nElements == 0) {
    equals(source);
    return;
  }
  if (source.xsize() != ColumnsX || source.ysize() != RowsY || source.zsize() != SlicesZ)
    imthrow("Attempted to addvolume when 3D sizes were not the same", 2);
  const int concatdim = std::max(dimensionality(), source.dimensionality());
  // Axes between 3 and the joining axis must match. When joining along axis 5, dim4 has to agree
  // and dim5 may differ.
  if ((dim4 != source.size4() && concatdim > 4) || (dim5 != source.size5() && concatdim > 5) ||
      (dim6 != source.size6() && concatdim > 6))
    imthrow("Attempted to addvolume with inconsistent dimensions", 60);
  int64_t sizes[7] = {ColumnsX, RowsY, SlicesZ, dim4, dim5, dim6, dim7};
  // axis is a zero-based index into sizes, while size() counts from 1. Adding a 3D source to 64 x
  // 64 x 30 x 10 gives axis 3 and 10 + 1 = 11 frames; with dim5 2 and 1 and equal dim4, axis is 4
  // and dim5 becomes 3.
  const int axis = concatdim <= 4 ? 3 : concatdim - 1;
  sizes[axis] += source.size(axis + 1);
  if (source.totalElements() > 0 && detail::shares_buffer(*this, source)) {
    const volume<T> sourceCopy(source);
    addvolume(sourceCopy);
    return;
  }
  volume<T> joined(sizes[0], sizes[1], sizes[2], sizes[3], sizes[4], sizes[5], sizes[6]);
  T* out = joined.nsfbegin();
  // The joining axis varies slowest in memory, so the joined volume is simply one buffer followed
  // by the other.
  out = std::copy(fbegin(), fend(), out);
  std::copy(source.fbegin(), source.fend(), out);
  joined.copyproperties(*this);
  reinitialize(joined, CLONE);
}

template <class T>
void volume<T>::deletevolume(long t)
{
  const int dims = dimensionality();
  const int64_t frames = dims <= 4 ? dim4 : size(dims);
  if (t < 0 || t >= frames) imthrow("Invalid t index in deletevolume", 61);
  // With at most three dimensions in use there is a single frame, and removing it leaves an empty
  // volume.
  if (dims <= 3) {
    destroy();
    return;
  }
  // Only one axis above the third may be larger than 1. With dim4 1 and dim5 5 both sides are 5;
  // with dim4 2 and dim5 5 the product is 10, and t would no longer name one frame.
  if (dim4 * dim5 * dim6 * dim7 != size(dims)) imthrow("Attempted to deletevolume with inconsistent dimensions", 60);
  // Every frame of the highest axis in use is one contiguous run of no_voxels elements.
  int64_t sizes[7] = {ColumnsX, RowsY, SlicesZ, dim4, dim5, dim6, dim7};
  sizes[dims - 1] -= 1;
  volume<T> shortened(sizes[0], sizes[1], sizes[2], sizes[3], sizes[4], sizes[5], sizes[6]);
  T* out = shortened.nsfbegin();
  out = std::copy(fbegin(), fbegin(t), out);
  std::copy(fend(t), fend(), out);
  shortened.copyproperties(*this);
  reinitialize(shortened, CLONE);
}

// Bounds are inclusive, so minx 2 and maxx 5 give 4 columns. Time is checked against dim4, but x,
// y and z are not checked here: each voxel is read through operator(), which decides what a
// position outside yields.
template <class T>
volume<T> volume<T>::ROI(long minx, long miny, long minz, long mint, long maxx, long maxy, long maxz,
                         long maxt) const
{
  if (maxx < minx || maxy < miny || maxz < minz || maxt < mint) imthrow("ROI: maximum below minimum", 3);
  if (mint < 0 || maxt >= dim4) imthrow("Out of Bounds (time index)", 5);
  volume<T> result(maxx - minx + 1, maxy - miny + 1, maxz - minz + 1, maxt - mint + 1);
  T* out = result.nsfbegin();
  for (long t = mint; t <= maxt; ++t)
    for (long z = minz; z <= maxz; ++z)
      for (long y = miny; y <= maxy; ++y)
        for (long x = minx; x <= maxx; ++x) *out++ = (*this)(x, y, z, t);
  result.copyproperties(*this);
  // Maps a voxel of the box to its voxel in this volume: with minx 10, column 0 of the box is
  // column 10 here. It stands on the right of the product so that the shift applies before the
  // volume's own matrix, which keeps each voxel at the same position in space.
  arma::mat shift(4, 4, arma::fill::eye);
  shift(0, 3) = static_cast<double>(minx);
  shift(1, 3) = static_cast<double>(miny);
  shift(2, 3) = static_cast<double>(minz);
  const Matrix roi2vol(shift);
  if (StandardSpaceTypeCode != 0)
    result.set_sform(StandardSpaceTypeCode, detail::product(StandardSpaceCoordMat, roi2vol));
  if (RigidBodyTypeCode != 0) result.set_qform(RigidBodyTypeCode, detail::product(RigidBodyCoordMat, roi2vol));
  return result;
}

// The counterpart of ROI(), with the same inclusive bounds, but the box must lie wholly inside the
// volume because the voxels are written straight into Data.
template <class T>
void volume<T>::copyROI(const volume<T>& source, long minx, long miny, long minz, long mint, long maxx,
                        long maxy, long maxz, long maxt)
{
  if (source.xsize() != maxx - minx + 1 || source.ysize() != maxy - miny + 1 ||
      source.zsize() != maxz - minz + 1 || source.tsize() != maxt - mint + 1)
    imthrow("copyROI source must match requested dimensions", 3);
  if (source.totalElements() == 0) return;
  if (minx < 0 || miny < 0 || minz < 0 || maxx >= ColumnsX || maxy >= RowsY || maxz >= SlicesZ)
    imthrow("copyROI box must lie inside the volume", 3);
  if (mint < 0 || maxt >= dim4) imthrow("Out of Bounds (time index)", 5);
  // Writing in place could overwrite voxels of source that are still to be read.
  if (detail::shares_buffer(*this, source)) {
    const volume<T> sourceCopy(source);
    copyROI(sourceCopy, minx, miny, minz, mint, maxx, maxy, maxz, maxt);
    return;
  }
  negateSpline();
  const T* in = source.fbegin();
  // x runs innermost, as in storage, so in can step through source without computing an index.
  for (long t = mint; t <= maxt; ++t)
    for (long z = minz; z <= maxz; ++z)
      for (long y = miny; y <= maxy; ++y)
        for (long x = minx; x <= maxx; ++x) Data[x + ColumnsX * (y + RowsY * (z + SlicesZ * t))] = *in++;
}

}  // namespace VOXELSET

#endif
