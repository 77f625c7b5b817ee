/*
 * Computes covariance and correlation matrices by removing each variable's mean and multiplying
 * the result by its transpose. The block-wise functions add up one product per block of
 * observations, always using the mean of the whole data, so the block size limits the size of the
 * working copy and changes the result only by rounding. Means of constant variables are made exact
 * before they are subtracted, and corrcoef builds on cov and the element-wise functions.
 */
#include "numerikon/covariance.h"

#include "matrixel/matrixel.h"

#include <algorithm>
#include <cmath>

#include "numerikon/elementwise.h"
#include "numerikon/statistics.h"
#include "numerikon/structural.h"

namespace NUMERIKON {

namespace {

int block_size(int econ, int n) { return econ < 1 ? n : econ; }

// A variable that never changes has its value as its mean: the rounding of the
// averaged sum would otherwise give it a small spread (and a correlation of 1
// with itself). dim 1: variables are columns, else rows.
void exact_constant_means(const Matrix& data, Matrix& means, int dim)
{
  const int nr = data.Nrows(), nc = data.Ncols();
  const int nvars = dim == 1 ? nc : nr, nobs = dim == 1 ? nr : nc;
  for (int v = 1; v <= nvars; ++v) {
    const double first = dim == 1 ? double(data(1, v)) : double(data(v, 1));
    // With no observations there is no first value to use, so the mean is left alone. A NaN among
    // two or more observations never compares equal, so that mean stays too.
    bool constant = nobs > 0;
    for (int o = 2; o <= nobs && constant; ++o) constant = (dim == 1 ? double(data(o, v)) : double(data(v, o))) == first;
    if (constant) means(v) = first;
  }
}

}  // namespace

ReturnMatrix cov(const Matrix& data, bool sampleCovariance, int econ)
{
  const int n = data.Nrows(), nc = data.Ncols();
  SymmetricMatrix res(nc);
  Matrix meanM = NUMERIKON::mean(data, 1);
  exact_constant_means(data, meanM, 1);
  // A single observation divides by 1 even for the sample form, which avoids a division by zero.
  const double divisor = (sampleCovariance && n > 1) ? n - 1 : n;
  const int block = block_size(econ, n);
  for (int start = 1; start <= n; start += block) {
    // With n = 5 and econ = 2 the blocks are rows 1-2, 3-4 and 5-5.
    const int end = std::min(start + block - 1, n);
    Matrix suba = data.Rows(start, end);
    for (int r = 1; r <= suba.Nrows(); ++r) suba.Row(r) -= meanM;
    res += (suba.t() * suba) / divisor;
  }
  return Matrix(res);
}

ReturnMatrix cov_r(const Matrix& data, bool sampleCovariance, int econ)
{
  const int n = data.Ncols(), nr = data.Nrows();
  SymmetricMatrix res(nr);
  Matrix meanM = NUMERIKON::mean(data, 2);
  exact_constant_means(data, meanM, 2);
  const double divisor = (sampleCovariance && n > 1) ? n - 1 : n;
  const int block = block_size(econ, n);
  for (int start = 1; start <= n; start += block) {
    const int end = std::min(start + block - 1, n);
    Matrix suba = data.Columns(start, end);
    for (int c = 1; c <= suba.Ncols(); ++c) suba.Column(c) -= meanM;
    res += (suba * suba.t()) / divisor;
  }
  return Matrix(res);
}

ReturnMatrix cov_r(const Matrix& data, const Matrix& weights2, int econ)
{
  const int n = data.Ncols(), nr = data.Nrows();
  const double total = weights2.Sum();
  // one weight per observation, in row-by-row order of weights2
  RowVector weights(n);
  for (int j = 1; j <= n; ++j) weights(j) = weights2(j) / total;

  ColumnVector meanM(nr);
  meanM = 0.0;
  for (int j = 1; j <= n; ++j)
    for (int r = 1; r <= nr; ++r) meanM(r) = meanM(r) + weights(j) * data(r, j);
  exact_constant_means(data, meanM, 2);
  // Equal weights give the usual sample covariance: for n = 4 the squares sum to 0.25, the divisor
  // is 0.75, and 0.25 / 0.75 is 1 / (4 - 1).
  const double divisor = 1.0 - weights.SumSquare();

  SymmetricMatrix res(nr);
  const int block = block_size(econ, n);
  for (int start = 1; start <= n; start += block) {
    const int end = std::min(start + block - 1, n);
    Matrix suba = data.Columns(start, end);
    // Each column is scaled by the root of its weight, so the product with the transpose carries
    // the full weight. The index start + k - 1 turns a block column into a data column.
    for (int k = 1; k <= suba.Ncols(); ++k)
      suba.Column(k) = (suba.Column(k) - meanM) * std::sqrt(double(weights(start + k - 1)));
    res += (suba * suba.t()) / divisor;
  }
  return Matrix(res);
}

ReturnMatrix oldcov(const Matrix& mat, int norm)
{
  Matrix means = NUMERIKON::mean(mat, 1);
  exact_constant_means(mat, means, 1);
  Matrix tmp = mat;
  for (int r = 1; r <= tmp.Nrows(); ++r) tmp.Row(r) -= means;
  // The flag runs opposite to that of cov: 1 selects N here, while true selects N - 1 there.
  const int n = norm == 1 ? mat.Nrows() : mat.Nrows() - 1;
  SymmetricMatrix res;
  res = (tmp.t() * tmp) / n;
  return Matrix(res);
}

ReturnMatrix corrcoef(const Matrix& mat, bool norm)
{
  // The divisor chosen by norm cancels in the quotient below, so it affects the correlations only
  // by rounding.
  const Matrix res = cov(mat, norm, 20000);
  const Matrix d = NUMERIKON::diag(res);
  // Variances 4 and 9 give a scale of 6, so a covariance of 3 becomes 0.5. A zero variance gives a
  // zero scale, which SD turns into 0 instead of NaN.
  const Matrix scale = NUMERIKON::sqrt(d * d.t());
  SymmetricMatrix corr;
  corr = NUMERIKON::SD(res, scale);
  return Matrix(corr);
}

}  // namespace NUMERIKON
