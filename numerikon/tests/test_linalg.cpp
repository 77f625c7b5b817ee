/*
 * Checks the matrix algebra routines mostly through identities that their results must satisfy, or
 * against separate solutions computed with Armadillo, so few tables of reference numbers are
 * needed. Random matrices use fixed seeds, and asking for the same size and seed again gives the
 * same matrix. Failures take different forms that callers have to tell apart: some routines throw
 * std::logic_error, ols ends the process, and conjgrad returns a code and writes a message.
 */
#include "numerikon/linalg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {

// A symmetric positive-definite n x n matrix with eigenvalues 1 .. n.
Matrix spd(int n, unsigned seed)
{
  // Only the orthogonal factor q is kept. Multiplying by q and its transpose leaves the
  // eigenvalues 1 to n unchanged and makes the matrix symmetric.
  arma::mat q, r;
  arma::qr(q, r, static_cast<const arma::mat&>(random_matrix(n, n, seed)));
  return Matrix(arma::mat(q * arma::diagmat(arma::linspace(1, n, n)) * q.t()));
}

}  // namespace

TEST(PseudoInverse, PenroseConditions)
{
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {6, -7, -2, 4} / 10.
  const Matrix square = rows(2, 2, {4, 7, 2, 6});
  EXPECT_LT(maxdiff(pinv(square), rows(2, 2, {0.6, -0.7, -0.2, 0.4})), 1e-14);

  Matrix deficient = random_matrix(5, 3, 1);
  // Makes the third column a combination of the others, so the rank is 2 and no ordinary inverse
  // exists on either side.
  deficient.Column(3) = deficient.Column(1) * 2.0 - deficient.Column(2);
  for (const Matrix& a : {random_matrix(3, 2, 2), random_matrix(2, 4, 3), deficient}) {
    const Matrix p = pinv(a);
    ASSERT_EQ(p.Nrows(), a.Ncols());
    ASSERT_EQ(p.Ncols(), a.Nrows());
    // The four conditions checked here determine the pseudo-inverse uniquely, so passing all of
    // them needs no reference matrix.
    EXPECT_LT(maxdiff(a * p * a, a), 1e-12);
    EXPECT_LT(maxdiff(p * a * p, p), 1e-12);
    const Matrix ap = a * p, pa = p * a;
    EXPECT_LT(maxdiff(ap, ap.t()), 1e-12);
    EXPECT_LT(maxdiff(pa, pa.t()), 1e-12);
  }
  // With full column rank the pseudo-inverse is also a left inverse.
  EXPECT_LT(maxdiff(pinv(random_matrix(3, 2, 2)) * random_matrix(3, 2, 2), IdentityMatrix(2)), 1e-12);
}

