/*
 * Compares covariance and correlation with hand-worked numbers, with Armadillo and with the
 * weighted definition written out. Results must not depend on the econ argument, so the same data
 * is run with several values of it. Constant variables get separate tests that demand exact zeros,
 * because a rounding residue there would pass for real spread.
 */
#include "numerikon/covariance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {

}  // namespace

TEST(Covariance, HandWorkedAndAgainstArmadillo)
{
  const Matrix small = rows(2, 2, {1, 2, 3, 4});
  // Both columns deviate from their means by -1 and 1, so each sum of products is 2: divided by n
  // - 1 = 1 it stays 2, by n = 2 it is 1.
  EXPECT_EQ(maxdiff(cov(small, true, 0), rows(2, 2, {2, 2, 2, 2})), 0);
  EXPECT_EQ(maxdiff(cov(small, false, 0), rows(2, 2, {1, 1, 1, 1})), 0);

  const Matrix data = random_matrix(7, 3, 1, 3, 2);
  const Matrix reference = Matrix(arma::mat(arma::cov(A(data))));
  // Zero, negative values and values beyond the seven rows are all valid and must change nothing.
  for (int econ : {0, -3, 1, 2, 3, 7, 100}) {
    const Matrix c = cov(data, true, econ);
    ASSERT_EQ(c.Nrows(), 3);
    ASSERT_EQ(c.Ncols(), 3);
    EXPECT_LT(maxdiff(c, reference), 1e-12) << econ;
    // Dividing by n = 7 instead of n - 1 = 6 scales the result by 6/7.
    EXPECT_LT(maxdiff(cov(data, false, econ), reference * (6.0 / 7.0)), 1e-12) << econ;
    EXPECT_LT(maxdiff(cov_r(Matrix(data.t()), true, econ), reference), 1e-12) << econ;
  }
  // one observation: nothing to spread, whatever the divisor
  EXPECT_EQ(cov(rows(1, 3, {1, 5, 9}), true, 0).MaximumAbsoluteValue(), 0);

  // The flag of oldcov works the other way round: 1 divides by n and 0 by n - 1.
  EXPECT_LT(maxdiff(oldcov(data, 1), cov(data, false, 0)), 1e-12);
  EXPECT_LT(maxdiff(oldcov(data, 0), cov(data, true, 0)), 1e-12);
}

TEST(Covariance, WeightedObservations)
{
  const Matrix data = random_matrix(3, 6, 2, 3, 2);  // one observation per column
  const Matrix unbiased = cov_r(data, true, 0);

  // equal weights in any layout and scale: the unbiased covariance
  Matrix row(1, 6), column(6, 1), block(2, 3);
  row = 5.0;
  column = 0.25;
  // Six weights in a 2 x 3 shape: only their number has to match the observations, not the layout.
  block = 1.0;
  for (const Matrix& w : {row, column, block})
    for (int econ : {0, 1, 4}) EXPECT_LT(maxdiff(cov_r(data, w, econ), unbiased), 1e-12) << econ;

  // unequal weights against the definition
  const Matrix w = rows(1, 6, {1, 2, 3, 4, 5, 6});
  arma::vec wn = arma::vectorise(A(w)) / 21.0;
  arma::vec m = A(data) * wn;
  arma::mat want(3, 3, arma::fill::zeros);
  for (int j = 0; j < 6; ++j) want += wn(j) * (A(data).col(j) - m) * (A(data).col(j) - m).t();
  // Corrects the bias for normalised weights. With six equal weights it is 1 - 6/36 = 5/6, and
  // (1/6) / (5/6) = 1/5 is the usual n - 1 divisor.
  want /= 1.0 - arma::accu(wn % wn);
  for (int econ : {0, 2, 5}) EXPECT_LT(maxdiff(cov_r(data, w, econ), Matrix(want)), 1e-12) << econ;

  EXPECT_THROW(cov_r(data, rows(1, 5, {1, 1, 1, 1, 1}), 0), std::out_of_range);
}

TEST(Covariance, ConstantVariablesHaveNoSpread)
{
  // 2.5 averaged over 9 observations and 0.1 over 7 do not come back exactly
  Matrix data = random_matrix(9, 3, 4, 3, 2);
  for (int r = 1; r <= 9; ++r) data(r, 2) = 2.5;
  Matrix by_column = random_matrix(3, 7, 5, 3, 2);
  for (int c = 1; c <= 7; ++c) by_column(3, c) = 0.1;
  const Matrix weights = rows(1, 7, {1, 3, 2, 5, 1, 1, 2});
  // EXPECT_EQ is intended: even a residue of 1e-32 from an inexact mean has to come out as 0.
  for (const Matrix& c : {cov(data, true, 0), cov(data, false, 4), oldcov(data, 1)})
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(c(i, 2), 0.0) << i;
  for (const Matrix& c : {cov_r(by_column, true, 0), cov_r(by_column, weights, 3)})
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(c(3, i), 0.0) << i;
}

TEST(Correlation, UnitDiagonalAndConstantColumns)
{
  Matrix data = random_matrix(9, 4, 3, 3, 2);
  for (int r = 1; r <= 9; ++r) data(r, 3) = 2.5;
  for (bool norm : {true, false}) {
    const Matrix c = corrcoef(data, norm);
    for (int i = 1; i <= 4; ++i) {
      // The constant column has no variance to divide by, so even its diagonal entry is 0 instead
      // of 1.
      EXPECT_NEAR(c(i, i), i == 3 ? 0.0 : 1.0, 1e-12);
      EXPECT_EQ(c(i, 3), 0.0);
      EXPECT_EQ(c(3, i), 0.0);
    }
    // Column 3 is left out of the comparison, and Armadillo's indices start at 0, hence the - 1.
    const arma::mat ref = arma::cor(A(data));
    for (int i : {1, 2, 4})
      for (int j : {1, 2, 4}) EXPECT_NEAR(c(i, j), ref(i - 1, j - 1), 1e-12);
  }
}
