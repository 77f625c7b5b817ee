// Lifecycle, ownership, copies and properties of volume<T> and ShadowVolume<T>.
// Included by the per-type instantiation units through impl/definitions.h.
#ifndef VOXELSET_IMPL_LIFECYCLE_H
#define VOXELSET_IMPL_LIFECYCLE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "voxelset/volume.h"

namespace VOXELSET {

namespace {

// The product of the sizes, or false when it (or its byte count) leaves 64 bits.
template <class T>
bool element_count(const int64_t sizes[7], int64_t& count)
{
  int64_t product = 1;
  // A zero size settles the count before any multiplication. Sizes such as 2^40, 2^40, 0 therefore
  // give 0 elements, where multiplying from the left would already have overflowed at the second
  // size.
  for (int i = 0; i < 7; ++i) {
    if (sizes[i] == 0) {
      count = 0;
      return true;
    }
  }
  for (int i = 0; i < 7; ++i) {
    if (__builtin_mul_overflow(product, sizes[i], &product)) return false;
  }
  // The element count can fit where the byte count does not: 2^60 elements of 8 bytes need 2^63
  // bytes, one more than int64_t holds.
  int64_t bytes;
  if (__builtin_mul_overflow(product, static_cast<int64_t>(sizeof(T)), &bytes)) return false;
  count = product;
  return true;
}

}  // namespace

// Leaves Data null and data_owner false before any other step. The other constructors delegate
// here first, because initialize() starts with destroy(), which reads both fields. Once this
// constructor has finished, an exception in the body of a delegating one still runs the
// destructor, so a buffer already taken is released.
template <class T>
volume<T>::volume()
    : Data(nullptr),
      DataEnd(nullptr),
      data_owner(false),
      maskDelimiter(0.5),
      nElements(0),
      ColumnsX(0),
      RowsY(0),
      SlicesZ(0),
      dim4(0),
      dim5(0),
      dim6(0),
      dim7(0),
      no_voxels(0)
{
  setdefaultproperties();
}

template <class T>
volume<T>::volume(int64_t xsize, int64_t ysize, int64_t zsize) : volume()
{
  initialize(xsize, ysize, zsize, 1, 1, 1, 1, nullptr, true);
}

template <class T>
volume<T>::volume(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize) : volume()
{
  initialize(xsize, ysize, zsize, tsize, 1, 1, 1, nullptr, true);
}

template <class T>
volume<T>::volume(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, int64_t d5, int64_t d6, int64_t d7)
    : volume()
{
  initialize(xsize, ysize, zsize, tsize, d5, d6, d7, nullptr, true);
}

// The mode decides who holds the voxels: CLONE copies them, ALIAS points into the buffer of source
// without keeping it alive, and any other mode allocates a buffer of the same sizes without
// filling it.
template <class T>
volume<T>::volume(const volume<T>& source, constructionMode mode) : volume()
{
  reinitialize(source, mode);
}

template <class T>
volume<T>::volume(const volume<T>& source, bool copyData) : volume()
{
  reinitialize(source, copyData ? CLONE : TEMPLATE);
}

template <class T>
volume<T>::volume(const volume<T>& source) : volume()
{
  reinitialize(source, CLONE);
}

// Costs no allocation for voxels: the pointer changes hands and source ends as an empty volume
// that can be destroyed or initialized again.
template <class T>
volume<T>::volume(volume<T>&& source) : volume()
{
  take_fields(source);
}

template <class T>
volume<T>::~volume()
{
  destroy();
}

// Moves buffer, sizes and properties of source into this (empty) volume.
template <class T>
void volume<T>::take_fields(volume<T>& source)
{
  Data = source.Data;
  DataEnd = source.DataEnd;
  data_owner = source.data_owner;
  nElements = source.nElements;
  ColumnsX = source.ColumnsX;
  RowsY = source.RowsY;
  SlicesZ = source.SlicesZ;
  dim4 = source.dim4;
  dim5 = source.dim5;
  dim6 = source.dim6;
  dim7 = source.dim7;
  no_voxels = source.no_voxels;
  maskDelimiter = source.maskDelimiter;
  extensions = std::move(source.extensions);
  copyproperties(source);
  extrapval = source.extrapval;
  // Two volumes must not both own one buffer. If source kept its pointer and flag, both
  // destructors would delete[] the same memory.
  source.Data = source.DataEnd = nullptr;
  source.data_owner = false;
  source.nElements = source.no_voxels = 0;
  source.ColumnsX = source.RowsY = source.SlicesZ = source.dim4 = source.dim5 = source.dim6 = source.dim7 = 0;
}

// The other initialize() and reinitialize() overloads end here. The old contents go, the sizes are
// replaced and the properties return to their defaults, so a caller that wants to keep properties
// must copy them afterwards. A non-null d is used as the buffer itself, not copied, and has to
// hold at least the product of the seven sizes.
template <class T>
int volume<T>::initialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, int64_t d5, int64_t d6,
                          int64_t d7, T* d, bool d_owner)
{
  const int64_t sizes[7] = {xsize, ysize, zsize, tsize, d5, d6, d7};
  for (int64_t s : sizes)
    if (s < 0) imthrow("Negative size given to initialize", 99);
  // Negative sizes are refused before this point, while the old buffer is still in place. From
  // here on the volume is empty, and it stays so if the count overflows or the allocation fails.
  destroy();
  int64_t count = 0;
  if (!element_count<T>(sizes, count)) imthrow("Out of memory", 99);
  // With a size of 0 the volume gets no buffer, but the sizes are still recorded: 4 x 5 x 0 keeps
  // ColumnsX 4 and RowsY 5 beside a null Data. Code that reads voxels has to test nElements or
  // no_voxels, not ColumnsX alone.
  if (count > 0) {
    T* buffer = d;
    bool owner = d_owner;
    if (!buffer) {
      buffer = new (std::nothrow) T[static_cast<size_t>(count)];
      if (!buffer) imthrow("Out of memory", 99);
      // The caller's d_owner counts only for a buffer it passed in. reinitialize() sends false
      // with a null d for CLONE and TEMPLATE, and without this override a TEMPLATE buffer would
      // never be freed.
      owner = true;
    }
    Data = buffer;
    DataEnd = buffer + count;
    data_owner = owner;
  }
  ColumnsX = xsize;
  RowsY = ysize;
  SlicesZ = zsize;
  dim4 = tsize;
  dim5 = d5;
  dim6 = d6;
  dim7 = d7;
  // The size of one 3D frame, which is also the distance in elements from a voxel to the same
  // voxel one frame later. For 64 x 64 x 30 x 100 it is 122880, while nElements is 12288000.
  no_voxels = xsize * ysize * zsize;
  nElements = count;
  setdefaultproperties();
  return 0;
}