TEST(Rank, CountsIndependentDirections)
{
  Matrix repeated = random_matrix(3, 3, 4);
  repeated.Row(3) = repeated.Row(1);
  struct Case {
    const char* name;
    Matrix m;
    int want;
  } cases[] = {
      {"two equal rows", repeated, 2},
      {"zeros", Matrix(3, 4), 0},
      {"identity", Matrix(IdentityMatrix(4)), 4},
      {"wide", random_matrix(2, 5, 5), 2},
      {"tall", random_matrix(6, 3, 6), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(rank(c.m), c.want) << c.name;
  EXPECT_THROW(rank(Matrix()), std::logic_error);
}

TEST(LeastSquares, ContrastsAndTheirVariance)
{
  // one EV of ones: the contrast is the mean, its variance the sample variance over N
  const Matrix data = rows(4, 2, {1, 10, 2, 20, 3, 30, 6, 0});
  Matrix ones(4, 1);
  ones = 1.0;
  Matrix cope, varcope;
  ols(data, ones, rows(1, 1, {1}), cope, varcope);
  // Column 1 has mean 3 and squared deviations 4 + 1 + 0 + 9 = 14; dividing by N - 1 = 3 and by N
  // = 4 gives the variance of the mean. Column 2 has mean 15 and a sum of 500.
  EXPECT_LT(maxdiff(cope, rows(1, 2, {3, 15})), 1e-12);
  EXPECT_LT(maxdiff(varcope, rows(1, 2, {14.0 / 3 / 4, 500.0 / 3 / 4})), 1e-12);

  // a line fit with two contrasts against a direct solution
  Matrix des(6, 2), y(6, 1);
  for (int t = 1; t <= 6; ++t) {
    des(t, 1) = 1;
    des(t, 2) = t;
    // The alternating 0.3 keeps the points off the line, so the residual variance is not zero.
    y(t, 1) = 2 + 0.5 * t + (t % 2 ? 0.3 : -0.3);
  }
  // The first contrast is the slope, the second the intercept minus the slope.
  const Matrix tc = rows(2, 2, {0, 1, 1, -1});
  ols(y, des, tc, cope, varcope);
  const arma::vec beta = arma::solve(A(des), A(y));
  const arma::vec res = A(y) - A(des) * beta;
  // Six time points less two fitted parameters leave four degrees of freedom.
  const double sigsq = arma::dot(res, res) / (6 - 2);
  const arma::mat cov_beta = sigsq * arma::inv(A(des).t() * A(des));
  const arma::mat want_cope = A(tc) * beta;
  const arma::mat want_var = arma::diagvec(A(tc) * cov_beta * A(tc).t());
  EXPECT_LT(maxdiff(cope, Matrix(want_cope)), 1e-10);
  EXPECT_LT(maxdiff(varcope, Matrix(want_var)), 1e-10);

  // The matrix is all zeros and has rank 0, so 3998 shows that a design this long gets the plain
  // count of rows minus columns.
  EXPECT_EQ(ols_dof(Matrix(4001, 3)), 3998.0f);
  EXPECT_NEAR(ols_dof(random_matrix(10, 3, 7)), 7.0f, 1e-5);
  Matrix deficient = random_matrix(10, 3, 8);
  deficient.Column(3) = deficient.Column(1);
  // The repeated column adds no rank, so 10 - 2 = 8 remain, not 7.
  EXPECT_NEAR(ols_dof(deficient), 8.0f, 1e-5);

  // a design the decompositions cannot take: the basic count, after the messages
  Matrix broken = random_matrix(10, 3, 9);
  // One NaN is enough to make both decomposition attempts fail; the result is then 10 - 3 = 7.
  broken(2, 2) = std::nan("");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ols_dof(broken), 7.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nError during NUMERIKON::pinv using dc, attempting once more with std.\n"
            "ols_dof: Error in determining the trace, resorting to basic calculation\n");
}

TEST(LeastSquaresDeathTest, MismatchedSizesEndTheProcess)
{
  Matrix cope, varcope;
  EXPECT_EXIT(ols(Matrix(5, 1), Matrix(4, 2), Matrix(1, 2), cope, varcope), testing::ExitedWithCode(255),
              "NUMERIKON::ols - data and design have different number of time points");
  EXPECT_EXIT(ols(Matrix(4, 1), Matrix(4, 2), Matrix(1, 3), cope, varcope), testing::ExitedWithCode(255),
              "NUMERIKON::ols - design and contrast matrix have different number of EVs");
}

TEST(ConjugateGradient, SolvesAndStops)
{
  const Matrix a = spd(6, 9);
  const ColumnVector b = random_matrix(6, 1, 10);
  ColumnVector x(6);
  // x is both the starting point and the result, so it has to be set before each call.
  x = 0.0;
  EXPECT_EQ(conjgrad(x, a, b, 50), 0);
  EXPECT_LT(maxdiff(a * x, b), 1e-8);

  // an iteration limit returns the last iterate: one step is along the residual
  x = 0.0;
  EXPECT_EQ(conjgrad(x, a, b, 1, 1e-6f), 0);
  // From x = 0 the first residual is b itself, and the exact step along it is (b.b) / (b.Ab).
  const double alpha = (b.t() * b).AsScalar() / (b.t() * a * b).AsScalar();
  EXPECT_LT(maxdiff(x, b * alpha), 1e-12);

  ColumnVector start = random_matrix(6, 1, 11);
  x = start;
  // No iterations allowed: the starting point is returned untouched, and that still counts as
  // success.
  EXPECT_EQ(conjgrad(x, a, b, 0), 0);
  EXPECT_EQ(maxdiff(x, start), 0);

  x = 0.0;
  EXPECT_EQ(conjgrad(x, IdentityMatrix(6), b, 10), 0);
  EXPECT_LT(maxdiff(x, b), 1e-14);

  // nothing to solve: the zero residual is not below a zero tolerance
  x = 0.0;
  ColumnVector zero(6);
  zero = 0.0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(conjgrad(x, a, zero, 10), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING:: Conj Grad - nearly null eigenvector found (terminating early)\n");

  // negative curvature along the first direction
  const Matrix indefinite = rows(2, 2, {-1, 0, 0, 2});
  ColumnVector x2(2), b2(2);
  x2 = 0.0;
  // The first direction is b = (1, 0), along which the curvature is -1. The solver returns 2
  // before it moves x, so x stays zero.
  b2(1) = 1, b2(2) = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(conjgrad(x2, indefinite, b2, 10), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR:: Conj Grad - negative eigenvector found (matrix must be symmetric and positive-definite)\n"
            "Aborting ... \n");
  EXPECT_EQ(x2.SumAbsoluteValue(), 0);

  EXPECT_THROW(conjgrad(x, a, ColumnVector(5), 3), std::logic_error);
}

TEST(MatrixFunctions, SquareRoot)
{
  EXPECT_LT(maxdiff(sqrtm(rows(2, 2, {4, 0, 0, 9})), rows(2, 2, {2, 0, 0, 3})), 1e-14);
  const Matrix m = spd(5, 12);
  const Matrix r = sqrtm(m);
  EXPECT_LT(maxdiff(r * r, m), 1e-12);
  // The root of a symmetric positive-definite matrix must itself be symmetric; squaring back alone
  // would not prove that.
  EXPECT_LT(maxdiff(r, r.t()), 1e-12);
  EXPECT_THROW(sqrtm(Matrix(2, 3)), std::logic_error);
}

TEST(MatrixFunctions, ExponentialAtEveryDegree)
{
  EXPECT_LT(maxdiff(expm(Matrix(3, 3)), IdentityMatrix(3)), 1e-15);
  EXPECT_LT(maxdiff(expm(rows(2, 2, {1, 0, 0, 2})), rows(2, 2, {std::exp(1.0), 0, 0, std::exp(2.0)})), 1e-13);

  // rotation generators: 1-norms from below theta3 up to 100 (scaled by 2^5)
  for (double t : {0.01, 0.2, 0.9, 2.0, 5.0, 10.0, 100.0}) {
    const Matrix e = expm(rows(2, 2, {0, -t, t, 0}));
    const Matrix want = rows(2, 2, {std::cos(t), -std::sin(t), std::sin(t), std::cos(t)});
    // The tolerance grows with t, since larger norms are scaled down first and the rounding error
    // grows in the repeated squaring afterwards.
    EXPECT_LT(maxdiff(e, want), 1e-13 * std::max(1.0, t)) << t;
  }
  // negative entries: the degree follows the 1-norm
  const Matrix e = expm(rows(2, 2, {0, -10, -10, 0}));
  const double c = std::cosh(10.0), s = std::sinh(10.0);
  // The entries are near cosh(10), about 11013, so the difference is taken relative to that size.
  EXPECT_LT(maxdiff(e, rows(2, 2, {c, -s, -s, c})) / c, 1e-13);

  // a symmetric matrix against its eigen-decomposition, and exp(A) exp(-A) = I
  const Matrix sym = Matrix(spd(4, 13) - 2.5 * IdentityMatrix(4));
  arma::vec vals;
  arma::mat vecs;
  arma::eig_sym(vals, vecs, A(sym));
  const arma::mat want = vecs * arma::diagmat(arma::exp(vals)) * vecs.t();
  EXPECT_LT(maxdiff(expm(sym), Matrix(want)), 1e-12);
  const Matrix g = random_matrix(4, 4, 14) * 3.0;
  // The product is the identity because a matrix commutes with its own negative. The looser
  // tolerance allows for the cancellation of large entries.
  EXPECT_LT(maxdiff(expm(g) * expm(Matrix(-1.0 * g)), IdentityMatrix(4)), 1e-9);

  EXPECT_THROW(expm(Matrix(2, 3)), std::logic_error);
}
