// Small dense-matrix helpers of the volume class, on the Armadillo storage of Matrix.
#ifndef VOXELSET_IMPL_MATRIXOPS_H
#define VOXELSET_IMPL_MATRIXOPS_H

#include <armadillo>

#include "matrixel/matrixel.h"

namespace VOXELSET {
namespace detail {

inline const arma::mat& dense(const NEWMAT::Matrix& m) { return static_cast<const arma::mat&>(m); }

inline NEWMAT::Matrix product(const NEWMAT::Matrix& a, const NEWMAT::Matrix& b)
{
  const arma::mat result = dense(a) * dense(b);
  return NEWMAT::Matrix(result);
}

inline double determinant(const NEWMAT::Matrix& m) { return arma::det(dense(m)); }

}  // namespace detail
}  // namespace VOXELSET

#endif