template <class T>
int volume<T>::initialize(int64_t xsize, int64_t ysize, int64_t zsize, T* d, bool d_owner)
{
  return initialize(xsize, ysize, zsize, 1, 1, 1, 1, d, d_owner);
}

template <class T>
int volume<T>::initialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, T* d, bool d_owner)
{
  return initialize(xsize, ysize, zsize, tsize, 1, 1, 1, d, d_owner);
}

template <class T>
int volume<T>::reinitialize(int64_t xsize, int64_t ysize, int64_t zsize)
{
  return initialize(xsize, ysize, zsize, nullptr, true);
}

template <class T>
int volume<T>::reinitialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, T* d, bool d_owner)
{
  return initialize(xsize, ysize, zsize, tsize, d, d_owner);
}

template <class T>
int volume<T>::reinitialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, int64_t d5, int64_t d6,
                            int64_t d7)
{
  return initialize(xsize, ysize, zsize, tsize, d5, d6, d7, nullptr, true);
}

// Gives this volume the sizes and properties of source, and its voxels as mode demands. The
// properties are copied last because initialize() resets them.
template <class T>
void volume<T>::reinitialize(const volume<T>& source, constructionMode mode)
{
  // Two buffers overlap when each begins before the other ends: a view of elements 20 to 30 in a
  // buffer of 100 passes both tests. The recursion ends after one step, since the local clone has
  // a buffer of its own.
  if (mode == CLONE && source.nElements > 0 && source.Data < DataEnd && Data < source.DataEnd) {
    // The source shows this volume's own buffer: read it before the buffer goes.
    const volume<T> copy(source, CLONE);
    reinitialize(copy, CLONE);
    return;
  }
  if (mode == ALIAS) {
    // For a volume that owns its buffer, going on would make initialize() free the very memory it
    // is then told to use.
    if (&source == this) return;
    // Only an owner is stopped here. A volume that is itself a view frees nothing, so it may move
    // to another part of the same buffer.
    if (data_owner && source.nElements > 0 && source.Data < DataEnd && Data < source.DataEnd)
      imthrow("Attempted to alias a buffer that the volume is about to release", 2);
    source.negateSpline();  // the alias may write the source's voxels
  }
  initialize(source.ColumnsX, source.RowsY, source.SlicesZ, source.dim4, source.dim5, source.dim6, source.dim7,
             mode == ALIAS ? source.Data : nullptr, false);
  // The buffer was allocated just above, so claiming ownership is right. An empty clone ends with
  // data_owner true and a null Data, which is why destroy() tests both.
  if (mode == CLONE) copydata(source, true);
  copyproperties(source);
}

