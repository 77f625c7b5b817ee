/*
 * Compares signal routines with slow but direct reference sums, and special functions with known
 * closed forms. Test series come from a seeded generator, and local helpers compute lagged sums
 * and variances without a Fourier transform. Tolerances follow the precision of each result,
 * looser for float functions and for fits. Edge cases cover empty input, poles and invalid sizes.
 */
#include "numerikon/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {

// With demean set, each column's own average is removed, not the generator's mean of 1. Columns
// are filled one after another from a single generator, so they differ.
Matrix random_series(int n, int cols, unsigned seed, bool demean)
{
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(1, 2);
  Matrix m(n, cols);
  for (int c = 1; c <= cols; ++c) {
    double mean = 0;
    for (int r = 1; r <= n; ++r) {
      m(r, c) = normal(gen);
      mean += m(r, c) / n;
    }
    if (demean)
      for (int r = 1; r <= n; ++r) m(r, c) = m(r, c) - mean;
  }
  return m;
}

// Sum of x(t) x(t + k) over t, cyclic over a length of period (zeros past the data).
double lagged_sum(const Matrix& ts, int col, int k, int period)
{
  double s = 0;
  for (int t = 0; t < period; ++t) {
    const int u = (t + k) % period;
    // Indices past the data count as zeros, which imitates padding without storing it.
    if (t < ts.Nrows() && u < ts.Nrows()) s += ts(t + 1, col) * ts(u + 1, col);
  }
  return s;
}

// Divides by n - 1, so at least two rows are needed.
double sample_variance(const Matrix& ts, int col)
{
  const int n = ts.Nrows();
  double mean = 0, s = 0;
  for (int t = 1; t <= n; ++t) mean += ts(t, col) / n;
  for (int t = 1; t <= n; ++t) s += (ts(t, col) - mean) * (ts(t, col) - mean);
  return s / (n - 1);
}

}  // namespace

TEST(Autocorrelation, AgainstDirectSums)
{
  const Matrix alternating = vec({1, -1, 1, -1});
  const Matrix r = xcorr(alternating, 2, 0);
  ASSERT_EQ(r.Nrows(), 2);
  // The squares sum to 4 and the variance is 4/3, so row 1 is 4 / (3 * 4/3) = 1. Row 2 is the last
  // and keeps its raw cyclic sum of -4.
  EXPECT_NEAR(r(1, 1), 1.0, 1e-6);
  EXPECT_NEAR(r(2, 1), -4.0, 1e-12);

  const Matrix ts = random_series(12, 3, 1, true);
  // A lag of 0 asks for as many rows as the data has. Period 12 lets the lags wrap round, while 23
  // = 2 * 12 - 1 is the shortest padding at which no product of the twelve lags wraps.
  struct Case {
    int lag, zeropad, period, rows;
  } cases[] = {{0, 0, 12, 12}, {5, 0, 12, 5}, {6, 23, 23, 6}, {12, 32, 32, 12}};
  for (const auto& c : cases) {
    // Starts with the wrong size, so the call must resize it.
    Matrix ret = Matrix(1, 1);
    xcorr(ts, ret, c.lag, c.zeropad);
    ASSERT_EQ(ret.Nrows(), c.rows);
    ASSERT_EQ(ret.Ncols(), 3);
    for (int col = 1; col <= 3; ++col) {
      const double varx = sample_variance(ts, col);
      EXPECT_NEAR(ret(1, col), 1.0, 1e-6);
      for (int j = 1; j < c.rows; ++j) {
        // Row j holds lag j - 1. In row 1 the divisor 11 * varx equals the sum of squares of a
        // demeaned column, hence the 1 expected above.
        const double want = lagged_sum(ts, col, j - 1, c.period) / ((12 - j) * varx);
        EXPECT_NEAR(ret(j, col), want, 1e-6 * (1 + std::fabs(want))) << c.zeropad << " row " << j;
      }
      // the last row keeps the raw sum
      EXPECT_NEAR(ret(c.rows, col), lagged_sum(ts, col, c.rows - 1, c.period), 1e-9);
    }
  }

  // Padding may not be shorter than the 12 rows, and the lag must lie between 0 and 12.
  EXPECT_THROW(xcorr(ts, 0, 11), std::out_of_range);
  EXPECT_THROW(xcorr(ts, 13, 0), std::out_of_range);
  EXPECT_THROW(xcorr(ts, -1, 0), std::out_of_range);
}

