/*
 * Builds lazy sums of two matrices or of a matrix and a scalar, leaving the additions until the
 * expression is evaluated. Shape errors surface earlier, during construction, and pass through
 * translating_errors.
 */
#ifndef MATRIXEL_OPERATOR_PLUS_H
#define MATRIXEL_OPERATOR_PLUS_H

#include "matrixel/exprs.h"

namespace matrixel {

// Element-wise sum; the operands must have equal shapes ("addition" error otherwise).
template <typename X, typename Y, std::enable_if_t<detail::binary_operands<X, Y>, int> = 0>
MXEGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::eglue_plus> operator+(const X& x, const Y& y)
{
  return detail::translating_errors([&] {
    return MXEGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::eglue_plus>(detail::as_arma(x), detail::as_arma(y));
  });
}

template <typename X, std::enable_if_t<detail::unary_operand<X>, int> = 0>
MXEOp<detail::arma_t<X>, arma::eop_scalar_plus> operator+(const X& x, double k)
{
  return MXEOp<detail::arma_t<X>, arma::eop_scalar_plus>(detail::as_arma(x), k);
}

template <typename X, std::enable_if_t<detail::unary_operand<X>, int> = 0>
MXEOp<detail::arma_t<X>, arma::eop_scalar_plus> operator+(double k, const X& x)
{
  // Addition commutes, so k + x yields the same expression type as x + k.
  return MXEOp<detail::arma_t<X>, arma::eop_scalar_plus>(detail::as_arma(x), k);
}

}  // namespace matrixel

#endif
