#ifndef MATRIXEL_FUNCTION_SCHUR_H
#define MATRIXEL_FUNCTION_SCHUR_H

#include "matrixel/exprs.h"

namespace matrixel {

// Element-wise product; the operands must have equal shapes.
template <typename X, typename Y, std::enable_if_t<detail::binary_operands<X, Y>, int> = 0>
MXEGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::eglue_schur> SP(const X& x, const Y& y)
{
  return detail::translating_errors([&] {
    return MXEGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::eglue_schur>(detail::as_arma(x), detail::as_arma(y));
  });
}

}  // namespace matrixel

#endif