// Can be called repeatedly, as the second call finds a null Data. Sizes and counts go to 0, while
// properties such as the voxel dimensions keep their values. A view only forgets its pointer; the
// memory stays with its owner.
template <class T>
void volume<T>::destroy()
{
  if (data_owner && Data) delete[] Data;
  Data = DataEnd = nullptr;
  data_owner = false;
  nElements = 0;
  no_voxels = 0;
  ColumnsX = RowsY = SlicesZ = dim4 = dim5 = dim6 = dim7 = 0;
}

template <class T>
void volume<T>::setdefaultproperties()
{
  Xdim = Ydim = Zdim = p_TR = pxdim5 = pxdim6 = pxdim7 = 1.0f;
  originalSizes.resize(8, -1);
  StandardSpaceCoordMat = IdentityMatrix(4);
  RigidBodyCoordMat = IdentityMatrix(4);
  // ROI() reads a type code of 0 as a matrix not in use and then leaves that matrix unshifted.
  StandardSpaceTypeCode = 0;
  RigidBodyTypeCode = 0;
  RadiologicalFile = true;
  IntentCode = 0;
  IntentParam1 = IntentParam2 = IntentParam3 = 0.0f;
  SliceOrderingCode = 0;
  p_interpmethod = trilinear;
  p_extrapmethod = zeropad;
  splineorder = -3;
  p_userextrap = nullptr;
  p_userinterp = nullptr;
  padvalue = 0;
  extrapval = 0;
  ep_valid.assign(3, false);
  displayMaximum = displayMinimum = 0.0f;
  std::memset(auxFile, 0, sizeof(auxFile));
  maskDelimiter = 0.5;
}

// Copies voxels only, and compares element counts, not shapes: 10 x 10 x 1 accepts data from 100 x
// 1 x 1. The flag isOwner overwrites data_owner, so it must tell the truth about the buffer
// already held; a wrong true would make destroy() free memory that belongs to another volume.
template <class T>
int volume<T>::copydata(const volume<T>& source, bool isOwner)
{
  if (source.nElements != nElements) imthrow("Attempted to copydata with non-matching sizes", 2);
  negateSpline();
  // The buffers may partly overlap when one volume is a view of the other, which memmove permits
  // and memcpy does not.
  if (nElements > 0 && Data != source.Data)
    std::memmove(Data, source.Data, static_cast<size_t>(nElements) * sizeof(T));
  data_owner = isOwner;
  return 0;
}

template <class T>
void volume<T>::copyproperties(const volume<T>& source)
{
  p_userextrap = source.p_userextrap;
  p_userinterp = source.p_userinterp;
  copybasicproperties(source, *this);
}

// Assignment by deep copy: the result owns its buffer even when source is a view.
template <class T>
const volume<T>& volume<T>::equals(const volume<T>& source)
{
  if (&source != this) reinitialize(source, CLONE);
  return *this;
}

// Axes are counted from 1, unlike the zero-based arrays of sizes used elsewhere. A number outside
// 1 to 7 gives 0.
template <class T>
int64_t volume<T>::size(int n) const
{
  switch (n) {
    case 1: return ColumnsX;
    case 2: return RowsY;
    case 3: return SlicesZ;
    case 4: return dim4;
    case 5: return dim5;
    case 6: return dim6;
    case 7: return dim7;
    default: return 0;
  }
}

// The highest axis with a size of at least 2, so a size of 1 below it still counts: 64 x 64 x 1 x
// 10 is 4D, and 5 x 1 x 1 is 1D. Entry i of higher stands for axis i + 3.
template <class T>
int volume<T>::dimensionality() const
{
  int result = RowsY >= 2 ? 2 : (ColumnsX > 0 ? 1 : 0);
  const int64_t higher[5] = {SlicesZ, dim4, dim5, dim6, dim7};
  for (int i = 0; i < 5; ++i)
    if (higher[i] >= 2) result = i + 3;
  return result;
}

