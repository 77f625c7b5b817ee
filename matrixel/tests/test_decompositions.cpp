// Eigen-decomposition, singular values, Fourier transforms and sorting.
#include <cmath>
#include <limits>

#include "mx_test_util.h"

using namespace mxtest;
using matrixel::EigenValues;
using matrixel::FFT;
using matrixel::FFTI;
using matrixel::Jacobi;
using matrixel::RealFFT;
using matrixel::SortAscending;
using matrixel::SVD;

namespace {


arma::vec diagonal_of(const DiagonalMatrix& d) { return static_cast<const arma::mat&>(d).diag(); }

}  // namespace

TEST(Eigen, HandWorked2x2)
{
  SymmetricMatrix s;
  s = rows({{2, 1}, {1, 2}});
  DiagonalMatrix d;
  Matrix v;
  EigenValues(s, d, v);
  // Eigenvalues of [[2, 1], [1, 2]] are 2 - 1 and 2 + 1, expected in ascending order.
  expect_near(d, arma::mat(arma::diagmat(arma::vec{1, 3})), 1e-12);
  // An eigenvector's sign is free, so the checks use component sums and differences rather than
  // fixed values.
  const arma::mat& vm = v;
  EXPECT_NEAR(std::abs(vm(0, 0) + vm(1, 0)), 0, 1e-12);  // along (1, -1)
  EXPECT_NEAR(std::abs(vm(0, 1) - vm(1, 1)), 0, 1e-12);  // along (1, 1)
  EXPECT_NEAR(arma::norm(vm.col(0)), 1, 1e-12);
}

TEST(Eigen, ReconstructsTheMatrixAndJacobiAgrees)
{
  SymmetricMatrix s;
  s = rows({{4, 1, 2, 0}, {1, 5, 1, 1}, {2, 1, 6, 1}, {0, 1, 1, -3}});
  DiagonalMatrix d, dj;
  Matrix v, vj;
  EigenValues(s, d, v);
  Jacobi(s, dj, vj);
  const arma::vec vals = diagonal_of(d);
  EXPECT_TRUE(vals.is_sorted("ascend"));
  // Rebuilding s ties each eigenvector column to the eigenvalue at the same position.
  expect_near(Matrix(v * d * v.t()), s, 1e-10);
  expect_near(Matrix(v.t() * v), arma::eye(4, 4), 1e-12);
  // Compared without tolerance, so Jacobi must give the very numbers EigenValues does, vector
  // signs included.
  EXPECT_EQ(storage(dj), storage(d));
  EXPECT_EQ(storage(vj), storage(v));
}

TEST(Eigen, EmptyAndFailedDecompositionsLeaveEmptyOutputs)
{
  // Outputs start non-empty so that clearing them is visible.
  DiagonalMatrix d;
  d = rows({{1}});
  Matrix v = rows({{1}});
  EigenValues(SymmetricMatrix(), d, v);
  EXPECT_EQ(d.Nrows(), 0);
  EXPECT_EQ(v.Nrows(), 0);
  EXPECT_EQ(v.Ncols(), 0);

  SymmetricMatrix bad(2);
  bad = std::numeric_limits<double>::quiet_NaN();
  v = rows({{1}});
  // NaN makes the decomposition fail, which shows as empty outputs, not as an exception.
  EXPECT_NO_THROW(EigenValues(bad, d, v));
  EXPECT_EQ(d.Nrows(), 0);
  EXPECT_EQ(v.Nrows(), 0);
}

TEST(SingularValues, FullDecompositionReconstructs)
{
  const Matrix a = rows({{3, 1}, {1, 3}, {1, 1}});
  DiagonalMatrix d;
  Matrix u, v;
  SVD(a, d, u, v);
  // Economy size: u has as many columns as a, not a full 3 x 3.
  EXPECT_EQ(u.Nrows(), 3);
  EXPECT_EQ(u.Ncols(), 2);
  EXPECT_EQ(d.Nrows(), 2);
  EXPECT_EQ(v.Nrows(), 2);
  expect_near(Matrix(u * d * v.t()), a, 1e-12);
  expect_near(Matrix(u.t() * u), arma::eye(2, 2), 1e-12);
  // Hand-worked: a' a = [[11, 7], [7, 11]] has eigenvalues 18 and 4.
  expect_near(arma::mat(diagonal_of(d)), arma::mat(arma::vec{std::sqrt(18.0), 2.0}), 1e-12);

  DiagonalMatrix values_only;
  SVD(a, values_only);
  EXPECT_EQ(storage(values_only), storage(d));
}

TEST(SingularValues, OfAnExpression)
{
  const Matrix a = rows({{3, 1}, {1, 3}}), b = rows({{1, 0}, {0, 1}});
  DiagonalMatrix d;
  Matrix u, v;
  // a - b is [[2, 1], [1, 2]], symmetric with positive eigenvalues, so its singular values are
  // those same 3 and 1, largest first.
  SVD(a - b, d, u, v, true, true);
  expect_near(arma::mat(diagonal_of(d)), arma::mat(arma::vec{3, 1}), 1e-12);
  expect_near(Matrix(u * d * v.t()), Matrix(a - b), 1e-12);
}