TEST(PowerSpectrum, PowerAtEachNonZeroFrequency)
{
  // The mean is left in on purpose: frequency zero is not part of the output, so row 1 must be the
  // first nonzero frequency.
  const Matrix ts = random_series(8, 2, 2, false);
  Matrix power, logpower;
  powerspectrum(ts, power, false);
  powerspectrum(ts, logpower, true);
  ASSERT_EQ(power.Nrows(), 4);
  ASSERT_EQ(power.Ncols(), 2);
  for (int c = 1; c <= 2; ++c)
    for (int k = 1; k <= 4; ++k) {
      double re = 0, im = 0;
      for (int t = 0; t < 8; ++t) {
        re += ts(t + 1, c) * std::cos(2 * pi * k * t / 8);
        im -= ts(t + 1, c) * std::sin(2 * pi * k * t / 8);
      }
      EXPECT_NEAR(power(k, c), re * re + im * im, 1e-10);
      EXPECT_NEAR(logpower(k, c), std::log(re * re + im * im), 1e-10);
    }

  Matrix constant(7, 1);
  constant = 3.0;
  powerspectrum(constant, logpower, true);
  // Seven samples give 7 / 2 = 3 rows, rounded down.
  ASSERT_EQ(logpower.Nrows(), 3);
  for (int k = 1; k <= 3; ++k) EXPECT_LT(logpower(k, 1), -20);  // zero power, up to rounding of the transform

  Matrix exact(4, 1);  // 1, 0, 1, 0: power only at the highest frequency
  exact(1, 1) = 1, exact(3, 1) = 1;
  powerspectrum(exact, logpower, true);
  // At the first frequency the two ones cancel exactly, so the log of 0 is minus infinity. At the
  // second they add up to 2, with power 4.
  EXPECT_EQ(logpower(1, 1), -std::numeric_limits<double>::infinity());
  EXPECT_NEAR(logpower(2, 1), std::log(4.0), 1e-12);

  powerspectrum(Matrix(), power, false);
  EXPECT_EQ(power.Nrows(), 0);
  EXPECT_EQ(power.Ncols(), 0);
}

TEST(Detrend, RemovesPolynomialsUpToTheDegree)
{
  Matrix m(4, 3);
  for (int t = 1; t <= 4; ++t) {
    m(t, 1) = t;                      // a line
    m(t, 2) = 3 - 2.0 * t + t * t;    // a parabola
    m(t, 3) = t % 2 ? 5 : 1;          // mean 3
  }
  // Detrending works in place, so each degree starts from a fresh copy.
  Matrix level0 = m;
  detrend(level0, 0);
  // Degree 0 removes only the mean: 5 - 3 = 2 and 1 - 3 = -2.
  EXPECT_NEAR(level0(1, 3), 2, 1e-6);
  EXPECT_NEAR(level0(2, 3), -2, 1e-6);
  EXPECT_NEAR(Matrix(level0.Column(1)).Sum(), 0, 1e-6);

  Matrix level1 = m;
  detrend(level1, 1);
  EXPECT_LT(Matrix(level1.Column(1)).MaximumAbsoluteValue(), 1e-5);
  Matrix level2 = m;
  detrend(level2, 2);
  EXPECT_LT(Matrix(level2.Columns(1, 2)).MaximumAbsoluteValue(), 1e-4);

  // more columns than rows: each column on its own, residuals orthogonal to 1 and t
  Matrix wide = random_series(3, 5, 3, false);
  detrend(wide, 1);
  // A least squares residual sums to zero against each fitted term, which can be checked without
  // knowing the fit itself.
  for (int c = 1; c <= 5; ++c) {
    double s0 = 0, s1 = 0;
    for (int t = 1; t <= 3; ++t) {
      s0 += wide(t, c);
      s1 += wide(t, c) * t;
    }
    EXPECT_NEAR(s0, 0, 1e-6);
    EXPECT_NEAR(s1, 0, 1e-6);
  }
  EXPECT_THROW(detrend(wide, -1), std::runtime_error);
}

