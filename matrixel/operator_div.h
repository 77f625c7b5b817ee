/*
 * Builds a lazy element-wise division over the operand's Armadillo form, inside translating_errors
 * so that errors raised during construction pass through that helper.
 */
#ifndef MATRIXEL_OPERATOR_DIV_H
#define MATRIXEL_OPERATOR_DIV_H

#include "matrixel/exprs.h"

namespace matrixel {

// Every element divided by k.
template <typename X, std::enable_if_t<detail::unary_operand<X>, int> = 0>
MXEOp<detail::arma_t<X>, arma::eop_scalar_div_post> operator/(const X& x, double k)
{
  return detail::translating_errors(
    [&] { return MXEOp<detail::arma_t<X>, arma::eop_scalar_div_post>(detail::as_arma(x), k); });
}

}  // namespace matrixel

#endif
