// Shared by the matrix reader harnesses.
#pragma once

#include "matrixel/matrixel.h"

namespace FuzzSupport {

// The sum of every element, so that a matrix of the wrong shape or with unset storage shows.
inline double sumOf(const Matrix& m) {
  double sum = 0;
  if (m.Ncols() == 0) return sum;  // rows may then run to the largest int
  for (int r = 1; r <= m.Nrows(); ++r)
    for (int c = 1; c <= m.Ncols(); ++c) sum += m(r, c);
  return sum;
}

}  // namespace FuzzSupport
