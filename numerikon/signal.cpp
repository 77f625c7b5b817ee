/*
 * Analyses time series column by column and evaluates a few special functions. xcorr multiplies
 * spectra instead of shifting the series, powerspectrum keeps squared Fourier magnitudes, and
 * detrend subtracts a least-squares polynomial fit. digamma picks a formula by the range of its
 * argument and sums coefficient tables, built once on first use, through csevl.
 */
#include "numerikon/signal.h"

#include "matrixel/matrixel.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "numerikon/elementwise.h"
#include "numerikon/linalg.h"
#include "numerikon/statistics.h"

namespace NUMERIKON {

namespace {

const double pi = 3.141592653589793;

ColumnVector column_of(std::initializer_list<double> values)
{
  ColumnVector v(static_cast<int>(values.size()));
  int i = 1;
  for (double x : values) v(i++) = x;
  return v;
}

// Chebyshev coefficients of the single-precision digamma: on [0, 1] and of the
// asymptotic correction for |x| >= 2.
const ColumnVector& psics()
{
  static const ColumnVector cs = column_of(
    {-0.03805708083521792, 0.49141539302938714, -0.05681574782124473, 0.008357821225914313,
     -0.001333232857994342, 0.000220313287069308, -3.7040238178456e-05, 6.283793654854e-06, -1.071263908506e-06,
     1.83128394654e-07, -3.1353509361e-08, 5.372808776e-09, -9.21168141e-10, 1.57981265e-10, -2.7098646e-11,
     4.648722e-12, -7.97527e-13, 1.36827e-13, -2.3475e-14, 4.027e-15, -6.91e-16, 1.18e-16, -2e-17});
  return cs;
}

const ColumnVector& apsics()
{
  static const ColumnVector cs = column_of({-0.0204749044678185, -0.0101801271534859, 5.59718725387e-05,
                                            -1.291717657e-06, 5.72858606e-08, -3.8213539e-09, 3.397434e-10,
                                            -3.74838e-11, 4.899e-12, -7.344e-13, 1.233e-13, -2.28e-14, 4.5e-15,
                                            -9e-16, 2e-16, 0});
  return cs;
}

}  // namespace

void xcorr(const Matrix& p_ts, Matrix& ret, int lag, int p_zeropad)
{
  const int sizeTS = p_ts.Nrows(), numTS = p_ts.Ncols();
  if (p_zeropad == 0) p_zeropad = sizeTS;
  if (lag == 0) lag = sizeTS;
  if (lag < 0 || p_zeropad < 0) throw std::out_of_range("Mat::submat(): indices out of bounds or incorrectly used");

  // Without padding the sums wrap from the end of the series to its start; a p_zeropad of at least
  // sizeTS + lag - 1 prevents that. It must not be below sizeTS or lag, as that many rows are
  // addressed further down.
  ColumnVector x(p_zeropad), xi(p_zeropad);
  x = 0.0;
  xi = 0.0;
  ColumnVector fr, fi, realifft, imagifft;
  ret.ReSize(lag, numTS);
  ret = 0.0;
  for (int i = 1; i <= numTS; ++i) {
    x.Rows(1, sizeTS) = p_ts.Column(i);
    FFT(x, xi, fr, fi);
    // The inverse transform of the squared magnitudes is the cyclic autocorrelation, so row j
    // holds the sum for shift j - 1.
    fr = SP(fr, fr) + SP(fi, fi);
    fi = 0.0;
    FFTI(fr, fi, realifft, imagifft);

    const float varx = static_cast<float>(NUMERIKON::var(Matrix(x.Rows(1, sizeTS)), 1)(1, 1));
    ret.Column(i) = realifft.Rows(1, lag);
    // The loop stops before lag, as the divisor would be 0 at j = sizeTS. For (1, -1, 1, -1) the
    // sums 4, -4, 4, -4 and variance 4/3 give 1, -1.5, 3 and the raw -4.
    for (int j = 1; j <= lag - 1; ++j) ret(j, i) = ret(j, i) / (static_cast<float>(sizeTS - j) * varx);
  }
}

ReturnMatrix xcorr(const Matrix& p_ts, int lag, int p_zeropad)
{
  Matrix ret;
  xcorr(p_ts, ret, lag, p_zeropad);
  return ret;
}

void powerspectrum(const Matrix& Mat1, Matrix& Result, bool useLog)
{
  const int n = Mat1.Nrows(), ncols = Mat1.Ncols();
  if (ncols == 0) {
    Result = Matrix();
    return;
  }
  Matrix res(n / 2, ncols);
  for (int c = 1; c <= ncols && n > 0; ++c) {
    const ColumnVector column = Mat1.Column(c);
    ColumnVector fr, fi;
    RealFFT(column, fr, fi);
    ColumnVector power(n / 2);
    // coefficient 0, the mean, is left out
    for (int k = 1; k <= n / 2; ++k) power(k) = fr(k + 1) * fr(k + 1) + fi(k + 1) * fi(k + 1);
    if (useLog) power = NUMERIKON::log(power);
    res.Column(c) = power;
  }
  Result = res;
}

void detrend(Matrix& p_ts, int p_level)
{
  if (p_level < 0) throw std::runtime_error("detrend: the polynomial degree must be 0 or more");
  const int sizeTS = p_ts.Nrows();
  Matrix a(sizeTS, p_level + 1);
  for (int t = 1; t <= sizeTS; ++t) {
    // Scaling time into (0, 1] keeps the powers bounded; with 4 rows and degree 2, row 2 is 1,
    // 0.5, 0.25.
    const float tt = static_cast<float>(t) / static_cast<float>(sizeTS);
    for (int l = 0; l <= p_level; ++l) a(t, l + 1) = std::pow(tt, static_cast<float>(l));
  }
  // (I - a pinv(a)) p_ts, without the sizeTS x sizeTS projection
  const Matrix coefficients = NUMERIKON::pinv(a) * p_ts;
  p_ts = p_ts - a * coefficients;
}

float csevl(float x, const ColumnVector& cs, int n)
{
  const float twox = x + x;
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
  if (n <= 0) return 0.0f;
  for (int i = 1; i <= n; ++i) {
    b2 = b1;
    b1 = b0;
    const float recurrence = twox * b1 - b2;
    b0 = static_cast<float>(recurrence + cs(n + 1 - i));
  }
  // The first coefficient counts half: for n = 2 this is cs(1) / 2 + x cs(2).
  return (b0 - b2) * 0.5f;
}

float digamma(float x)
{
  if (x < 0.0f) {
    // poles at the negative integers; elsewhere psi(x) = psi(1 - x) - pi cot(pi x)
    if (x == std::floor(x)) return std::numeric_limits<float>::quiet_NaN();
    // 1 - x is positive, so the recursion goes one level deep.
    return static_cast<float>(digamma(1.0f - x) - pi / std::tan(pi * static_cast<double>(x)));
  }
  if (std::fabs(x) < 2.0f) {
    // n is 0 or 1, and the series gives psi(1 + fraction). For n = 0, psi(x) = psi(1 + x) - 1/x
    // brings it back, so x = 0 yields minus infinity.
    const int n = static_cast<int>(std::floor(x));
    float psi = csevl(2.0f * (x - static_cast<float>(n)) - 1.0f, psics(), 23);
    if (n == 0) psi = static_cast<float>(psi - 1.0 / x);
    return psi;
  }
  const float ax = std::fabs(x);
  // Maps [2, infinity) onto (-1, 1], the range csevl takes: x = 2 gives 1, x = 4 gives -0.5.
  const float aux = csevl(8.0f / (ax * ax) - 1.0f, apsics(), 16);
  return static_cast<float>(static_cast<double>(std::log(x)) - 0.5 / x + aux);
}

float Sinc(float x)
{
  if (std::fabs(static_cast<double>(x)) < 1e-9) {
    const float xsq = x * x;
    return static_cast<float>(1.0 - xsq * pi * pi / 6.0);
  }
  return static_cast<float>(Sinc(static_cast<double>(x)));
}

double Sinc(double x)
{
  // Two Taylor terms replace the quotient, which would be 0 / 0 at x = 0.
  if (std::fabs(x) < 1e-9) return 1.0 - x * x * pi * pi / 6.0;
  return std::sin(pi * x) / (pi * x);
}

}  // namespace NUMERIKON
