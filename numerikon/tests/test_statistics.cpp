/*
 * Checks the statistics functions on small tables whose answers can be worked out by hand. The
 * tests share no data: each builds its own input, with helpers such as rows and vec, and calls the
 * functions directly. Direction 1 works down the rows and gives one value per column; direction 2
 * works along each row and gives one value per row.
 */
#include "numerikon/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {
}  // namespace

TEST(Statistics, DirectionOfSumMeanVariance)
{
  const Matrix m = rows(3, 2, {1, 2, 3, 5, 5, 11});
  // Directions 0 and -1 act like 2. Row 3 holds 5 and 11, so its mean is 8 and its variance (9 +
  // 9) / (2 - 1) = 18.
  for (int dim : {2, 0, -1}) {
    const Matrix s = sum(m, dim), mu = mean(m, dim), v = var(m, dim);
    ASSERT_EQ(s.Nrows(), 3);
    ASSERT_EQ(s.Ncols(), 1);
    EXPECT_EQ(s(2, 1), 8);
    EXPECT_EQ(mu(3, 1), 8);
    EXPECT_EQ(v(3, 1), 18);
    EXPECT_EQ(v.Nrows(), 3);
  }
  const Matrix s = sum(m, 1), mu = mean(m, 1), v = var(m, 1), sd = stdev(m, 1);
  ASSERT_EQ(s.Nrows(), 1);
  ASSERT_EQ(s.Ncols(), 2);
  EXPECT_EQ(s(1, 1), 9);
  EXPECT_EQ(s(1, 2), 18);
  EXPECT_EQ(mu(1, 2), 6);
  EXPECT_EQ(v(1, 1), 4);
  // Column 2 holds 2, 5 and 11 around a mean of 6: (16 + 1 + 25) / (3 - 1) = 21.
  EXPECT_EQ(v(1, 2), 21);
  EXPECT_DOUBLE_EQ(sd(1, 2), std::sqrt(21.0));
  EXPECT_DOUBLE_EQ(var(vec({1, 2, 3, 4}), 1)(1, 1), 5.0 / 3.0);
  // a single observation has no spread
  EXPECT_EQ(var(rows(1, 3, {1, 5, 9}), 1).SumSquare(), 0.0);
  EXPECT_EQ(var(vec({1, 5, 9}), 2).SumSquare(), 0.0);
  // Averaging no rows must not divide zero by zero: a NaN would carry through the sum of squares.
  EXPECT_EQ(mean(Matrix(0, 2), 1).SumSquare(), 0.0);
}

TEST(Statistics, VarianceIgnoresAShift)
{
  const Matrix m = random_matrix(50, 3, 4, 0, 2);
  Matrix shifted(m);
  // A mean of squares minus a squared mean would subtract numbers near 1e8 to find a variance near
  // 4, losing about eight digits.
  shifted += 1e4;
  const Matrix v = var(m, 1), vs = var(shifted, 1);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_NEAR(vs(1, c), v(1, c), 1e-8 * v(1, c));
    EXPECT_NEAR(v(1, c), 4.0, 2.0);
  }
}

TEST(Statistics, WeightedMean)
{
  const Matrix m = rows(2, 2, {1, 2, 3, 6});
  RowVector half(2), one(2);
  half << 0.5 << 0.5;
  one << 1 << 1;
  // Weights are used as given, not normalised: two weights of 1 turn the mean of column 2 into its
  // sum, 2 + 6 = 8.
  const Matrix h = mean(m, half, 1), o = mean(m, one, 1), along = mean(m, one, 2);
  EXPECT_EQ(h(1, 1), 2);
  EXPECT_EQ(h(1, 2), 4);
  EXPECT_EQ(o(1, 2), 8);
  EXPECT_EQ(along(2, 1), 9);
  RowVector short_weights(1);
  short_weights << 1;
  EXPECT_THROW(mean(m, short_weights, 1), std::out_of_range);
}

TEST(Statistics, RemoveMean)
{
  const Matrix m = rows(2, 3, {1, 2, 3, 5, 8, 11});
  Matrix a(m), means;
  remmean(a, means, 1);
  EXPECT_EQ(means(1, 3), 7);
  EXPECT_EQ(a(1, 3), -4);
  EXPECT_EQ(sum(a, 1).SumSquare(), 0.0);
  // This form returns a copy: row 2 has mean 8, so its 5 becomes -3 in b and stays 5 in m.
  const Matrix b = remmean(m, 2);
  EXPECT_EQ(b(2, 1), -3);
  EXPECT_EQ(m(2, 1), 5);
  Matrix c(m);
  remmean_econ(c, 2);
  EXPECT_EQ(c(2, 3), 3);
  Matrix d, dm;
  remmean(m, d, dm, 2);
  EXPECT_EQ(dm(1, 1), 2);
  EXPECT_EQ(d(1, 1), -1);
}

TEST(Statistics, LinearInterpolationOfATable)
{
  const ColumnVector x = vec({1, 2, 4}), y = vec({10, 20, 0});
  struct Case {
    // Between entries the value is linear (3 lies halfway from 2 to 4, giving 10); outside the
    // table the nearest end value holds.
    float xi, want;
  } cases[] = {{0.0f, 10}, {1.0f, 10}, {1.5f, 15}, {2.0f, 20}, {3.0f, 10}, {4.0f, 0}, {9.0f, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(interp1(x, y, c.xi), c.want) << c.xi;
  EXPECT_THROW(interp1(vec({5, 1, 2}), vec({1, 2, 3}), 3.0f), std::out_of_range);
}

TEST(Statistics, PercentilesAndQuantiles)
{
  const ColumnVector v = vec({4, 1, 3, 2});
  struct Case {
    // The k-th of n sorted values sits at percentile 100 (k - 0.5) / n, here 12.5, 37.5, 62.5 and
    // 87.5. So 25 falls halfway between 1 and 2, and anything beyond the outer positions gives the
    // extreme value.
    float p, want;
  } cases[] = {{50, 2.5f}, {10, 1}, {12.5f, 1}, {25, 1.5f}, {100, 4}, {150, 4}, {-5, 1}, {87.5f, 4}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(percentile(v, c.p), c.want) << c.p;
  for (float p : {0.0f, 37.0f, 99.0f}) EXPECT_FLOAT_EQ(percentile(vec({6.5}), p), 6.5f);
  for (float p : {3.0f, 50.0f, 97.0f}) EXPECT_FLOAT_EQ(percentile(vec({2, 2, 2, 2, 2}), p), 2.0f);

  struct Q {
    int which;
    float want;
  } quantiles[] = {{0, 1}, {1, 1.5f}, {2, 2.5f}, {3, 3.5f}, {4, 4}, {5, 1}, {-1, 1}};
  for (const auto& q : quantiles) EXPECT_FLOAT_EQ(quantile(v, q.which), q.want) << q.which;

  const Matrix m = rows(4, 2, {4, 10, 1, 40, 3, 20, 2, 30});
  const Matrix med = quantile(m, 2), p = percentile(m, 100);
  ASSERT_EQ(med.Nrows(), 1);
  ASSERT_EQ(med.Ncols(), 2);
  EXPECT_FLOAT_EQ(med(1, 1), 2.5f);
  EXPECT_FLOAT_EQ(med(1, 2), 25.0f);
  EXPECT_EQ(p(1, 2), 40);

  EXPECT_THROW(percentile(ColumnVector(), 50), std::out_of_range);
  EXPECT_THROW(percentile(vec({1, std::numeric_limits<double>::quiet_NaN()}), 50), std::exception);
}
