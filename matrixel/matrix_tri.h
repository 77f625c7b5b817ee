/*
 * Keeps a dense square matrix symmetric by sending matrix-valued construction, assignment, += and
 * -= through assign_symmetrised, which evaluates the source, checks its shape and mirrors its
 * lower triangle. Copies and moves from the same type, and the scalar operations, skip that step
 * because they treat both halves alike. The full n x n array stays available to Armadillo, while
 * Storage() counts just the distinct elements.
 */
#ifndef MATRIXEL_MATRIX_TRI_H
#define MATRIXEL_MATRIX_TRI_H

#include <utility>

#include "matrixel/matrix.h"

namespace matrixel {

// Square symmetric matrix, held in full; every assignment keeps the source's lower
// triangle and mirrors it into the upper one.
template <typename elem_type>
class MXSymmetricMatrix : public arma::Mat<elem_type>,
                          public MXBase<elem_type, MXSymmetricMatrix<elem_type>, arma::Mat<elem_type>>
{
  typedef arma::Mat<elem_type> arma_mat;
  typedef MXBase<elem_type, MXSymmetricMatrix<elem_type>, arma::Mat<elem_type>> mx_base;

public:
  MXSymmetricMatrix() {}
  explicit MXSymmetricMatrix(int n)
    : arma_mat(static_cast<arma::uword>(n), static_cast<arma::uword>(n), arma::fill::zeros)
  {
  }
  MXSymmetricMatrix(const MXSymmetricMatrix& other) : arma_mat(other), mx_base() {}
  MXSymmetricMatrix(MXSymmetricMatrix&& other) noexcept : arma_mat(std::move(static_cast<arma_mat&>(other))), mx_base() {}
  template <typename T>
  MXSymmetricMatrix(const arma::Base<elem_type, T>& X)
  {
    assign_symmetrised(X);
  }
  virtual ~MXSymmetricMatrix() = default;

  MXSymmetricMatrix& operator=(const MXSymmetricMatrix& other)
  {
    arma_mat::operator=(other);
    return *this;
  }
  MXSymmetricMatrix& operator=(MXSymmetricMatrix&& other) noexcept
  {
    arma_mat::operator=(std::move(static_cast<arma_mat&>(other)));
    return *this;
  }
  template <typename T>
  MXSymmetricMatrix& operator=(const arma::Base<elem_type, T>& X)
  {
    assign_symmetrised(X);
    return *this;
  }
  MXSymmetricMatrix& operator=(elem_type k)
  {
    this->fill(k);
    return *this;
  }
  template <typename T>
  void operator<<(const arma::Base<elem_type, T>& X)
  {
    assign_symmetrised(X);
  }
  using mx_base::operator<<;

  template <typename T>
  MXSymmetricMatrix& operator+=(const arma::Base<elem_type, T>& X)
  {
    // The sum is symmetrised, so X need not be symmetric but its upper triangle is dropped: adding
    // [[0, 5], [1, 0]] to a 2 x 2 zero matrix gives 1 in both off-diagonal places.
    assign_symmetrised(*this + X.get_ref());
    return *this;
  }
  template <typename T>
  MXSymmetricMatrix& operator-=(const arma::Base<elem_type, T>& X)
  {
    assign_symmetrised(*this - X.get_ref());
    return *this;
  }
  MXSymmetricMatrix& operator+=(elem_type k) { arma_mat::operator+=(k); return *this; }
  MXSymmetricMatrix& operator-=(elem_type k) { arma_mat::operator-=(k); return *this; }
  MXSymmetricMatrix& operator*=(elem_type k) { arma_mat::operator*=(k); return *this; }
  MXSymmetricMatrix& operator/=(elem_type k) { arma_mat::operator/=(k); return *this; }

  // n x n, values unspecified until assigned.
  void ReSize(int n) { this->set_size(static_cast<arma::uword>(n), static_cast<arma::uword>(n)); }
  using mx_base::ReSize;

  int Storage() const override
  {
    // One triangle with its diagonal: n = 3 gives 0.5 * 12 = 6, the length a value list must have.
    const double n = static_cast<double>(this->n_rows);
    return static_cast<int>(0.5 * (n * (n + 1)));
  }

  MATRIXEL_KIND_NAMES(mx_base)

private:
  template <typename T>
  void assign_symmetrised(const arma::Base<elem_type, T>& X)
  {
    // A full copy is taken first, so X may refer to *this, and a non-square source throws with the
    // old contents untouched. [[1, 9], [2, 3]] is stored as [[1, 2], [2, 3]].
    const arma::Mat<elem_type> value = detail::evaluate(X);
    if (value.n_rows != value.n_cols)
      throw std::logic_error("symmatu()/symmatl(): given matrix must be square sized");
    arma_mat::operator=(arma::symmatl(value));
  }
};

}  // namespace matrixel

#endif
