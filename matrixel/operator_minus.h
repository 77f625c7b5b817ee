/*
 * Builds lazy differences and negations: each operator wraps the Armadillo forms of its operands
 * in an expression object, and the arithmetic waits until that expression is evaluated.
 */
#ifndef MATRIXEL_OPERATOR_MINUS_H
#define MATRIXEL_OPERATOR_MINUS_H

#include "matrixel/exprs.h"

namespace matrixel {

// Element-wise difference; the operands must have equal shapes ("subtraction" error otherwise).
template <typename X, typename Y, std::enable_if_t<detail::binary_operands<X, Y>, int> = 0>
MXEGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::eglue_minus> operator-(const X& x, const Y& y)
{
  // Armadillo compares the shapes while the object is built, so the construction itself is
  // wrapped.
  return detail::translating_errors([&] {
    return MXEGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::eglue_minus>(detail::as_arma(x), detail::as_arma(y));
  });
}

// k taken from every element.
template <typename X, std::enable_if_t<detail::unary_operand<X>, int> = 0>
MXEOp<detail::arma_t<X>, arma::eop_scalar_minus_post> operator-(const X& x, double k)
{
  return MXEOp<detail::arma_t<X>, arma::eop_scalar_minus_post>(detail::as_arma(x), k);
}

// Every element taken from k.
template <typename X, std::enable_if_t<detail::unary_operand<X>, int> = 0>
MXEOp<detail::arma_t<X>, arma::eop_scalar_minus_pre> operator-(double k, const X& x)
{
  // The tag, not the argument order, sets the direction: x = 3 and k = 1 give -2 here and 2 with
  // eop_scalar_minus_post.
  return MXEOp<detail::arma_t<X>, arma::eop_scalar_minus_pre>(detail::as_arma(x), k);
}

template <typename X, std::enable_if_t<detail::unary_operand<X>, int> = 0>
MXEOp<detail::arma_t<X>, arma::eop_neg> operator-(const X& x)
{
  return MXEOp<detail::arma_t<X>, arma::eop_neg>(detail::as_arma(x));
}

}  // namespace matrixel

#endif
