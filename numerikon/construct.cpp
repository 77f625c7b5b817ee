/*
 * Builds simple vectors and matrices and offers a few small helpers; sizes requested by the caller
 * are checked for negative values before anything is allocated.
 */
#include "numerikon/construct.h"

#include "matrixel/matrixel.h"

#include <cmath>
#include <stdexcept>

#include "numerikon/scalar.h"

namespace NUMERIKON {

namespace {
void check_dims(int rows, int cols)
{
  if (rows < 0 || cols < 0) throw std::runtime_error("negative matrix size requested");
}
}  // namespace

std::string size(const Matrix& mat) { return num2str(mat.Nrows()) + "*" + num2str(mat.Ncols()); }

double norm2(const ColumnVector& x) { return std::sqrt(x.SumSquare()); }

ReturnMatrix seq(int n)
{
  check_dims(n, 0);
  ColumnVector v(n);
  for (int i = 1; i <= n; ++i) v(i) = i;
  return v;
}

ReturnMatrix ones(int dim1, int dim2)
{
  // ones(3) gives 3 x 3 and ones(3, 0) gives 3 x 0. A negative dim1 is still rejected, as the
  // check follows this substitution.
  const int cols = dim2 < 0 ? dim1 : dim2;
  check_dims(dim1, cols);
  Matrix m(dim1, cols);
  m = 1.0;
  return m;
}

ReturnMatrix zeros(int dim1, int dim2)
{
  const int cols = dim2 < 0 ? dim1 : dim2;
  check_dims(dim1, cols);
  return Matrix(dim1, cols);
}

std::vector<float> ColumnVector2vector(const ColumnVector& col)
{
  std::vector<float> v(col.Nrows());
  // Matrix subscripts start at 1 and vector subscripts at 0.
  for (int i = 1; i <= col.Nrows(); ++i) v[i - 1] = static_cast<float>(col(i));
  return v;
}

}  // namespace NUMERIKON
