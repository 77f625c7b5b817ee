// Conversion between volumes and matrices: time-by-voxel matrices on a mask, keys,
// flattened frames, time series, rows and columns.
// Included by the per-type instantiation units through impl/definitions.h.
#ifndef VOXELSET_IMPL_VOLMATRIX_H
#define VOXELSET_IMPL_VOLMATRIX_H

#include <algorithm>
#include <climits>
#include <vector>

#include "voxelset/impl/helpers.h"
#include "voxelset/impl/matrixops.h"
#include "voxelset/maskedfill.h"
#include "voxelset/sizecompare.h"
#include "voxelset/volume.h"

namespace VOXELSET {
namespace detail {

// Moves voxel values between volumes and matrices in which a row is a frame and a column is a
// voxel. Matrix storage is column-major, so row r of column c is element c * rows + r, and the
// methods work on that raw array. Voxels are taken with x fastest, then y, then z, so the columns
// of matrix(), the numbers of vol2matrixkey() and the rows of matrix2volkey() agree for one mask.
// Masks are read from their first frame. Writers mark the spline cache stale and convert each
// value with store_as<T>.
inline double* elements(NEWMAT::Matrix& m) { return static_cast<arma::mat&>(m).memptr(); }
inline const double* elements(const NEWMAT::Matrix& m) { return static_cast<const arma::mat&>(m).memptr(); }

// First-frame mask values, or null for a mask without elements (nothing is inside).
template <class T>
const T* mask_values(const volume<T>& mask)
{
  return mask.totalElements() > 0 ? mask.fbegin() : nullptr;
}

// The null test comes first, so a mask without elements puts each voxel outside and is not
// indexed.
template <class T>
bool inside_at(const T* maskValues, int64_t voxel, double threshold)
{
  return maskValues && inside_mask(maskValues[voxel], threshold);
}

// Matrix sizes are int, while volumes count in 64 bits. A count such as 3000000000 is refused here
// instead of being mangled by the cast.
inline int matrix_extent(int64_t n, const char* what)
{
  if (n > INT_MAX) imthrow(what, 3);
  return static_cast<int>(n);
}

}  // namespace detail

// Builds one column per voxel inside the mask, or one per voxel of the grid when using_mask is
// false, in which case mask is not looked at for size or content. An empty volume gives an empty
// matrix.
template <class T>
ReturnMatrix volume<T>::matrix(const volume<T>& mask, bool using_mask) const
{
  Matrix result;
  if (nElements == 0) return result;
  if (dimensionality() > 4) imthrow("Cannot use matrix() with images higher than 4D", 77);
  int64_t columns = no_voxels;
  if (using_mask) {
    if (!detail::same_grid(*this, mask)) imthrow("Mask of different size used in matrix()", 3);
    columns = mask_columns(mask);
  }
  const int rows = detail::matrix_extent(dim4, "Too many frames for matrix()");
  result = Matrix(rows, detail::matrix_extent(columns, "Too many voxels for matrix()"));
  double* out = detail::elements(result);
  const T* maskValues = detail::mask_values(mask);
  const double threshold = mask.maskThreshold();
  std::vector<int64_t> voxels;
  voxels.reserve(static_cast<size_t>(columns));
  // This walk has to find as many voxels as mask_columns() counted, since the matrix was sized
  // from that count and the writes below do not check it. That is why both must apply the same
  // threshold to the same frame.
  for (int64_t voxel = 0; voxel < no_voxels; ++voxel)
    if (!using_mask || detail::inside_at(maskValues, voxel, threshold)) voxels.push_back(voxel);
  // Blocks of columns keep both the frame reads and the column writes in cache.
  const size_t block = 256;
  for (size_t first = 0; first < voxels.size(); first += block) {
    // The last block may be short: 600 voxels are handled as 0 to 255, 256 to 511 and 512 to 599.
    const size_t last = std::min(voxels.size(), first + block);
    for (int64_t t = 0; t < dim4; ++t) {
      const T* frame = Data + t * no_voxels;
      // With 100 rows, frame 5 of the fourth voxel (k = 3) goes to element 305.
      for (size_t k = first; k < last; ++k) out[k * rows + t] = static_cast<double>(frame[voxels[k]]);
    }
  }
  return result;
}

template <class T>
ReturnMatrix volume<T>::matrix() const
{
  // The empty mask only fills the parameter; with using_mask false it does not exclude anything.
  const volume<T> dummy;
  return matrix(dummy, false);
}

// Also reports which voxel each column came from: voxelLabels[k] is the index, counted in the
// mask's grid, of the voxel in column k. Labels from an earlier call are cleared first, even when
// the volume is empty.
template <class T>
ReturnMatrix volume<T>::matrix(const volume<T>& mask, std::vector<long>& voxelLabels) const
{
  voxelLabels.clear();
  Matrix result;
  if (nElements == 0) return result;
  if (dimensionality() > 4) imthrow("Cannot use matrix() with images higher than 4D", 77);
  // Sizes agree over the lower dimensionality; the mask's grid must also not reach
  // past this volume's, since the walk follows the mask.
  if (!samesize(*this, mask) || mask.xsize() > ColumnsX || mask.ysize() > RowsY || mask.zsize() > SlicesZ)
    imthrow("Mask of different size used in matrix()", 3);
  const int rows = detail::matrix_extent(dim4, "Too many frames for matrix()");
  result = Matrix(rows, detail::matrix_extent(mask_columns(mask), "Too many voxels for matrix()"));
  double* out = detail::elements(result);
  const double threshold = mask.maskThreshold();
  const T* maskValues = detail::mask_values(mask);
  for (int64_t z = 0; z < mask.zsize(); ++z)
    for (int64_t y = 0; y < mask.ysize(); ++y)
      for (int64_t x = 0; x < mask.xsize(); ++x) {
        const int64_t label = x + mask.xsize() * (y + mask.ysize() * z);
        if (!detail::inside_at(maskValues, label, threshold)) continue;
        voxelLabels.push_back(static_cast<long>(label));
        // The label counts in the mask's grid, but Data has to be indexed with this volume's own
        // sizes.
        const int64_t voxel = x + ColumnsX * (y + RowsY * z);
        // out is never reset: each voxel fills exactly one column of dim4 rows, so the next voxel
        // starts at the top of the next column.
        for (int64_t t = 0; t < dim4; ++t) *out++ = static_cast<double>(Data[voxel + t * no_voxels]);
      }
  return result;
}

// The reverse of matrix(). Without a mask the volume must already have its sizes, with dim4 equal
// to the matrix rows; surplus columns are ignored.
template <class T>
void volume<T>::setmatrix(const Matrix& newmatrix, const volume<T>& mask, T pad, bool using_mask)
{
  if (using_mask && detail::shares_buffer(*this, mask)) {
    // The mask would go with this volume's buffer: work from a copy of it.
    const volume<T> maskCopy(mask);
    setmatrix(newmatrix, maskCopy, pad, using_mask);
    return;
  }
  const int64_t rows = newmatrix.Nrows();
  const int64_t columns = newmatrix.Ncols();
  const double* in = detail::elements(newmatrix);
  if (!using_mask) {
    if (dim4 == 0 || dim4 != rows) imthrow("Mismatch in number of timepoints in setmatrix()", 4);
    if (columns < no_voxels) imthrow("Incompatible number of valid voxels and matrix columns in setmatrix()", 4);
    negateSpline();
    // The fill covers the whole buffer, while the loop below writes the first dim4 frames only.
    // Frames along a fifth or higher axis therefore end up holding pad.
    std::fill(Data, DataEnd, pad);
    for (int64_t voxel = 0; voxel < no_voxels; ++voxel)
      for (int64_t t = 0; t < dim4; ++t) Data[voxel + t * no_voxels] = store_as<T>(in[voxel * rows + t]);
    return;
  }
  // The lambda hands out the address of a column inside newmatrix, so no values are copied on the
  // way: with 100 rows, column 3 starts at element 300.
  set_masked_columns<char>(*this, rows, columns, mask, pad,
                           [in, rows](int64_t first, int64_t, char&) { return in + first * rows; });
}

template <class T>
void volume<T>::setmatrix(const Matrix& newmatrix)
{
  const volume<T> dummymask;
  setmatrix(newmatrix, dummymask, 0, false);
}

// Numbers the inside voxels from 1 in the column order of matrix(), with 0 for those outside. If
// only the second and third of four voxels are inside, the key reads 0, 1, 2, 0. Subtract 1 to get
// a zero-based column.
template <class T>
volume<int> volume<T>::vol2matrixkey(const volume<T>& mask) const
{
  if (!detail::same_grid(*this, mask)) imthrow("Mask of different size used in vol2matrixkey", 3);
  volume<int> key(ColumnsX, RowsY, SlicesZ);
  copybasicproperties(*this, key);
  const T* maskValues = detail::mask_values(mask);
  const double threshold = mask.maskThreshold();
  int column = 1;
  int* out = key.nsfbegin();
  for (int64_t voxel = 0; voxel < no_voxels; ++voxel)
    out[voxel] = detail::inside_at(maskValues, voxel, threshold) ? column++ : 0;
  return key;
}

// The opposite lookup: row k holds the zero-based x, y and z of the voxel in column k of matrix().
template <class T>
ReturnMatrix volume<T>::matrix2volkey(volume<T>& mask) const
{
  if (!detail::same_grid(*this, mask)) imthrow("Mask of different size used in matrix2volkey", 3);
  mask.negateSpline();
  Matrix key(detail::matrix_extent(mask_columns(mask), "Too many voxels for matrix2volkey"), 3);
  double* out = detail::elements(key);
  const int64_t rows = key.Nrows();
  const T* maskValues = detail::mask_values(mask);
  const double threshold = mask.maskThreshold();
  int64_t row = 0;
  for (int64_t z = 0; z < SlicesZ; ++z)
    for (int64_t y = 0; y < RowsY; ++y)
      for (int64_t x = 0; x < ColumnsX; ++x) {
        if (!detail::inside_at(maskValues, x + ColumnsX * (y + RowsY * z), threshold)) continue;
        // The three columns lie one after another in memory. With 10 rows, row 3 has x at element
        // 3, y at 13 and z at 23.
        out[row] = static_cast<double>(x);
        out[row + rows] = static_cast<double>(y);
        out[row + 2 * rows] = static_cast<double>(z);
        ++row;
      }
  return key;
}

template <class T>
ReturnMatrix volume<T>::vec() const
{
  if (dimensionality() > 3) imthrow("volume<T>::vec: input vol must be 3D", 7);
  Matrix result(detail::matrix_extent(no_voxels, "Too many voxels for vec()"), 1);
  double* out = detail::elements(result);
  for (int64_t voxel = 0; voxel < no_voxels; ++voxel) out[voxel] = static_cast<double>(Data[voxel]);
  return result;
}

// Keeps one row per voxel of the grid, with 0 for those outside, so the length does not depend on
// the mask. Inside here means a mask value above 0; maskThreshold() is not consulted.
template <class T>
ReturnMatrix volume<T>::vec(const volume<T>& mask) const
{
  if (dimensionality() > 3) imthrow("volume<T>::vec: input vol must be 3D", 7);
  if (!detail::same_grid(*this, mask)) imthrow("volume<T>::vec: Mask and volume of different size", 3);
  Matrix result(detail::matrix_extent(no_voxels, "Too many voxels for vec()"), 1);
  double* out = detail::elements(result);
  const T* maskValues = detail::mask_values(mask);
  for (int64_t voxel = 0; voxel < no_voxels; ++voxel)
    out[voxel] = maskValues && maskValues[voxel] > T(0) ? static_cast<double>(Data[voxel]) : 0.0;
  return result;
}

// The volume must already have its grid. Only the first frame is written, and later frames keep
// their values.
template <class T>
void volume<T>::insert_vec(const ColumnVector& pvec)
{
  if (pvec.Nrows() != no_voxels)
    imthrow("volume<T>::insert_vec: Size mismatch between ColumnVector and image volume", 3);
  negateSpline();
  const double* in = detail::elements(pvec);
  for (int64_t voxel = 0; voxel < no_voxels; ++voxel) Data[voxel] = store_as<T>(in[voxel]);
}

// pvec holds one value per inside voxel of the mask's first frame, in mask order (the
// column order of matrix()); the other voxels of the first frame become 0.
template <class T>
void volume<T>::insert_vec(const ColumnVector& pvec, const volume<T>& mask)
{
  // Without the copy, reinitialize() could free the mask's voxels, or the loop could overwrite
  // mask values before testing them.
  if (detail::shares_buffer(*this, mask)) {
    const volume<T> maskCopy(mask);
    insert_vec(pvec, maskCopy);
    return;
  }
  if (pvec.Nrows() != mask_columns(mask))
    imthrow("volume<T>::insert_vec: Size mismatch between ColumnVector and mask volume", 3);
  // On a different grid the volume takes over the sizes and properties of the mask and becomes a
  // single frame, so its former contents are lost. On the same grid, later frames stay as they
  // are.
  if (!detail::same_grid(*this, mask)) {
    reinitialize(mask.xsize(), mask.ysize(), mask.zsize(), 1, 1, 1, 1);
    copyproperties(mask);
    std::fill(Data, DataEnd, T(0));
  }
  negateSpline();
  const double* in = detail::elements(pvec);
  const T* maskValues = detail::mask_values(mask);
  const double threshold = mask.maskThreshold();
  int64_t next = 0;
  // next moves only at inside voxels: if these are voxels 2 and 5, they receive entries 0 and 1 of
  // pvec. The length check above keeps next within pvec.
  for (int64_t voxel = 0; voxel < no_voxels; ++voxel)
    Data[voxel] = detail::inside_at(maskValues, voxel, threshold) ? store_as<T>(in[next++]) : T(0);
}

// Returns the time course of one voxel as a single column with dim4 rows. A volume without frames
// gives an empty matrix before the position is checked.
template <class T>
ReturnMatrix volume<T>::voxelts(long x, long y, long z) const
{
  if (dim4 < 1) return Matrix();
  if (!in_bounds(x, y, z)) imthrow("voxelts: index out of range", 3);
  Matrix result(detail::matrix_extent(dim4, "Too many frames for voxelts()"), 1);
  double* out = detail::elements(result);
  // On a 10 x 10 x 5 grid, voxel (3, 2, 1) has index 3 + 10 * (2 + 10 * 1) = 123, and its value
  // one frame later is at 123 + 500 = 623.
  const int64_t voxel = x + ColumnsX * (y + RowsY * z);
  for (int64_t t = 0; t < dim4; ++t) out[t] = static_cast<double>(Data[voxel + t * no_voxels]);
  return result;
}

// Writes back what voxelts() reads. Length and position are checked before the cache is marked
// stale, so a refused call changes nothing.
template <class T>
void volume<T>::setvoxelts(const ColumnVector& ts, long x, long y, long z)
{
  if (ts.Nrows() != dim4) imthrow("setvoxelts - incorrectly sized vector", 3);
  if (!in_bounds(x, y, z)) imthrow("setvoxelts: index out of range", 3);
  negateSpline();
  const double* in = detail::elements(ts);
  const int64_t voxel = x + ColumnsX * (y + RowsY * z);
  for (int64_t t = 0; t < dim4; ++t) Data[voxel + t * no_voxels] = store_as<T>(in[t]);
}

// Reads along x at fixed zero-based j and k. There is no time index, and SetRow() likewise writes
// to the first frame only.
template <class T>
ColumnVector volume<T>::ExtractRow(int j, int k) const
{
  if (j < 0 || j >= RowsY || k < 0 || k >= SlicesZ) imthrow("ExtractRow: index out of range", 3);
  ColumnVector row(detail::matrix_extent(ColumnsX, "ExtractRow: index out of range"));
  double* out = detail::elements(row);
  for (int64_t i = 0; i < ColumnsX; ++i) out[i] = static_cast<double>(value(i, j, k));
  return row;
}

template <class T>
ColumnVector volume<T>::ExtractColumn(int i, int k) const
{
  if (i < 0 || i >= ColumnsX || k < 0 || k >= SlicesZ) imthrow("ExtractColumn: index out of range", 3);
  ColumnVector column(detail::matrix_extent(RowsY, "ExtractColumn: index out of range"));
  double* out = detail::elements(column);
  for (int64_t j = 0; j < RowsY; ++j) out[j] = static_cast<double>(value(i, j, k));
  return column;
}

template <class T>
void volume<T>::SetRow(int j, int k, const ColumnVector& row)
{
  if (j < 0 || j >= RowsY || k < 0 || k >= SlicesZ) imthrow("SetRow: index out of range", 3);
  // The row must match ColumnsX exactly: a longer one would run on into the next row of the
  // volume, and a shorter one would be read past its end.
  if (row.Nrows() != ColumnsX) imthrow("SetRow: mismatched row vector", 3);
  negateSpline();
  const double* in = detail::elements(row);
  for (int64_t i = 0; i < ColumnsX; ++i) Data[i + ColumnsX * (j + RowsY * k)] = store_as<T>(in[i]);
}

template <class T>
void volume<T>::SetColumn(int i, int k, const ColumnVector& col)
{
  if (i < 0 || i >= ColumnsX || k < 0 || k >= SlicesZ) imthrow("SetColumn: index out of range", 3);
  if (col.Nrows() != RowsY) imthrow("SetColumn: mismatched column vector", 3);
  negateSpline();
  const double* in = detail::elements(col);
  // Neighbours along y are ColumnsX elements apart: with 10 columns, i 3 and k 0, the values go to
  // elements 3, 13, 23 and so on.
  for (int64_t j = 0; j < RowsY; ++j) Data[i + ColumnsX * (j + RowsY * k)] = store_as<T>(in[j]);
}

}  // namespace VOXELSET

#endif
