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
  arma::Col<elem_type> vals;
  arma::Mat<elem_type> vecs;
  if (!arma::eig_sym(vals, vecs, static_cast<const arma::Mat<elem_type>&>(A), "dc")) {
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
