// Dense linear algebra: pseudo-inverse, numerical rank, ordinary least squares
// with contrasts and its residual degrees of freedom, conjugate gradients, and
// the matrix square root and exponential.
#ifndef NUMERIKON_LINALG_H
#define NUMERIKON_LINALG_H

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// Moore-Penrose pseudo-inverse (Ncols x Nrows). When the divide-and-conquer
// decomposition fails it says so and retries with the standard one.
ReturnMatrix pinv(const Matrix& input);

// Singular values above max(singular value) * max(Nrows, Ncols) * 1e-16.
int rank(const Matrix& X);

// One row per time point; des: one column per EV; tc: one row per contrast.
// cope = tc pinv(des) data and varcope its variance, contrasts x columns of data.
// Mismatched sizes end the process (status -1) after a message.
void ols(const Matrix& data, const Matrix& des, const Matrix& tc, Matrix& cope, Matrix& varcope);
// trace(I - des pinv(des)), or Nrows - Ncols for more than 4000 rows or when
// that cannot be computed.
float ols_dof(const Matrix& des);

// Conjugate gradients for a symmetric positive-definite A from the start value
// in x. Returns 0 when converged or after maxit iterations, 1 when stopped early
// on a vanishing denominator, 2 on negative curvature (with messages).
int conjgrad(ColumnVector& x, const Matrix& A, const ColumnVector& b, int maxit, float reltol);
int conjgrad(ColumnVector& x, const Matrix& A, const ColumnVector& b, int maxit);

// U sqrt(D) V' from the singular value decomposition: the principal root of a
// symmetric positive semi-definite matrix.
ReturnMatrix sqrtm(const Matrix& mat);
// Matrix exponential by scaling and squaring with Pade approximants.
ReturnMatrix expm(const Matrix& mat);

}  // namespace NUMERIKON

#endif
