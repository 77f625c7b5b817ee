// Sampling and voxel-to-world matrices, left-right order and axis permutations.
// Included by the per-type instantiation units through impl/definitions.h.
#ifndef VOXELSET_IMPL_GEOMETRY_H
#define VOXELSET_IMPL_GEOMETRY_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "voxelset/impl/matrixops.h"
#include "voxelset/volume.h"

namespace VOXELSET {

// Builds the matrices that relate voxel indices to scaled and world coordinates, and reorders or
// flips the spatial axes. The sign of the sform or qform determinant gives the left-right order,
// which decides whether the left-right setters act and whether the NIfTI conversion mirrors x.
// Every swap ends in basic_swapdimensions, which validates the axis codes, moves the voxels unless
// only the header is wanted, multiplies both stored forms by the voxel permutation and then
// replaces sizes and voxel dimensions. Axis codes are 1 to 3 for x, y, z, negative for a reversed
// axis.
template <class T>
Matrix volume<T>::sampling_mat() const
{
  arma::mat m(4, 4, arma::fill::eye);
  m(0, 0) = Xdim;
  m(1, 1) = Ydim;
  m(2, 2) = Zdim;
  return Matrix(m);
}

// The sform wins over the qform, and a form counts only when its type code is nonzero. With
// neither set, the result is plain voxel-size scaling, without rotation or offset.
template <class T>
Matrix volume<T>::voxelsetvox2mm_mat() const
{
  if (StandardSpaceTypeCode != 0) return StandardSpaceCoordMat;
  if (RigidBodyTypeCode != 0) return RigidBodyCoordMat;
  return sampling_mat();
}

template <class T>
Matrix volume<T>::niftivox2voxelsetvox_mat() const
{
  arma::mat m(4, 4, arma::fill::eye);
  if (!RadiologicalFile && left_right_order() == -1) {
    // x' = (X - 1) - x; the sampling matrices around the flip cancel exactly.
    m(0, 0) = -1.0;
    // With 64 columns the offset is 63, so voxel 0 maps to 63 and voxel 63 to 0.
    m(0, 3) = static_cast<double>(ColumnsX - 1);
  }
  return Matrix(m);
}

// Returns -1 for a negative determinant, 1 for a positive one, 0 when sform and qform are both set
// but disagree in sign, and -101 when a determinant or their product is practically zero. When
// both are set and agree, the sform's sign is used.
template <class T>
int volume<T>::left_right_order() const
{
  // The starting value makes a volume with neither form set report -1.
  float dq = -1.0f, ds = 0.0f;
  if (RigidBodyTypeCode != 0) dq = static_cast<float>(detail::determinant(RigidBodyCoordMat));
  float d = dq;
  if (StandardSpaceTypeCode != 0) {
    ds = static_cast<float>(detail::determinant(StandardSpaceCoordMat));
    d = ds;
  }
  int order = d < 0 ? -1 : 1;
  if (StandardSpaceTypeCode != 0 && RigidBodyTypeCode != 0) {
    const float p = ds * dq;
    if (std::fabs(p) < 1e-12)
      order = -101;
    else if (p < 0)
      order = 0;
  }
  // Tested last, so that a degenerate deciding matrix overrides any order chosen above.
  if (std::fabs(d) < 1e-12) order = -101;
  return order;
}

// Matrix from old to new scaled coordinates, with row r picking the old axis named by the r-th
// code. A code outside 1 to 3 in magnitude leaves its row zero instead of raising an error, and
// repeated axes are not checked here, unlike in basic_swapdimensions.
template <class T>
Matrix volume<T>::swapmat(int dim1, int dim2, int dim3) const
{
  arma::mat m(4, 4, arma::fill::zeros);
  m(3, 3) = 1.0;
  const int codes[3] = {dim1, dim2, dim3};
  const int64_t sizes[3] = {ColumnsX, RowsY, SlicesZ};
  const float voxelSizes[3] = {Xdim, Ydim, Zdim};
  for (int r = 0; r < 3; ++r) {
    const int c = codes[r];
    if (c == 0 || c < -3 || c > 3) continue;
    const int axis = std::abs(c) - 1;
    m(r, axis) = c > 0 ? 1.0 : -1.0;
    // The offset is in scaled units: code -1 on 64 columns of 2 mm gives 63 * 2 = 126, so the far
    // end of the old axis lands on 0.
    if (c < 0) m(r, 3) = static_cast<float>(sizes[axis] - 1) * voxelSizes[axis];
  }
  return Matrix(m);
}

template <class T>
Matrix volume<T>::swapmat(const std::string& newx, const std::string& newy, const std::string& newz) const
{
  return swapmat(dimarg(newx), dimarg(newy), dimarg(newz));
}

template <class T>
void volume<T>::basic_swapdimensions(int dim1, int dim2, int dim3, bool keepLRorder, bool headerOnly)
{
  int codes[3] = {dim1, dim2, dim3};
  for (int c : codes)
    if (c == 0 || c < -3 || c > 3) imthrow("Invalid dimension numbers entered to swapdimensions", 8);
  if (std::abs(dim1) == std::abs(dim2) || std::abs(dim1) == std::abs(dim3) || std::abs(dim2) == std::abs(dim3))
    imthrow("Dimension numbers were not a permutation in swapdimensions", 8);

  // Handedness of the permutation: sign of its determinant.
  int sign = (codes[0] < 0 ? -1 : 1) * (codes[1] < 0 ? -1 : 1) * (codes[2] < 0 ? -1 : 1);
  const int a0 = std::abs(codes[0]), a1 = std::abs(codes[1]);
  // These are the three single exchanges (1,3,2), (2,1,3) and (3,2,1). Each reverses handedness
  // once more on top of the negative codes.
  const bool oddPermutation = (a0 == 1 && a1 == 3) || (a0 == 2 && a1 == 1) || (a0 == 3 && a1 == 2);
  if (oddPermutation) sign = -sign;
  // Keeping the left-right order flips the new x axis; voxels and matrices both use
  // the flipped code, so every voxel keeps its world position.
  if (keepLRorder && sign < 0) codes[0] = -codes[0];

  const int64_t oldSizes[3] = {ColumnsX, RowsY, SlicesZ};
  const float oldVoxelSizes[3] = {Xdim, Ydim, Zdim};
  const int64_t oldStrides[3] = {1, ColumnsX, ColumnsX * RowsY};
  int64_t newSizes[3];
  float newVoxelSizes[3];
  for (int r = 0; r < 3; ++r) {
    const int axis = std::abs(codes[r]) - 1;
    newSizes[r] = oldSizes[axis];
    newVoxelSizes[r] = std::fabs(oldVoxelSizes[axis]);
  }

  if (!headerOnly && no_voxels > 1) {
    // New voxel (i, j, k) takes old index start + i*step[0] + j*step[1] + k*step[2].
    int64_t start = 0, step[3];
    for (int r = 0; r < 3; ++r) {
      const int axis = std::abs(codes[r]) - 1;
      if (codes[r] > 0) {
        step[r] = oldStrides[axis];
      } else {
        step[r] = -oldStrides[axis];
        // For a 4x3x2 grid and codes (2,-1,3), the old strides are 1, 4, 12, the steps 4, -1, 12
        // and start is 3. New voxel (1,2,0) then reads index 3 + 4 - 2 = 5, which is old voxel
        // (1,1,0).
        start += (oldSizes[axis] - 1) * oldStrides[axis];
      }
    }
    // Spline coefficients belong to the old voxel layout, so they are marked stale before the
    // buffer changes.
    negateSpline();
    if (codes[0] == -1 && codes[1] == 2 && codes[2] == 3) {
      // a flip along x reverses every row in place
      const int64_t rowsOfAll = nElements / ColumnsX;
#pragma omp parallel for schedule(static) if (nElements >= (int64_t(1) << 20))
      for (int64_t r = 0; r < rowsOfAll; ++r) std::reverse(Data + r * ColumnsX, Data + (r + 1) * ColumnsX);
    } else {
      // A general permutation would overwrite voxels that are still to be read, so each frame is
      // built here in full and then copied back.
      std::vector<T> frame(static_cast<size_t>(no_voxels));
      const int64_t frames = nElements / no_voxels;
      const int64_t plane = newSizes[0] * newSizes[1];
      // large frames are permuted slice by slice on the thread pool
      const bool parallel = no_voxels >= (int64_t(1) << 17);
      for (int64_t f = 0; f < frames; ++f) {
        T* base = Data + f * no_voxels;
#pragma omp parallel for schedule(static) if (parallel)
        for (int64_t k = 0; k < newSizes[2]; ++k) {
          // Each slice writes its own stretch of the scratch frame, so the parallel iterations
          // never share an output element.
          T* out = frame.data() + k * plane;
          for (int64_t j = 0; j < newSizes[1]; ++j) {
            const T* in = base + start + j * step[1] + k * step[2];
            for (int64_t i = 0; i < newSizes[0]; ++i) *out++ = in[i * step[0]];
          }
        }
#pragma omp parallel for schedule(static) if (parallel)
        for (int64_t k = 0; k < newSizes[2]; ++k)
          std::copy(frame.begin() + k * plane, frame.begin() + (k + 1) * plane, base + k * plane);
      }
    }
  }

  // Voxel permutation: old voxel = P * new voxel; every form keeps its world mapping
  // through sform * P (the same as sform * S^-1 * W^-1 * S' without the rounding).
  arma::mat P(4, 4, arma::fill::zeros);
  P(3, 3) = 1.0;
  for (int r = 0; r < 3; ++r) {
    const int axis = std::abs(codes[r]) - 1;
    P(axis, r) = codes[r] > 0 ? 1.0 : -1.0;
    if (codes[r] < 0) P(axis, 3) = static_cast<double>(oldSizes[axis] - 1);
  }
  const Matrix permutation(P);
  set_sform(StandardSpaceTypeCode, detail::product(StandardSpaceCoordMat, permutation));
  set_qform(RigidBodyTypeCode, detail::product(RigidBodyCoordMat, permutation));
  ColumnsX = newSizes[0];
  RowsY = newSizes[1];
  SlicesZ = newSizes[2];
  Xdim = newVoxelSizes[0];
  Ydim = newVoxelSizes[1];
  Zdim = newVoxelSizes[2];
}

template <class T>
void volume<T>::swapdimensions(int dim1, int dim2, int dim3, bool keepLRorder)
{
  basic_swapdimensions(dim1, dim2, dim3, keepLRorder, false);
}

template <class T>
void volume<T>::swapdimensions(const std::string& newx, const std::string& newy, const std::string& newz,
                               bool keepLRorder)
{
  basic_swapdimensions(dimarg(newx), dimarg(newy), dimarg(newz), keepLRorder, false);
}

// Keeping the order must be off here: the codes (-1,2,3) have a negative sign, so
// basic_swapdimensions would turn -1 back into 1 and nothing would flip.
template <class T>
void volume<T>::swapLRorder(bool headerOnly)
{
  basic_swapdimensions(-1, 2, 3, false, headerOnly);
}

template <class T>
void volume<T>::setLRorder(int order)
{
  if (left_right_order() != order) swapLRorder(false);
}

// Acts on order 1 alone; inconsistent (0) or degenerate (-101) orientations are left as they are.
template <class T>
void volume<T>::makeradiological(bool headerOnly)
{
  if (left_right_order() == 1) swapLRorder(headerOnly);
}

template <class T>
void volume<T>::makeneurological()
{
  if (left_right_order() == -1) swapLRorder(false);
}

}  // namespace VOXELSET

#endif
