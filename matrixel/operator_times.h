/*
 * Builds lazy products: a matrix product for two matrix operands, an element-wise scaling when one
 * side is a scalar.
 */
#ifndef MATRIXEL_OPERATOR_TIMES_H
#define MATRIXEL_OPERATOR_TIMES_H

#include "matrixel/exprs.h"

namespace matrixel {

// Matrix product, computed (by BLAS) when the expression is used.
template <typename X, typename Y, std::enable_if_t<detail::binary_operands<X, Y>, int> = 0>
MXGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::glue_times> operator*(const X& x, const Y& y)
{
  // The glue only records its operands, so unequal inner dimensions are found at evaluation, not
  // here.
  return MXGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::glue_times>(detail::as_arma(x), detail::as_arma(y));
}

template <typename X, std::enable_if_t<detail::unary_operand<X>, int> = 0>
MXEOp<detail::arma_t<X>, arma::eop_scalar_times> operator*(const X& x, double k)
{
  return detail::translating_errors(
    [&] { return MXEOp<detail::arma_t<X>, arma::eop_scalar_times>(detail::as_arma(x), k); });
}

template <typename X, std::enable_if_t<detail::unary_operand<X>, int> = 0>
MXEOp<detail::arma_t<X>, arma::eop_scalar_times> operator*(double k, const X& x)
{
  // Scaling commutes, so this is the same expression as x * k.
  return detail::translating_errors(
    [&] { return MXEOp<detail::arma_t<X>, arma::eop_scalar_times>(detail::as_arma(x), k); });
}

}  // namespace matrixel

#endif
