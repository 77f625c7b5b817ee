#ifndef MATRIXEL_FUNCTION_EIGENVALUES_H
#define MATRIXEL_FUNCTION_EIGENVALUES_H

#include "matrixel/matrix_diag.h"
#include "matrixel/matrix_tri.h"

namespace matrixel {

// Eigenvalues of A, ascending, into D; the matching unit eigenvectors into the
// columns of V. When the decomposition fails D and V are left empty; nothing is raised.
template <typename elem_type>
void EigenValues(const MXSymmetricMatrix<elem_type>& A, MXDiagonalMatrix<elem_type>& D, MXMatrix<elem_type>& V)
{
  const arma::Mat<elem_type>& a = A;
  arma::Col<elem_type> vals;
  arma::Mat<elem_type> vecs;
  // The solver reads the upper triangle; non-finite input fails without a warning on the console.
  if (!a.is_finite() || !arma::eig_sym(vals, vecs, arma::Mat<elem_type>(arma::symmatu(a)), "dc")) {
    vals.reset();
    vecs.reset();
  }
  static_cast<arma::Mat<elem_type>&>(V) = std::move(vecs);
  D = vals;
}

template <typename elem_type>
void Jacobi(const MXSymmetricMatrix<elem_type>& A, MXDiagonalMatrix<elem_type>& D, MXMatrix<elem_type>& V)
{
  EigenValues(A, D, V);
}

}  // namespace matrixel

#endif
