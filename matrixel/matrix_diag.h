/*
 * Keeps diagonal and identity matrices in full n x n arma storage, so they enter Armadillo
 * expressions as ordinary matrices, while their queries work from the diagonal values alone. In
 * MXDiagonalMatrix a general matrix, whether assigned, added or subtracted, goes through
 * assign_diagonal(), which evaluates it and rebuilds the storage. MXIdentityMatrix takes its value
 * from a scalar or another identity, and its updates treat the whole diagonal alike, which lets
 * its queries read element (0, 0) for all. Both rely on zeros off the diagonal: a stray value
 * there would show up in a product but not in Sum().
 */
#ifndef MATRIXEL_MATRIX_DIAG_H
#define MATRIXEL_MATRIX_DIAG_H

#include <cmath>
#include <utility>

#include "matrixel/matrix.h"

namespace matrixel {

// Square matrix holding only its diagonal; the storage off the diagonal is 0.
template <typename elem_type>
class MXDiagonalMatrix : public arma::Mat<elem_type>,
                         public MXBase<elem_type, MXDiagonalMatrix<elem_type>, arma::Mat<elem_type>>
{
  typedef arma::Mat<elem_type> arma_mat;
  typedef MXBase<elem_type, MXDiagonalMatrix<elem_type>, arma::Mat<elem_type>> mx_base;

public:
  MXDiagonalMatrix() {}
  explicit MXDiagonalMatrix(int n)
    : arma_mat(static_cast<arma::uword>(n), static_cast<arma::uword>(n), arma::fill::zeros)
  {
  }
  MXDiagonalMatrix(const MXDiagonalMatrix& other) : arma_mat(other), mx_base() {}
  MXDiagonalMatrix(MXDiagonalMatrix&& other) noexcept : arma_mat(std::move(static_cast<arma_mat&>(other))), mx_base() {}
  template <typename T>
  MXDiagonalMatrix(const arma::Base<elem_type, T>& X)
  {
    assign_diagonal(X);
  }
  virtual ~MXDiagonalMatrix() = default;

  MXDiagonalMatrix& operator=(const MXDiagonalMatrix& other)
  {
    // The source is already diagonal, so its storage is copied whole, without the detour through
    // assign_diagonal().
    arma_mat::operator=(other);
    return *this;
  }
  MXDiagonalMatrix& operator=(MXDiagonalMatrix&& other) noexcept
  {
    arma_mat::operator=(std::move(static_cast<arma_mat&>(other)));
    return *this;
  }
  // A vector of m values becomes the m x m diagonal; any other matrix gives up its
  // leading diagonal, min(rows, cols) values.
  template <typename T>
  MXDiagonalMatrix& operator=(const arma::Base<elem_type, T>& X)
  {
    assign_diagonal(X);
    return *this;
  }
  // k times the identity of the current size.
  MXDiagonalMatrix& operator=(elem_type k)
  {
    this->zeros();
    this->diag() = arma::Col<elem_type>(this->n_rows, arma::fill::value(k));
    return *this;
  }

  // Updates keep the kind: only diagonal values change.
  template <typename T>
  MXDiagonalMatrix& operator+=(const arma::Base<elem_type, T>& X)
  {
    // The sum is formed as a full matrix and then cut back to its diagonal: diag(1, 2) += [5 6; 7
    // 8] gives diag(6, 10), and the 6 and 7 of the operand are dropped.
    assign_diagonal(*this + X.get_ref());
    return *this;
  }
  template <typename T>
  MXDiagonalMatrix& operator-=(const arma::Base<elem_type, T>& X)
  {
    assign_diagonal(*this - X.get_ref());
    return *this;
  }
  // A scalar goes to the diagonal only, unlike MXMatrix, where it reaches every element.
  MXDiagonalMatrix& operator+=(elem_type k) { this->diag() += k; return *this; }
  MXDiagonalMatrix& operator-=(elem_type k) { this->diag() -= k; return *this; }
  // Scaling may run over the whole storage, since the zeros off the diagonal stay 0 for a finite
  // k.
  MXDiagonalMatrix& operator*=(elem_type k) { arma_mat::operator*=(k); return *this; }
  MXDiagonalMatrix& operator/=(elem_type k) { arma_mat::operator/=(k); return *this; }

  // n x n of zeros, so that a later conversion to a full matrix holds no stale values.
  void ReSize(int n) { this->zeros(static_cast<arma::uword>(n), static_cast<arma::uword>(n)); }

  int Storage() const override { return static_cast<int>(this->n_rows); }
  // Passing the diagonal view keeps the zeros around it out of the result, so diag(3, 5) has
  // minimum 3, not 0. The matrixel:: prefix is needed because the member hides the free function
  // of the same name.
  elem_type Minimum() const override { return matrixel::Minimum(this->diag()); }
  elem_type Maximum() const override { return matrixel::Maximum(this->diag()); }
  elem_type MinimumAbsoluteValue() const override { return matrixel::MinimumAbsoluteValue(this->diag()); }
  elem_type MaximumAbsoluteValue() const override { return matrixel::MaximumAbsoluteValue(this->diag()); }
  elem_type SumSquare() const override { return arma::accu(arma::square(this->diag())); }
  elem_type SumAbsoluteValue() const override { return arma::accu(arma::abs(this->diag())); }
  elem_type Sum() const override { return arma::accu(this->diag()); }
  elem_type Trace() const override { return Sum(); }
  // Each column and each row holds at most one nonzero, so the largest absolute sum is the largest
  // absolute diagonal value: 4 for diag(-4, 3).
  elem_type Norm1() const override { return MaximumAbsoluteValue(); }
  elem_type NormInfinity() const override { return MaximumAbsoluteValue(); }
  elem_type NormFrobenius() const override { return std::pow(SumSquare(), 0.5); }
  bool IsZero() const override
  {
    const auto d = this->diag();
    // An empty diagonal is settled before is_zero() is asked, and counts as zero.
    return d.n_elem == 0 || d.is_zero(elem_type(0));
  }

  MATRIXEL_KIND_NAMES(mx_base)
  using mx_base::operator<<;

private:
  template <typename T>
  void assign_diagonal(const arma::Base<elem_type, T>& X)
  {
    // X may refer to this very matrix, as it does in += and -=, so it is evaluated into a separate
    // copy before zeros() wipes the storage.
    const arma::Mat<elem_type> value = detail::evaluate(X);
    if (value.n_rows == 1 || value.n_cols == 1) {
      // A row or a column serves alike: 1 x 3 values (1, 2, 3) give a 3 x 3 matrix. An empty
      // vector gives 0 x 0, which is how a failed decomposition leaves D empty.
      this->zeros(value.n_elem, value.n_elem);
      this->diag() = arma::vectorise(value);
    } else {
      // The size must match the length of value.diag(), the smaller dimension: a 2 x 3 operand
      // gives a 2 x 2 matrix from elements (0, 0) and (1, 1).
      const arma::uword n = value.n_rows < value.n_cols ? value.n_rows : value.n_cols;
      this->zeros(n, n);
      this->diag() = value.diag();
    }
  }
};

// k times the n x n identity, a single stored value.
template <typename elem_type>
class MXIdentityMatrix : public arma::Mat<elem_type>,
                         public MXBase<elem_type, MXIdentityMatrix<elem_type>, arma::Mat<elem_type>>
{
  typedef arma::Mat<elem_type> arma_mat;
  typedef MXBase<elem_type, MXIdentityMatrix<elem_type>, arma::Mat<elem_type>> mx_base;

public:
  MXIdentityMatrix() {}
  // No fill is requested, because the scalar assignment in the body clears the whole storage and
  // then writes the ones.
  explicit MXIdentityMatrix(int n) : arma_mat(static_cast<arma::uword>(n), static_cast<arma::uword>(n))
  {
    *this = elem_type(1);
  }
  MXIdentityMatrix(const MXIdentityMatrix& other) : arma_mat(other), mx_base() {}
  MXIdentityMatrix(MXIdentityMatrix&& other) noexcept : arma_mat(std::move(static_cast<arma_mat&>(other))), mx_base() {}
  virtual ~MXIdentityMatrix() = default;

  MXIdentityMatrix& operator=(const MXIdentityMatrix& other)
  {
    arma_mat::operator=(other);
    return *this;
  }
  MXIdentityMatrix& operator=(MXIdentityMatrix&& other) noexcept
  {
    arma_mat::operator=(std::move(static_cast<arma_mat&>(other)));
    return *this;
  }
  MXIdentityMatrix& operator=(elem_type k)
  {
    this->zeros();
    this->diag() = arma::Col<elem_type>(this->n_rows, arma::fill::value(k));
    return *this;
  }
  MXIdentityMatrix& operator+=(elem_type k) { this->diag() += k; return *this; }
  MXIdentityMatrix& operator-=(elem_type k) { this->diag() -= k; return *this; }
  MXIdentityMatrix& operator*=(elem_type k) { arma_mat::operator*=(k); return *this; }
  MXIdentityMatrix& operator/=(elem_type k) { arma_mat::operator/=(k); return *this; }

  // Counts the one value k that determines the matrix, although the arma part holds n x n
  // elements.
  int Storage() const override { return 1; }
  // The one value k, element (1, 1); an empty identity raises the index error.
  elem_type Minimum() const override { return detail::at_checked<elem_type>(*this, 0, 0); }
  elem_type Maximum() const override { return detail::at_checked<elem_type>(*this, 0, 0); }
  elem_type MinimumAbsoluteValue() const override { return std::abs(detail::at_checked<elem_type>(*this, 0, 0)); }
  elem_type MaximumAbsoluteValue() const override { return std::abs(detail::at_checked<elem_type>(*this, 0, 0)); }
  elem_type SumSquare() const override
  {
    const elem_type k = Minimum();
    // Here k stands n times on the diagonal: k = 3 with n = 4 gives 9 * 4 = 36, and from that a
    // Frobenius norm of 6.
    return (k * k) * static_cast<elem_type>(this->Nrows());
  }
  elem_type SumAbsoluteValue() const override { return MinimumAbsoluteValue() * static_cast<elem_type>(this->Nrows()); }
  elem_type Sum() const override { return Minimum() * static_cast<elem_type>(this->Nrows()); }
  elem_type Trace() const override { return Sum(); }
  elem_type Norm1() const override { return MinimumAbsoluteValue(); }
  elem_type NormInfinity() const override { return MinimumAbsoluteValue(); }
  elem_type NormFrobenius() const override { return std::pow(SumSquare(), 0.5); }
  // Asking through Minimum() means an empty identity raises the index error here, whereas an empty
  // MXDiagonalMatrix answers true.
  bool IsZero() const override { return Minimum() == elem_type(0); }

  MATRIXEL_KIND_NAMES(mx_base)
};


}  // namespace matrixel

#endif
