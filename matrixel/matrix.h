/*
 * Joins arma::Mat, which holds the elements, with MXBase, which gives the layer's interface, in
 * one dense matrix type. Copies and moves touch the arma part alone, and expressions are evaluated
 * into the matrix through evaluate_into(). The compound operators with a matrix operand pass it
 * unevaluated to Armadillo inside translating_errors(), so a singular inverse met on the way is
 * reported in the layer's own text.
 */
#ifndef MATRIXEL_MATRIX_H
#define MATRIXEL_MATRIX_H

#include <utility>

#include "matrixel/base.h"
#include "matrixel/function_schur.h"
#include "matrixel/operator_ampersand.h"
#include "matrixel/operator_div.h"
#include "matrixel/operator_minus.h"
#include "matrixel/operator_plus.h"
#include "matrixel/operator_times.h"

namespace matrixel {

// Names every matrix kind takes from the common base rather than from arma::Mat.
#define MATRIXEL_KIND_NAMES(base_type) \
  using base_type::eval;               \
  using base_type::t;                  \
  using base_type::operator();

// Dense r x c matrix, stored column by column.
template <typename elem_type>
class MXMatrix : public arma::Mat<elem_type>,
                 public MXBase<elem_type, MXMatrix<elem_type>, arma::Mat<elem_type>>
{
  typedef arma::Mat<elem_type> arma_mat;
  typedef MXBase<elem_type, MXMatrix<elem_type>, arma::Mat<elem_type>> mx_base;

public:
  MXMatrix() {}
  // r and c must not be negative, because the cast to unsigned turns -1 into a huge count.
  MXMatrix(int r, int c) : arma_mat(static_cast<arma::uword>(r), static_cast<arma::uword>(c), arma::fill::zeros) {}
  MXMatrix(const MXMatrix& other) : arma_mat(other), mx_base() {}
  // The declared copies and destructor suppress the implicit move, so it is written out; the cast
  // hands over only the arma part.
  MXMatrix(MXMatrix&& other) noexcept : arma_mat(std::move(static_cast<arma_mat&>(other))), mx_base() {}
  template <typename T>
  MXMatrix(const arma::Base<elem_type, T>& X)
  {
    detail::evaluate_into<elem_type>(*this, X);
  }
  virtual ~MXMatrix() = default;

  MXMatrix& operator=(const MXMatrix& other)
  {
    arma_mat::operator=(other);
    return *this;
  }
  MXMatrix& operator=(MXMatrix&& other) noexcept
  {
    arma_mat::operator=(std::move(static_cast<arma_mat&>(other)));
    return *this;
  }
  template <typename T>
  MXMatrix& operator=(const arma::Base<elem_type, T>& X)
  {
    detail::evaluate_into<elem_type>(*this, X);
    return *this;
  }
  MXMatrix& operator=(elem_type k)
  {
    // The shape stays and each element takes k, where a scalar assigned to a plain arma::Mat would
    // make it 1 x 1.
    this->fill(k);
    return *this;
  }

  template <typename T>
  MXMatrix& operator+=(const arma::Base<elem_type, T>& X)
  {
    detail::translating_errors([&]() -> void { arma_mat::operator+=(X.get_ref()); });
    return *this;
  }
  template <typename T>
  MXMatrix& operator-=(const arma::Base<elem_type, T>& X)
  {
    detail::translating_errors([&]() -> void { arma_mat::operator-=(X.get_ref()); });
    return *this;
  }
  // Matrix product in place.
  template <typename T>
  MXMatrix& operator*=(const arma::Base<elem_type, T>& X)
  {
    detail::translating_errors([&]() -> void { arma_mat::operator*=(X.get_ref()); });
    return *this;
  }
  MXMatrix& operator+=(elem_type k) { arma_mat::operator+=(k); return *this; }
  MXMatrix& operator-=(elem_type k) { arma_mat::operator-=(k); return *this; }
  MXMatrix& operator*=(elem_type k) { arma_mat::operator*=(k); return *this; }
  MXMatrix& operator/=(elem_type k) { arma_mat::operator/=(k); return *this; }

  // Both bases offer these names, so a call on the matrix would be ambiguous without choosing one.
  MATRIXEL_KIND_NAMES(mx_base)
  using mx_base::operator<<;
};

}  // namespace matrixel

#endif
