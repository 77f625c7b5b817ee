/*
 * Checks glm_vb on simulated regressions with known coefficients, using Armadillo's least squares
 * as the reference. The regression helper builds the data from a fixed seed, and fit_trace runs
 * the fit while capturing its standard output. The number of rows in each problem is chosen to
 * select one of the two starts: least squares when regressors are fewer than rows minus ten,
 * otherwise zeros.
 */
#include "numerikon/vblinear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {

struct Problem {
  Matrix X;
  ColumnVector Y;
};

// Y = X beta + noise, with a first column of ones.
Problem regression(int ntpts, const std::vector<double>& beta, double noise, unsigned seed)
{
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(0, 1);
  const int nevs = static_cast<int>(beta.size());
  Problem p{Matrix(ntpts, nevs), ColumnVector(ntpts)};
  for (int t = 1; t <= ntpts; ++t) {
    double y = 0;
    for (int l = 1; l <= nevs; ++l) {
      // The constant column takes no draw, so the random sequence serves only the other regressors
      // and the noise.
      p.X(t, l) = l == 1 ? 1.0 : n(gen);
      y += p.X(t, l) * beta[l - 1];
    }
    p.Y(t) = y + noise * n(gen);
  }
  return p;
}

// Returns what the fit printed. GoogleTest allows one stdout capture at a time, and a throw from
// glm_vb would leave this one open, so tests that expect a throw capture by hand.
std::string fit_trace(const Problem& p, ColumnVector& B, SymmetricMatrix& cov, int niters)
{
  testing::internal::CaptureStdout();
  glm_vb(p.X, p.Y, B, cov, niters);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(VariationalBayesGlm, ProgressTraceAndStart)
{
  ColumnVector B;
  SymmetricMatrix cov;
  // 5 < 20 - 10 selects the least-squares start; with the 15 rows below, 5 < 5 fails and the trace
  // says "no ols".
  const Problem big = regression(20, {1, 2, 0, -1, 0.5}, 0.1, 1);
  EXPECT_EQ(fit_trace(big, B, cov, 3), "\"Setup\"=Setup\nnevs=5\nntpts=20\n\"Iterate\"=Iterate\n1,2,3,\n");

  const Problem small = regression(15, {1, 2, 0, -1, 0.5}, 0.1, 2);
  EXPECT_EQ(fit_trace(small, B, cov, 2),
            "\"Setup\"=Setup\nnevs=5\nntpts=15\n\"no ols\"=no ols\n\"Iterate\"=Iterate\n1,2,\n");

  // no iterations: least squares and its covariance at the estimated noise level
  fit_trace(big, B, cov, 0);
  const arma::vec ols = arma::solve(A(big.X), A(big.Y));
  const arma::vec res = A(big.Y) - A(big.X) * ols;
  const double sigsq = arma::dot(res, res) / (20 - 5);
  const arma::mat ols_cov = sigsq * arma::inv(A(big.X).t() * A(big.X));
  EXPECT_LT(arma::abs(A(B) - ols).max(), 1e-10);
  // The tolerance is relative and looser than for B because the noise precision is held as a
  // float.
  EXPECT_LT(arma::abs(A(cov) - ols_cov).max(), 1e-6 * arma::abs(ols_cov).max());

  // without the least-squares start and without iterations: zeros, covariance untouched
  SymmetricMatrix untouched(2);
  untouched = 7.0;
  fit_trace(small, B, untouched, 0);
  EXPECT_EQ(B.Nrows(), 5);
  EXPECT_EQ(B.SumAbsoluteValue(), 0);
  // A 2x2 matrix kept in a five-regressor fit shows that it was not even resized.
  EXPECT_EQ(untouched(2, 1), 7.0);
}

TEST(VariationalBayesGlm, FitsAndPrunesIrrelevantRegressors)
{
  const Problem p = regression(200, {1, 2, 0, -1, 0}, 0.3, 3);
  ColumnVector B;
  SymmetricMatrix cov;
  fit_trace(p, B, cov, 50);
  const arma::vec ols = arma::solve(A(p.X), A(p.Y));
  for (int l : {1, 2, 4}) EXPECT_NEAR(B(l), ols(l - 1), 0.01) << l;
  // the prior precision of a regressor without effect grows: shrunk below least squares
  for (int l : {3, 5}) EXPECT_LT(std::fabs(B(l)), 0.5 * std::fabs(ols(l - 1))) << l;

  // posterior covariance near the least-squares one where the data decide
  const arma::vec res = A(p.Y) - A(p.X) * ols;
  const arma::mat ols_cov = arma::dot(res, res) / (200 - 5) * arma::inv(A(p.X).t() * A(p.X));
  // The prior and the re-estimated noise shift the variances somewhat, hence the 20 percent
  // margin.
  for (int l : {1, 2, 4}) EXPECT_NEAR(cov(l, l), ols_cov(l - 1, l - 1), 0.2 * ols_cov(l - 1, l - 1)) << l;
  EXPECT_EQ(cov(2, 4), cov(4, 2));
}

TEST(VariationalBayesGlm, Failures)
{
  Problem p = regression(20, {1, 2, 3}, 0.1, 4);
  // A zero column makes X'X singular, and 3 < 20 - 10 picks the start that must invert it.
  for (int t = 1; t <= 20; ++t) p.X(t, 3) = 0;
  ColumnVector B;
  SymmetricMatrix cov;
  testing::internal::CaptureStdout();
  EXPECT_THROW(glm_vb(p.X, p.Y, B, cov, 5), std::runtime_error);
  testing::internal::GetCapturedStdout();

  // without the least-squares start the prior keeps the zero column harmless
  Problem q = regression(12, {1, 2, 3}, 0.1, 5);
  // With 12 rows, 3 < 2 fails, so X'X is inverted only after the prior precisions are added to its
  // diagonal.
  for (int t = 1; t <= 12; ++t) q.X(t, 3) = 0;
  fit_trace(q, B, cov, 10);
  EXPECT_TRUE(std::isfinite(B.Sum()));
  EXPECT_LT(std::fabs(B(3)), 1e-6);

  ColumnVector short_y(19);
  short_y = 1.0;
  testing::internal::CaptureStdout();
  EXPECT_THROW(glm_vb(p.X, short_y, B, cov, 1), std::runtime_error);
  // The row check comes after the first line is printed and before the sizes.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"Setup\"=Setup\n");
}