TEST(SingularValues, FlagsAndWideInput)
{
  const Matrix wide = rows({{1, 2, 0}, {0, 1, 3}});
  DiagonalMatrix d;
  // The 7 is a marker that shows whether u was written.
  Matrix u = rows({{7}});
  Matrix v;
  // Asking for u needs at least as many rows as columns, and 2 x 3 has too few.
  EXPECT_THROW_TEXT(SVD(wide, d, u, v, true, true), std::logic_error, kSubmatError);
  EXPECT_EQ(v.Nrows(), 3);  // written before the error
  EXPECT_EQ(storage(u), (std::vector<double>{7}));

  SVD(wide, d, u, v, false, true);
  EXPECT_EQ(d.Nrows(), 2);
  EXPECT_EQ(v.Nrows(), 3);
  EXPECT_EQ(v.Ncols(), 2);
  EXPECT_EQ(storage(u), (std::vector<double>{7}));  // untouched without withU

  const Matrix tall = wide.t();
  SVD(tall, d, u, v, true, false);
  // With withV off, v is still sized to the column count but holds zeros.
  EXPECT_EQ(v.Nrows(), 2);
  EXPECT_EQ(v.Ncols(), 2);
  EXPECT_TRUE(v.IsZero());

  EXPECT_THROW_TEXT(SVD(Matrix(), d, u, v), std::logic_error, kSubmatError);
}

TEST(Fourier, RealTransformKeepsTheNonRedundantHalf)
{
  ColumnVector f, g;
  RealFFT(column({1, 1, 1, 1}), f, g);
  // A constant signal has only the zero-frequency term, 1 + 1 + 1 + 1 = 4; n = 4 keeps 4 / 2 + 1 =
  // 3 coefficients.
  EXPECT_EQ(storage(f), (std::vector<double>{4, 0, 0}));
  EXPECT_EQ(storage(g), (std::vector<double>{0, 0, 0}));
  const struct {
    // half is n / 2 + 1 in integer division: 7 gives 3 + 1 = 4, and 1 gives 0 + 1 = 1.
    int n, half;
  } lengths[] = {{8, 5}, {7, 4}, {5, 3}, {1, 1}};
  for (const auto& l : lengths) {
    ColumnVector x(l.n);
    for (int i = 1; i <= l.n; ++i) x(i) = std::sin(i);
    RealFFT(x, f, g);
    EXPECT_EQ(f.Nrows(), l.half) << l.n;
    EXPECT_EQ(g.Nrows(), l.half) << l.n;
    // Coefficient 1 by its definition.
    double re = 0, im = 0;
    // x(i) = sin(i) is 1-based, so sample k of the sum is sin(k + 1).
    for (int k = 0; k < l.n; ++k) {
      re += std::sin(k + 1) * std::cos(2 * M_PI * k / l.n);
      im -= std::sin(k + 1) * std::sin(2 * M_PI * k / l.n);
    }
    // Length 1 keeps only coefficient 0, so f(2) would be out of range.
    if (l.half > 1) {
      EXPECT_NEAR(f(2), re, 1e-12) << l.n;
      EXPECT_NEAR(g(2), im, 1e-12) << l.n;
    }
  }
  EXPECT_THROW_TEXT(RealFFT(ColumnVector(), f, g), std::logic_error, kSubmatError);
}

TEST(Fourier, ForwardAndInverse)
{
  ColumnVector f, g, x, y;
  FFT(column({1, 0, 0, 0}), column({0, 0, 0, 0}), f, g);
  EXPECT_EQ(storage(f), (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(storage(g), (std::vector<double>{0, 0, 0, 0}));
  FFTI(f, g, x, y);
  // The inverse must include the 1/n factor; without it the first element would be 4.
  expect_near(x, arma::mat(arma::vec{1, 0, 0, 0}), 1e-15);
  expect_near(y, arma::mat(arma::vec{0, 0, 0, 0}), 1e-15);

  // Length 5 covers an odd size that is not a power of two.
  const ColumnVector re = column({1, -2, 3.5, 0.25, 7}), im = column({0, 1, -1, 2, 0.5});
  FFT(re, im, f, g);
  FFTI(f, g, x, y);
  expect_near(x, re, 1e-12);
  expect_near(y, im, 1e-12);
  EXPECT_THROW_TEXT(FFT(column({1, 2, 3}), column({1, 2}), f, g), std::logic_error,
                    "Mat(): incompatible matrix dimensions: 3x1 and 2x1");
}

TEST(Sorting, AscendingInPlace)
{
  ColumnVector v = column({3, -1, 2, 2, 0});
  SortAscending(v);
  EXPECT_EQ(storage(v), (std::vector<double>{-1, 0, 2, 2, 3}));
  EXPECT_EQ(v.Ncols(), 1);

  ColumnVector with_nan = column({3, std::numeric_limits<double>::quiet_NaN(), 1});
  EXPECT_THROW_TEXT(SortAscending(with_nan), std::logic_error, "sort(): detected NaN");
  // The error leaves the order as it was; the middle element is not compared because NaN equals
  // nothing.
  EXPECT_EQ(with_nan(1), 3.0);
  EXPECT_EQ(with_nan(3), 1.0);

  ColumnVector empty;
  EXPECT_NO_THROW(SortAscending(empty));
}