TEST(SpecialFunctions, ChebyshevSeries)
{
  // A count of 0 uses no coefficients; a count of 1 gives half the first, here 2 / 2 = 1.
  EXPECT_EQ(csevl(0.3f, vec({5, 6}), 0), 0.0f);
  EXPECT_EQ(csevl(0.7f, vec({2}), 1), 1.0f);
  // half the first coefficient plus c_k T_(k-1)(x)
  const ColumnVector cs = vec({0.8, -0.5, 0.25, 0.125});
  for (float x : {-1.0f, -0.3f, 0.0f, 0.6f, 1.0f}) {
    // The brackets are T2 and T3 written out. At x = 0 this gives 0.4 - 0.25 = 0.15.
    const double want = 0.4 - 0.5 * x + 0.25 * (2 * x * x - 1) + 0.125 * (4 * x * x * x - 3 * x);
    EXPECT_NEAR(csevl(x, cs, 4), want, 1e-6) << x;
  }
  EXPECT_THROW(csevl(0.1f, cs, 5), std::out_of_range);
}

TEST(SpecialFunctions, Digamma)
{
  const double euler = 0.5772156649015329;
  // Most values follow from psi(1), psi(1/2) and psi(x + 1) = psi(x) + 1/x. So psi(-0.5) =
  // psi(0.5) + 2, the same as psi(1.5).
  struct Case {
    float x;
    double want;
  } cases[] = {
      {1.0f, -euler},
      {0.5f, -euler - 2 * std::log(2.0)},
      {2.0f, 1 - euler},
      {1.5f, 2 - euler - 2 * std::log(2.0)},
      {10.0f, 2.251752589066721},
      {100.0f, std::log(100.0) - 1 / 200.0 - 1 / 120000.0 + 1 / 1.2e10},
      {0.1f, -10.42375494041108},
      {-0.5f, 2 - euler - 2 * std::log(2.0)},
      {-1.5f, 2 - euler - 2 * std::log(2.0) + 1 / 1.5},
      {-2.25f, -euler + pi / 2 - 3 * std::log(2.0) + 1 / 2.25 + 1 / 1.25 + 1 / 0.25},  // from psi(0.75)
  };
  // The tolerance grows with the value because the function works in float.
  for (const auto& c : cases) EXPECT_NEAR(digamma(c.x), c.want, 2e-6 * (1 + std::fabs(c.want))) << c.x;

  // the recurrence across the switch between the two series
  for (float x : {1.2f, 1.6f, 1.99f})
    EXPECT_NEAR(digamma(x + 1.0f), digamma(x) + 1.0 / x, 2e-6) << x;
  // The pole at zero gives minus infinity, while the poles at negative integers give NaN.
  EXPECT_EQ(digamma(0.0f), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(digamma(-1.0f)));
  EXPECT_TRUE(std::isnan(digamma(-3.0f)));
}

TEST(SpecialFunctions, Sinc)
{
  // The function is sin(pi x) / (pi x), which is 0/0 at zero, so the limit 1 must be returned
  // there.
  EXPECT_EQ(Sinc(0.0), 1.0);
  EXPECT_EQ(Sinc(0.0f), 1.0f);
  EXPECT_NEAR(Sinc(1e-10), 1.0, 1e-15);
  for (double x : {1.0, 2.0, -3.0}) {
    // Only near zero, because pi is rounded and the sine of its multiples does not vanish exactly.
    EXPECT_NEAR(Sinc(x), 0.0, 1e-15) << x;
    EXPECT_NEAR(Sinc(static_cast<float>(x)), 0.0f, 1e-7f) << x;
  }
  EXPECT_NEAR(Sinc(0.5), 2 / pi, 1e-15);
  EXPECT_NEAR(Sinc(-0.5f), 2 / pi, 1e-7);
  EXPECT_NEAR(Sinc(0.25), std::sin(pi / 4) / (pi / 4), 1e-15);
}
