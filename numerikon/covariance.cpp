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

}  // namespace

ReturnMatrix cov(const Matrix& data, bool sampleCovariance, int econ)
{
  const int n = data.Nrows(), nc = data.Ncols();
  SymmetricMatrix res(nc);
  const Matrix meanM = NUMERIKON::mean(data, 1);
  const double divisor = (sampleCovariance && n > 1) ? n - 1 : n;
  const int block = block_size(econ, n);
  for (int start = 1; start <= n; start += block) {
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
  const Matrix meanM = NUMERIKON::mean(data, 2);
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
  const double divisor = 1.0 - weights.SumSquare();

  SymmetricMatrix res(nr);
  const int block = block_size(econ, n);
  for (int start = 1; start <= n; start += block) {
    const int end = std::min(start + block - 1, n);
    Matrix suba = data.Columns(start, end);
    for (int k = 1; k <= suba.Ncols(); ++k)
      suba.Column(k) = (suba.Column(k) - meanM) * std::sqrt(double(weights(start + k - 1)));
    res += (suba * suba.t()) / divisor;
  }
  return Matrix(res);
}

ReturnMatrix oldcov(const Matrix& mat, int norm)
{
  const Matrix tmp = NUMERIKON::remmean(mat, 1);
  const int n = norm == 1 ? mat.Nrows() : mat.Nrows() - 1;
  SymmetricMatrix res;
  res = (tmp.t() * tmp) / n;
  return Matrix(res);
}

ReturnMatrix corrcoef(const Matrix& mat, bool norm)
{
  const Matrix res = cov(mat, norm, 20000);
  const Matrix d = NUMERIKON::diag(res);
  const Matrix scale = NUMERIKON::sqrt(d * d.t());
  SymmetricMatrix corr;
  corr = NUMERIKON::SD(res, scale);
  return Matrix(corr);
}

}  // namespace NUMERIKON
