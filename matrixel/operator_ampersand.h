#ifndef MATRIXEL_OPERATOR_AMPERSAND_H
#define MATRIXEL_OPERATOR_AMPERSAND_H

#include "matrixel/exprs.h"

namespace matrixel {

// x stacked above y, joined when the expression is used.
template <typename X, typename Y, std::enable_if_t<detail::binary_operands<X, Y>, int> = 0>
MXGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::glue_join_cols> operator&(const X& x, const Y& y)
{
  return MXGlue<detail::arma_t<X>, detail::arma_t<Y>, arma::glue_join_cols>(detail::as_arma(x), detail::as_arma(y));
}

}  // namespace matrixel

#endif
