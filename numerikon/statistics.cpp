/*
 * Computes column or row statistics that build on one another: the variance uses the mean, the
 * standard deviation the variance, quantiles the percentiles, and percentiles the interpolation of
 * a table of sorted samples. Loops over raw storage rely on column-major order, with element (r,
 * c) at r + c * nr for indices from 0.
 */
#include "numerikon/statistics.h"

#include "matrixel/matrixel.h"

#include "numerikon/elementwise.h"

namespace NUMERIKON {

namespace {

// Sums along dim (1: down each column, else along each row); with average, each
// element is divided by the count before it is added.
template <bool average>
Matrix summed(const Matrix& mat, int dim)
{
  const int nr = mat.Nrows(), nc = mat.Ncols();
  const double* p = mat.Store();
  if (dim == 1) {
    Matrix res(1, nc);
    for (int c = 0; c < nc; ++c) {
      double s = 0.0;
      for (int r = 0; r < nr; ++r) {
        const double x = p[r + static_cast<long>(c) * nr];
        // Dividing first keeps a sum of large values from overflowing, and an empty column gives 0
        // rather than 0 / 0.
        s += average ? x / nr : x;
      }
      res(1, c + 1) = s;
    }
    return res;
  }
  Matrix res(nr, 1);
  for (int r = 0; r < nr; ++r) {
    double s = 0.0;
    for (int c = 0; c < nc; ++c) {
      const double x = p[r + static_cast<long>(c) * nr];
      s += average ? x / nc : x;
    }
    res(r + 1, 1) = s;
  }
  return res;
}

}  // namespace

ReturnMatrix sum(const Matrix& mat, int dim) { return summed<false>(mat, dim); }

ReturnMatrix mean(const Matrix& mat, int dim) { return summed<true>(mat, dim); }

ReturnMatrix mean(const Matrix& mat, const RowVector& weights, int dim)
{
  const int nr = mat.Nrows(), nc = mat.Ncols();
  if (dim == 1) {
    // Accumulation starts from the zeros of a new Matrix. Weights (1, 1) on a column (2, 4) give
    // 6, not 3, so a true mean needs weights that sum to 1.
    Matrix res(1, nc);
    for (int c = 1; c <= nc; ++c)
      for (int r = 1; r <= nr; ++r) res(1, c) += weights(r) * mat(r, c);
    return res;
  }
  Matrix res(nr, 1);
  for (int r = 1; r <= nr; ++r)
    for (int c = 1; c <= nc; ++c) res(r, 1) += weights(c) * mat(r, c);
  return res;
}

ReturnMatrix var(const Matrix& mat, int dim)
{
  const int nr = mat.Nrows(), nc = mat.Ncols();
  const Matrix m = mean(mat, dim);
  const double* p = mat.Store();
  if (dim == 1) {
    Matrix res(1, nc);
    // Returns the zeros before nr - 1 can become a zero divisor.
    if (nr <= 1) return res;
    for (int c = 0; c < nc; ++c) {
      const double mc = m(1, c + 1);
      double s = 0.0;
      for (int r = 0; r < nr; ++r) {
        const double d = p[r + static_cast<long>(c) * nr] - mc;
        s += d * d / (nr - 1);
      }
      res(1, c + 1) = s;
    }
    return res;
  }
  Matrix res(nr, 1);
  if (nc <= 1) return res;
  for (int r = 0; r < nr; ++r) {
    const double mr = m(r + 1, 1);
    double s = 0.0;
    for (int c = 0; c < nc; ++c) {
      const double d = p[r + static_cast<long>(c) * nr] - mr;
      s += d * d / (nc - 1);
    }
    res(r + 1, 1) = s;
  }
  return res;
}

ReturnMatrix stdev(const Matrix& mat, int dim) { return NUMERIKON::sqrt(var(mat, dim)); }

void remmean(Matrix& mat, Matrix& matmean, int dim)
{
  // matmean must not be mat itself: this assignment would replace the data before the subtraction.
  matmean = mean(mat, dim);
  const int nr = mat.Nrows(), nc = mat.Ncols();
  double* p = mat.Store();
  for (int c = 0; c < nc; ++c)
    for (int r = 0; r < nr; ++r)
      p[r + static_cast<long>(c) * nr] -= dim == 1 ? matmean(1, c + 1) : matmean(r + 1, 1);
}

void remmean_econ(Matrix& mat, int dim)
{
  Matrix discarded;
  remmean(mat, discarded, dim);
}

ReturnMatrix remmean(const Matrix& mat, int dim)
{
  Matrix res(mat);
  remmean_econ(res, dim);
  return res;
}

void remmean(const Matrix& mat, Matrix& demeanedmat, Matrix& Mean, int dim)
{
  demeanedmat = mat;
  remmean(demeanedmat, Mean, dim);
}

float interp1(const ColumnVector& x, const ColumnVector& y, float xi)
{
  const double xd = xi;
  // Values at or past the ends leave here, so the search below stops inside the table with x(ind -
  // 1) <= xi < x(ind). The last y belongs to the largest x only because x ascends.
  if (xd >= x.Maximum()) return static_cast<float>(y(x.Nrows()));
  if (x.Minimum() >= xd) return static_cast<float>(y(1));
  int ind = 2;
  while (xd >= x(ind)) ++ind;
  const float xa = static_cast<float>(x(ind - 1)), xb = static_cast<float>(x(ind));
  const float ya = static_cast<float>(y(ind - 1)), yb = static_cast<float>(y(ind));
  return (xi - xa) / (xb - xa) * (yb - ya) + ya;
}

float percentile(const ColumnVector& in, float p)
{
  ColumnVector y(in);
  SortAscending(y);
  const int num = y.Nrows();
  ColumnVector xx(num + 2), yy(num + 2);
  xx(1) = 0.0;
  yy(1) = y(1);
  for (int k = 1; k <= num; ++k) {
    // For 10, 20, 30, 40 the positions are 12.5, 37.5, 62.5 and 87.5; p = 25 lies halfway between
    // the first two and gives 15. The extra knots at 0 and 100 repeat the extreme samples, so the
    // input needs at least one value.
    xx(k + 1) = 100.0 * (k - 0.5) / num;
    yy(k + 1) = y(k);
  }
  xx(num + 2) = 100.0;
  yy(num + 2) = y(num);
  return interp1(xx, yy, p);
}

ReturnMatrix percentile(const Matrix& in, float p)
{
  Matrix res(1, in.Ncols());
  for (int c = 1; c <= in.Ncols(); ++c) {
    const ColumnVector col = in.Column(c);
    res(1, c) = percentile(col, p);
  }
  return res;
}

namespace {
float quantile_percent(int which)
{
  switch (which) {
  case 1: return 25.0f;
  case 2: return 50.0f;
  case 3: return 75.0f;
  case 4: return 100.0f;
  // Percent 0 hits the first knot of the table, the smallest sample.
  default: return 0.0f;
  }
}
}  // namespace

float quantile(const ColumnVector& in, int which) { return percentile(in, quantile_percent(which)); }

ReturnMatrix quantile(const Matrix& in, int which) { return percentile(in, quantile_percent(which)); }

}  // namespace NUMERIKON
