#ifndef MATRIXEL_FUNCTION_SVD_H
#define MATRIXEL_FUNCTION_SVD_H

#include "matrixel/matrix_diag.h"

namespace matrixel {

// Economy decomposition A = U * D * V', singular values descending. With withV
// false V is all zeros; with withU false U is left untouched. U exists only for
// at least as many rows as columns (otherwise the submatrix bounds error, after
// V has been written). A failed decomposition raises nothing and leaves D empty.
template <typename elem_type, typename T>
void SVD(const arma::Base<elem_type, T>& A, MXDiagonalMatrix<elem_type>& D, MXMatrix<elem_type>& U,
         MXMatrix<elem_type>& V, bool withU = true, bool withV = true)
{
  const arma::Mat<elem_type> At = detail::evaluate(A);
  arma::Col<elem_type> s;
  arma::Mat<elem_type> Ut;
  arma::Mat<elem_type> Vt;
  if (!arma::svd_econ(Ut, s, Vt, At, "both", "dc")) {
    Ut.reset();
    s.reset();
    Vt.reset();
  }
  if (!withV) Vt.zeros();
  static_cast<arma::Mat<elem_type>&>(V) = std::move(Vt);
  if (withU) {
    const arma::uword last_row = At.n_rows - 1, last_col = At.n_cols - 1;
    static_cast<arma::Mat<elem_type>&>(U) = Ut.submat(0, 0, last_row, last_col);
  }
  D = s;
}

// Singular values only.
template <typename elem_type, typename T>
void SVD(const arma::Base<elem_type, T>& A, MXDiagonalMatrix<elem_type>& D)
{
  MXMatrix<elem_type> U, V;
  SVD(A, D, U, V, false, false);
}

}  // namespace matrixel

#endif