template <class T>
void volume<T>::throwsIfNot3D() const
{
  if (dimensionality() > 3) imthrow("3D only method called by higher-dimensional volume.", 75);
}

// The sign is dropped, so -2.0 is stored as 2.0. setydim(), setzdim() and settdim() do the same.
template <class T>
void volume<T>::setxdim(float x)
{
  Xdim = std::fabs(x);
}

template <class T>
void volume<T>::setydim(float y)
{
  Ydim = std::fabs(y);
}

template <class T>
void volume<T>::setzdim(float z)
{
  Zdim = std::fabs(z);
}

template <class T>
void volume<T>::settdim(float tr)
{
  p_TR = std::fabs(tr);
}

template <class T>
void volume<T>::setdims(float x, float y, float z)
{
  setxdim(x);
  setydim(y);
  setzdim(z);
}

template <class T>
void volume<T>::setdims(float x, float y, float z, float tr)
{
  setdims(x, y, z);
  settdim(tr);
}

template <class T>
void volume<T>::setdims(float x, float y, float z, float tr, float d5, float d6, float d7)
{
  setdims(x, y, z, tr);
  setd5dim(d5);
  setd6dim(d6);
  setd7dim(d7);
}

// Works on a const volume because both fields are mutable. Note the order of the arguments,
// maximum first.
template <class T>
void volume<T>::setDisplayMaximumMinimum(float maximum, float minimum) const
{
  displayMaximum = maximum;
  displayMinimum = minimum;
}

template <class T>
void volume<T>::setAuxFile(const std::string& fileName)
{
  // Clearing the whole array first removes the tail of a longer earlier name. A name that fills
  // the array is cut there and has no closing zero, which getAuxFile() allows for by limiting its
  // search to the array.
  std::memset(auxFile, 0, sizeof(auxFile));
  std::memcpy(auxFile, fileName.data(), std::min(fileName.size(), sizeof(auxFile)));
}

template <class T>
std::string volume<T>::getAuxFile() const
{
  const char* end = static_cast<const char*>(std::memchr(auxFile, 0, sizeof(auxFile)));
  return std::string(auxFile, end ? end : auxFile + sizeof(auxFile));
}

template <class T>
float volume<T>::intent_param(int n) const
{
  switch (n) {
    case 1: return IntentParam1;
    case 2: return IntentParam2;
    case 3: return IntentParam3;
    default: return 0.0f;
  }
}

template <class T>
void volume<T>::set_intent(int intent_code, float p1, float p2, float p3) const
{
  IntentCode = intent_code;
  IntentParam1 = p1;
  IntentParam2 = p2;
  IntentParam3 = p3;
}

template <class T>
void volume<T>::set_sform(int sform_code, const Matrix& snewmat)
{
  StandardSpaceTypeCode = sform_code;
  StandardSpaceCoordMat = snewmat;
}

template <class T>
void volume<T>::set_qform(int qform_code, const Matrix& qnewmat)
{
  RigidBodyTypeCode = qform_code;
  RigidBodyCoordMat = qnewmat;
}

// ---- ShadowVolume ----

template <class T>
int ShadowVolume<T>::initialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, int64_t d5, int64_t d6,
                                int64_t d7, T* d, bool)
{
  // A view is bound to a buffer once. Any later call is refused, so it cannot be turned to other
  // memory or sizes.
  if (assigned) imthrow("Attempted to reinitialise shadow volume", 99);
  // The owner flag is false whatever the caller passed, so a buffer handed in stays with its
  // owner.
  volume<T>::initialize(xsize, ysize, zsize, tsize, d5, d6, d7, d, false);
  assigned = true;
  return 0;
}

// Assigning to a view writes through to the voxels of the volume it shows, where
// volume<T>::equals() would replace the buffer. The element counts must match, and the properties
// of source are not taken.
template <class T>
const volume<T>& ShadowVolume<T>::equals(const volume<T>& source)
{
  this->copydata(source, false);
  return *this;
}

template <class T>
void ShadowVolume<T>::setextrapolationmethod(extrapolation) const
{
  imthrow("Called private shadow method", 101);
}

template <class T>
void ShadowVolume<T>::setinterpolationmethod(interpolation) const
{
  imthrow("Called private shadow method", 101);
}

}  // namespace VOXELSET

#endif
