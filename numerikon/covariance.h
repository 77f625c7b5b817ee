// Covariance and correlation matrices. cov, oldcov and corrcoef take one
// observation per row, cov_r one per column. econ is the number of
// observations demeaned at a time (below 1: all at once). A variable whose
// observations are all equal has exactly zero covariance with everything.
#ifndef NUMERIKON_COVARIANCE_H
#define NUMERIKON_COVARIANCE_H

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// sampleCovariance divides by N - 1 (when N > 1), otherwise by N.
ReturnMatrix cov(const Matrix& data, bool sampleCovariance, int econ);
ReturnMatrix cov_r(const Matrix& data, bool sampleCovariance, int econ);
// Weighted covariance, one weight per column of data (weights2 read row by row,
// normalised to sum 1): sum w (x - m)(x - m)' / (1 - sum w^2).
ReturnMatrix cov_r(const Matrix& data, const Matrix& weights2, int econ);
// norm = 1 divides by N, anything else by N - 1.
ReturnMatrix oldcov(const Matrix& mat, int norm);
// Correlation matrix; rows and columns of a constant column are 0.
ReturnMatrix corrcoef(const Matrix& mat, bool norm);

}  // namespace NUMERIKON

#endif
