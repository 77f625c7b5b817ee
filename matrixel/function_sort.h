#ifndef MATRIXEL_FUNCTION_SORT_H
#define MATRIXEL_FUNCTION_SORT_H

#include "matrixel/vector.h"

namespace matrixel {

// Ascending order in place; the vector keeps its shape. A NaN raises
// "sort(): detected NaN" and leaves X as it was.
template <typename elem_type>
void SortAscending(MXColVector<elem_type>& X)
{
  arma::Mat<elem_type>& x = X;
  const arma::Col<elem_type> sorted = arma::sort(arma::vectorise(x));
  x = arma::reshape(sorted, x.n_rows, x.n_cols);
}

}  // namespace matrixel

#endif
