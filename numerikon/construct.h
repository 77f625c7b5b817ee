// Constructors of common matrices and vectors, and small matrix helpers.
#ifndef NUMERIKON_CONSTRUCT_H
#define NUMERIKON_CONSTRUCT_H

#include <string>
#include <vector>

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// "rows*columns"
std::string size(const Matrix& mat);
double norm2(const ColumnVector& x);
// 1, 2, ..., n (empty for n = 0)
ReturnMatrix seq(int n);
// A negative column count makes the matrix square.
ReturnMatrix ones(int dim1, int dim2 = -1);
ReturnMatrix zeros(int dim1, int dim2 = -1);
std::vector<float> ColumnVector2vector(const ColumnVector& col);

}  // namespace NUMERIKON

#endif
