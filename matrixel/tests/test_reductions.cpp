// The fifteen reductions: extremes, sums and trace, norms, determinants, zero test.
#include <cmath>
#include <limits>

#include "mx_test_util.h"

using namespace mxtest;

namespace {

// Checks the functions that turn a matrix into a number, a position or a yes/no answer, on the
// matrix kinds, on block views and on unevaluated expressions. Small helpers build the special
// kinds, and most tests put results next to expected values in a table, then loop over it with a
// label for each case. The calls run while the table is being built, so an unexpected exception
// ends the test before anything is compared. Empty, non-square and non-finite inputs have checks
// of their own, because the answer there depends on the kind and on the function.
const double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal to everything, itself included, so a result that should be NaN is checked
// with std::isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds an n x n matrix from n values by relying on the rule that an assigned column becomes the
// diagonal.
DiagonalMatrix diagonal(std::initializer_list<double> values)
{
  DiagonalMatrix d;
  d = column(values);
  return d;
}

// The scalar assignment replaces the identity's single value and keeps its size, so the result is
// k times the n x n identity.
IdentityMatrix identity(int n, double k)
{
  IdentityMatrix id(n);
  id = k;
  return id;
}

// Only the lower triangle of m survives, so callers put the off-diagonal values there: {{1, 0},
// {-4, 6}} becomes {{1, -4}, {-4, 6}}.
SymmetricMatrix symmetric(const Matrix& m)
{
  SymmetricMatrix s;
  s = m;
  return s;
}

}  // namespace

// ---- extremes --------------------------------------------------------------

TEST(Extremes, PerKind)
{
  const Matrix mixed = rows({{-5, 3}});
  // The smallest absolute value is expected to be 2, not 0, because the zeros off the diagonal do
  // not count.
  const DiagonalMatrix d = diagonal({-3, 2});
  // With one stored value, minimum and maximum are both -2, although the full square also contains
  // zeros.
  const IdentityMatrix id = identity(3, -2);
  const SymmetricMatrix s = symmetric(rows({{1, 0}, {-4, 6}}));
  // The block of rows 2 to 3 and columns 1 to 2 holds 4, 5, 7 and 8. The 1 and the -12 lie outside
  // it and would show if the view were ignored.
  const Matrix big = rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, -12}});
  const Matrix ra = rows({{1, 2}}), rb = rows({{3, -1}});
  const struct {
    const char* what;
    const matrixel::MXBase<double, Matrix, arma::mat>* dense;
    // Expected values come first and results follow in the same order. For {-5, 3} the smallest
    // absolute value is 3 and the largest is 5.
    double min, max, min_abs, max_abs, got_min, got_max, got_min_abs, got_max_abs;
  } cases[] = {
      {"dense", nullptr, -5, 3, 3, 5, mixed.Minimum(), mixed.Maximum(), mixed.MinimumAbsoluteValue(),
       mixed.MaximumAbsoluteValue()},
      {"diagonal ignores its zeros", nullptr, -3, 2, 2, 3, d.Minimum(), d.Maximum(), d.MinimumAbsoluteValue(),
       d.MaximumAbsoluteValue()},
      {"identity reads its one value", nullptr, -2, -2, 2, 2, id.Minimum(), id.Maximum(),
       id.MinimumAbsoluteValue(), id.MaximumAbsoluteValue()},
      {"size-3 identity", nullptr, 1, 1, 1, 1, IdentityMatrix(3).Minimum(), IdentityMatrix(3).Maximum(),
       IdentityMatrix(3).MinimumAbsoluteValue(), IdentityMatrix(3).MaximumAbsoluteValue()},
      {"symmetric", nullptr, -4, 6, 1, 6, s.Minimum(), s.Maximum(), s.MinimumAbsoluteValue(),
       s.MaximumAbsoluteValue()},
      {"view of a block", nullptr, 4, 8, 4, 8, big.SubMatrix(2, 3, 1, 2).Minimum(),
       big.SubMatrix(2, 3, 1, 2).Maximum(), big.SubMatrix(2, 3, 1, 2).MinimumAbsoluteValue(),
       big.SubMatrix(2, 3, 1, 2).MaximumAbsoluteValue()},
      {"expression", nullptr, -2, 3, 2, 3, (ra - rb).Minimum(), (ra - rb).Maximum(),
       (ra - rb).MinimumAbsoluteValue(), (ra - rb).MaximumAbsoluteValue()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got_min, c.min);
    EXPECT_EQ(c.got_max, c.max);
    EXPECT_EQ(c.got_min_abs, c.min_abs);
    EXPECT_EQ(c.got_max_abs, c.max_abs);
  }
  // Reducing ra - rb, which is {-2, 3}, must not write into its operands.
  EXPECT_EQ(storage(ra), (std::vector<double>{1, 2}));
}

TEST(Extremes, EmptyReceivers)
{
  for (const Matrix& m : {Matrix(), Matrix(0, 3), Matrix(3, 0)}) {
    EXPECT_THROW_TEXT(m.Minimum(), std::logic_error, "Mat::min(): object has no elements");
    EXPECT_THROW_TEXT(m.Maximum(), std::logic_error, "Mat::max(): object has no elements");
    EXPECT_THROW_TEXT(m.MinimumAbsoluteValue(), std::logic_error, "Mat::min(): object has no elements");
    EXPECT_THROW_TEXT(m.MaximumAbsoluteValue(), std::logic_error, "Mat::max(): object has no elements");
    // A marker value: if the search fails, the caller's index must be left as it was.
    int i = 42;
    EXPECT_THROW_TEXT(m.Minimum1(i), std::logic_error, "Mat::min(): object has no elements");
    EXPECT_EQ(i, 42);
  }
  const DiagonalMatrix d;
  // On an empty diagonal matrix the plain extremes report a different text from the absolute ones,
  // so the four checks cannot share one string.
  EXPECT_THROW_TEXT(d.Minimum(), std::logic_error, "min(): object has no elements");
  EXPECT_THROW_TEXT(d.Maximum(), std::logic_error, "max(): object has no elements");
  EXPECT_THROW_TEXT(d.MinimumAbsoluteValue(), std::logic_error, "Mat::min(): object has no elements");
  EXPECT_THROW_TEXT(d.MaximumAbsoluteValue(), std::logic_error, "Mat::max(): object has no elements");
  const IdentityMatrix id(0);
  // The identity kind answers from its one value, and at size 0 there is no element to read, hence
  // the index error.
  EXPECT_THROW_TEXT(id.Minimum(), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(id.Maximum(), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(id.MinimumAbsoluteValue(), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(id.MaximumAbsoluteValue(), std::logic_error, kIndexError);
  // A last index one below the first gives a valid empty block; the error comes from the minimum,
  // not from taking the block.
  EXPECT_THROW_TEXT(rows({{1, 2}}).SubMatrix(1, 0, 1, 0).Minimum(), std::logic_error,
                    "Mat::min(): object has no elements");
}

// The search runs column by column, but the index returned is (row - 1) * columns + column. In
// {{5, 1}, {1, 7}} the 1 at (2, 1) is met before the one at (1, 2), so the answer is 1 * 2 + 1 = 3
// and not 2.
TEST(Extremes, Minimum1ReportsTheFirstInStorageOrderAsARowMajorIndex)
{
  const struct {
    const char* what;
    Matrix m;
    double value;
    int index;
  } cases[] = {
      {"tie across row and column", rows({{5, 1}, {1, 7}}), 1, 3},
      {"row 1 column 3", rows({{4, 4, -1}, {4, 4, 4}}), -1, 3},
      {"row 2 column 1", rows({{4, 4, 4}, {-1, 4, 4}}), -1, 4},
      {"column vector", column({4, -2, -2}), -2, 2},
      {"row vector", rows({{4, -2, -2}}), -2, 2},
      {"all NaN", rows({{kNaN, kNaN}, {kNaN, kNaN}}), kInf, 1},
      {"NaN among numbers", rows({{kNaN, 3}, {2, kNaN}}), 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 0 is not a valid index, so an index that was not written would be noticed.
    int i = 0;
    EXPECT_EQ(c.m.Minimum1(i), c.value);
    EXPECT_EQ(i, c.index);
    // In the all-NaN case the value is the infinity the search starts from, not an element, so
    // reading it back at index 1 would give NaN and fail.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(c.m(i), c.value);
    }
  }
}

TEST(Extremes, PositionsOfTheOtherExtremes)
{
  const Matrix m = rows({{3, -7, 1}, {7, 0.5, -2}});
  int i = 0, r = 0, c = 0;
  EXPECT_EQ(m.Maximum1(i), 7);
  // 7 is at (2, 1), and (2 - 1) * 3 + 1 = 4.
  EXPECT_EQ(i, 4);
  EXPECT_EQ(m.MaximumAbsoluteValue1(i), 7);  // 7 at (2,1) comes before -7 at (1,2) in storage
  EXPECT_EQ(i, 4);
  EXPECT_EQ(m.MinimumAbsoluteValue1(i), 0.5);
  EXPECT_EQ(i, 5);
  // The two-argument form reports row and column separately: -7 is at (1, 2).
  EXPECT_EQ(m.Minimum2(r, c), -7);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(m.MaximumAbsoluteValue2(r, c), 7);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 1);
  EXPECT_THROW_TEXT(Matrix().Maximum2(r, c), std::logic_error, "Mat::max(): object has no elements");
}

TEST(Extremes, NaNIsPassedOver)
{
  const Matrix all_nan = rows({{kNaN, kNaN}});
  // Comparisons with NaN are false, so the starting value of the search remains: plus infinity for
  // a minimum and minus infinity for a maximum. MaximumAbsoluteValue() can thus return a negative
  // number.
  EXPECT_EQ(all_nan.Minimum(), kInf);
  EXPECT_EQ(all_nan.MinimumAbsoluteValue(), kInf);
  EXPECT_EQ(all_nan.Maximum(), -kInf);
  EXPECT_EQ(all_nan.MaximumAbsoluteValue(), -kInf);
  const Matrix some = rows({{kNaN, -3, 2}});
  EXPECT_EQ(some.Minimum(), -3);
  EXPECT_EQ(some.MaximumAbsoluteValue(), 3);
}

// ---- sums and trace --------------------------------------------------------

TEST(Sums, PerKind)
{
  // The trace of a non-square matrix sums min(rows, columns) elements, here 1 + 5 = 6.
  const Matrix m = rows({{1, 2, 3}, {4, 5, 6}});
  // A vector's trace is just its first element, 1, for the column and for the row made from it.
  const ColumnVector v = column({1, -2, 3});
  const RowVector r = v.t();
  // The full square is {{1, 2}, {2, 3}}, so the sum is 8 and the squares give 1 + 4 + 4 + 9 = 18.
  const SymmetricMatrix s = symmetric(rows({{1, 0}, {2, 3}}));
  const DiagonalMatrix d = diagonal({1, -2, 3});
  const IdentityMatrix id = identity(3, -2);
  const IdentityMatrix id4(4);
  const Matrix nine = rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // This is a view into nine, so nine has to stay alive while block is used. It covers 5, 6, 8 and
  // 9: sum 28, squares 206, trace 14.
  const auto block = nine.SubMatrix(2, 3, 2, 3);
  const struct {
    const char* what;
    // Each row lists the four results first, then the four expected values in the same order.
    double sum, sum_square, sum_abs, trace;
    double want_sum, want_sum_square, want_sum_abs, want_trace;
  } cases[] = {
      {"2x3", m.Sum(), m.SumSquare(), m.SumAbsoluteValue(), m.Trace(), 21, 91, 21, 6},
      {"column", v.Sum(), v.SumSquare(), v.SumAbsoluteValue(), v.Trace(), 2, 14, 6, 1},
      {"row", r.Sum(), r.SumSquare(), r.SumAbsoluteValue(), r.Trace(), 2, 14, 6, 1},
      {"symmetric counts mirrors twice", s.Sum(), s.SumSquare(), s.SumAbsoluteValue(), s.Trace(), 8, 18, 8, 4},
      {"diagonal", d.Sum(), d.SumSquare(), d.SumAbsoluteValue(), d.Trace(), 2, 14, 6, 2},
      {"identity -2", id.Sum(), id.SumSquare(), id.SumAbsoluteValue(), id.Trace(), -6, 12, 6, -6},
      {"identity 4", id4.Sum(), id4.SumSquare(), id4.SumAbsoluteValue(), id4.Trace(), 4, 4, 4, 4},
      {"block", block.Sum(), block.SumSquare(), block.SumAbsoluteValue(), block.Trace(), 28, 206, 28, 14},
      {"A-A", (m - m).Sum(), (m - m).SumSquare(), (m - m).SumAbsoluteValue(), (m - m).Trace(), 0, 0, 0, 0},
      {"transpose", m.t().Sum(), m.t().SumSquare(), m.t().SumAbsoluteValue(), m.t().Trace(), 21, 91, 21, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact comparison works because all the inputs and totals are small whole numbers, which
    // double represents exactly.
    EXPECT_EQ(c.sum, c.want_sum);
    EXPECT_EQ(c.sum_square, c.want_sum_square);
    EXPECT_EQ(c.sum_abs, c.want_sum_abs);
    EXPECT_EQ(c.trace, c.want_trace);
  }
  // Reducing a block must leave the matrix behind it untouched.
  EXPECT_EQ(storage(nine), (std::vector<double>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
}

TEST(Sums, EmptyReceiversSumToZero)
{
  const Matrix empties[] = {Matrix(), Matrix(0, 3), Matrix(3, 0)};
  for (const Matrix& m : empties) {
    // Unlike the extremes, sums over no elements have a natural answer, so all three empty shapes
    // give 0 without raising.
    EXPECT_EQ(m.Sum(), 0);
    EXPECT_EQ(m.SumSquare(), 0);
    EXPECT_EQ(m.SumAbsoluteValue(), 0);
    EXPECT_EQ(m.Trace(), 0);
  }
  EXPECT_EQ(SymmetricMatrix().Sum(), 0);
  EXPECT_EQ(DiagonalMatrix().Trace(), 0);
  // The product of a 0x2 and a 2x0 matrix is 0x0, so it sums to 0 as well.
  EXPECT_EQ((Matrix(0, 2) * Matrix(2, 0)).Sum(), 0);
  const IdentityMatrix id(0);
  // An identity of size 0 is the exception among the empty kinds: its sums need the one value and
  // raise the index error.
  EXPECT_THROW_TEXT(id.Sum(), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(id.SumSquare(), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(id.SumAbsoluteValue(), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(id.Trace(), std::logic_error, kIndexError);
}

TEST(Sums, IdentitySumIsOneProduct)
{
  const IdentityMatrix id = identity(20, 0.1);
  // 20 * 0.1 rounds to exactly 2.0, while adding 0.1 twenty times gathers rounding error. The
  // exact comparison therefore depends on multiplying the value by the size.
  EXPECT_EQ(id.Sum(), 2.0);
  EXPECT_EQ(id.Trace(), 2.0);
}

TEST(Sums, ProductsAndFreeFunctions)
{
  const Matrix a = rows({{1, 2}, {3, 4}, {5, 6}});
  const Matrix b = rows({{1, 0, 2}, {0, 1, 1}});
  const Matrix ab = a * b;
  EXPECT_EQ((a * b).Trace(), ab.Trace());
  // The trace of a.t() * a is the sum of the squares of a's elements, written here column by
  // column.
  EXPECT_EQ(matrixel::Trace(a.t() * a), 1 + 9 + 25 + 4 + 16 + 36);
  EXPECT_EQ(matrixel::SumSquare(rows({{3, 4}})), 25);
  const ColumnVector v = column({1, 2, 3.5});
  EXPECT_EQ(matrixel::Sum(v), v.Sum());
  EXPECT_EQ(matrixel::SumAbsoluteValue(column({-1, 2})), 3);
}

// ---- norms -----------------------------------------------------------------

TEST(Norms, PerKind)
{
  // Column sums of absolute values are 4 and 6, row sums are 3 and 7, and the squares add up to
  // 30. This gives 6, 7 and the root of 30.
  const Matrix m = rows({{1, -2}, {3, 4}});
  const ColumnVector c = column({3, -4});
  const RowVector r = c.t();
  const SymmetricMatrix s = symmetric(rows({{2, 0}, {1, 2}}));
  // For a diagonal matrix both the 1-norm and the infinity norm reduce to the largest absolute
  // value, 3.
  const DiagonalMatrix d = diagonal({-3, 2});
  // The Frobenius norm of k times the n x n identity is |k| times the root of n: 2 for this one
  // and 2.5 * 2 = 5 for the scaled one.
  const IdentityMatrix id4(4);
  const IdentityMatrix scaled = identity(4, 2.5);
  // Rows 2 and 3 repeat m, so the block must give the norms of m; the row of 100s would dominate
  // if it leaked in.
  const Matrix big = rows({{100, 100}, {1, -2}, {3, 4}});
  const struct {
    const char* what;
    // The last row has no hand-worked values: it expects an unevaluated product to have the same
    // norms as its evaluated copy.
    double n1, ninf, nf, want1, wantinf, wantf;
  } cases[] = {
      {"2x2", m.Norm1(), m.NormInfinity(), m.NormFrobenius(), 6, 7, std::sqrt(30.0)},
      {"column", c.Norm1(), c.NormInfinity(), c.NormFrobenius(), 7, 4, 5},
      {"row", r.Norm1(), r.NormInfinity(), r.NormFrobenius(), 4, 7, 5},
      {"symmetric", s.Norm1(), s.NormInfinity(), s.NormFrobenius(), 3, 3, std::sqrt(10.0)},
      {"diagonal", d.Norm1(), d.NormInfinity(), d.NormFrobenius(), 3, 3, std::sqrt(13.0)},
      {"identity", id4.Norm1(), id4.NormInfinity(), id4.NormFrobenius(), 1, 1, 2},
      {"scaled identity", scaled.Norm1(), scaled.NormInfinity(), scaled.NormFrobenius(), 2.5, 2.5, 5},
      {"block", big.SubMatrix(2, 3, 1, 2).Norm1(), big.SubMatrix(2, 3, 1, 2).NormInfinity(),
       big.SubMatrix(2, 3, 1, 2).NormFrobenius(), 6, 7, std::sqrt(30.0)},
      {"transpose swaps 1 and infinity", m.t().Norm1(), m.t().NormInfinity(), m.t().NormFrobenius(), 7, 6,
       std::sqrt(30.0)},
      {"product", (m * m).Norm1(), (m * m).NormInfinity(), (m * m).NormFrobenius(), Matrix(m * m).Norm1(),
       Matrix(m * m).NormInfinity(), Matrix(m * m).NormFrobenius()},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, which the square roots need.
    EXPECT_DOUBLE_EQ(k.n1, k.want1);
    EXPECT_DOUBLE_EQ(k.ninf, k.wantinf);
    EXPECT_DOUBLE_EQ(k.nf, k.wantf);
  }
  // The casts show that the free functions also accept a plain Armadillo matrix.
  EXPECT_DOUBLE_EQ(matrixel::Norm1(static_cast<const arma::mat&>(m)), 6);
  EXPECT_DOUBLE_EQ(matrixel::NormInfinity(static_cast<const arma::mat&>(m)), 7);
}

TEST(Norms, EmptyAndNonFiniteReceivers)
{
  const char* no_elements = "max(): object has no elements";
  EXPECT_THROW_TEXT(Matrix().Norm1(), std::logic_error, no_elements);
  EXPECT_THROW_TEXT(ColumnVector(0).NormInfinity(), std::logic_error, no_elements);
  EXPECT_EQ(Matrix().NormFrobenius(), 0);
  // The 1-norm takes the largest column sum. A 0x3 matrix has three columns that each sum to 0, so
  // the answer is 0, while a 3x0 matrix has no column to choose from and raises. The infinity norm
  // works on rows and behaves the other way round.
  EXPECT_EQ(Matrix(0, 3).Norm1(), 0);
  EXPECT_THROW_TEXT(Matrix(0, 3).NormInfinity(), std::logic_error, no_elements);
  EXPECT_THROW_TEXT(Matrix(3, 0).Norm1(), std::logic_error, no_elements);
  EXPECT_EQ(Matrix(3, 0).NormInfinity(), 0);
  const DiagonalMatrix d;
  EXPECT_THROW_TEXT(d.Norm1(), std::logic_error, "Mat::max(): object has no elements");
  EXPECT_THROW_TEXT(d.NormInfinity(), std::logic_error, "Mat::max(): object has no elements");
  EXPECT_EQ(d.NormFrobenius(), 0);
  const IdentityMatrix id(0);
  EXPECT_THROW_TEXT(id.Norm1(), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(id.NormInfinity(), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(id.NormFrobenius(), std::logic_error, kIndexError);

  const Matrix with_nan = rows({{kNaN, 1}});
  // The column sums are NaN and 1, and the maximum passes over the NaN.
  EXPECT_EQ(with_nan.Norm1(), 1);
  // The single row sums to NaN, so the maximum finds no candidate and stays at minus infinity.
  EXPECT_EQ(with_nan.NormInfinity(), -kInf);
  EXPECT_TRUE(std::isnan(with_nan.NormFrobenius()));
  // The square, 4e308, is beyond the largest double, so the result overflows although the norm
  // itself would fit.
  EXPECT_EQ(rows({{2e154}}).NormFrobenius(), kInf);
  EXPECT_THROW_TEXT((Matrix(2, 3) * Matrix(2, 3)).Norm1(), std::logic_error,
                    "matrix multiplication: incompatible matrix dimensions: 2x3 and 2x3");
}

// ---- determinants ----------------------------------------------------------

TEST(Determinants, HandWorkedValues)
{
  // The full matrix is {{2, 1}, {1, 2}}, with determinant 4 - 1 = 3.
  const SymmetricMatrix s = symmetric(rows({{2, 1}, {1, 2}}));
  const DiagonalMatrix d = diagonal({2, -3, 4});
  const IdentityMatrix id5(5);
  const IdentityMatrix two = identity(5, 2);
  // The lower right block is {{1, 2}, {3, 4}}, with determinant 4 - 6 = -2.
  const Matrix big = rows({{9, 9, 9}, {9, 1, 2}, {9, 3, 4}});
  const struct {
    const char* what;
    // The logarithm is that of the absolute determinant and the sign is held apart, so -2 appears
    // as log 2 with sign -1. The 0x0 case follows the empty product: determinant 1, log 0, sign 1.
    double det, log_value;
    int sign;
    double want_det, want_log;
    int want_sign;
  } cases[] = {
      {"2x2", rows({{1, 2}, {3, 4}}).Determinant(), rows({{1, 2}, {3, 4}}).LogDeterminant().LogValue(),
       rows({{1, 2}, {3, 4}}).LogDeterminant().Sign(), -2, std::log(2.0), -1},
      {"symmetric", s.Determinant(), s.LogDeterminant().LogValue(), s.LogDeterminant().Sign(), 3, std::log(3.0), 1},
      {"diagonal", d.Determinant(), d.LogDeterminant().LogValue(), d.LogDeterminant().Sign(), -24, std::log(24.0),
       -1},
      {"identity", id5.Determinant(), id5.LogDeterminant().LogValue(), id5.LogDeterminant().Sign(), 1, 0, 1},
      {"scaled identity", two.Determinant(), two.LogDeterminant().LogValue(), two.LogDeterminant().Sign(), 32,
       5 * std::log(2.0), 1},
      {"empty", Matrix().Determinant(), Matrix().LogDeterminant().LogValue(), Matrix().LogDeterminant().Sign(), 1, 0,
       1},
      {"1x1 vector", column({-7}).Determinant(), column({-7}).LogDeterminant().LogValue(),
       column({-7}).LogDeterminant().Sign(), -7, std::log(7.0), -1},
      {"view of a block", big.SubMatrix(2, 3, 2, 3).Determinant(),
       big.SubMatrix(2, 3, 2, 3).LogDeterminant().LogValue(), big.SubMatrix(2, 3, 2, 3).LogDeterminant().Sign(), -2,
       std::log(2.0), -1},
      {"product", (s * d.SubMatrix(1, 2, 1, 2)).Determinant(), (s * d.SubMatrix(1, 2, 1, 2)).LogDeterminant().LogValue(),
       (s * d.SubMatrix(1, 2, 1, 2)).LogDeterminant().Sign(), -18, std::log(18.0), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The tolerance scales with the expected value, so a row expecting a determinant of 0 would
    // demand an exact result.
    EXPECT_NEAR(c.det, c.want_det, 1e-12 * std::abs(c.want_det));
    EXPECT_NEAR(c.log_value, c.want_log, 1e-12);
    EXPECT_EQ(c.sign, c.want_sign);
  }
}

TEST(Determinants, SingularAndExtremeScales)
{
  const Matrix singular = rows({{1, 2}, {2, 4}});
  EXPECT_EQ(singular.Determinant(), 0.0);
  EXPECT_EQ(singular.LogDeterminant().LogValue(), -kInf);
  // With the log at minus infinity the value is 0 whatever the sign, so for this matrix the test
  // requires no more than a non-zero sign.
  EXPECT_NE(singular.LogDeterminant().Sign(), 0);
  const Matrix zero = rows({{0}});
  EXPECT_EQ(zero.Determinant(), 0.0);
  EXPECT_EQ(zero.LogDeterminant().LogValue(), -kInf);
  EXPECT_EQ(zero.LogDeterminant().Sign(), 1);

  const IdentityMatrix large = identity(200, 100);
  // 100 to the power 200 is 1e400, too large for a double, while its logarithm is about 921 and
  // stays finite.
  EXPECT_EQ(large.Determinant(), kInf);
  EXPECT_NEAR(large.LogDeterminant().LogValue(), 200 * std::log(100.0), 1e-9);
  EXPECT_EQ(large.LogDeterminant().Sign(), 1);
  const IdentityMatrix small = identity(200, 0.01);
  // 0.01 to the power 200 is 1e-400 and underflows to 0, but the logarithm still carries the
  // magnitude.
  EXPECT_EQ(small.Determinant(), 0.0);
  EXPECT_NEAR(small.LogDeterminant().LogValue(), -200 * std::log(100.0), 1e-9);
}

TEST(Determinants, DeterminantIsTheProductOfTheEigenvalues)
{
  const SymmetricMatrix s = symmetric(rows({{4, 1, 2, 0}, {1, 5, 1, 1}, {2, 1, 6, 1}, {0, 1, 1, -3}}));
  DiagonalMatrix eig;
  Matrix vectors;
  matrixel::EigenValues(s, eig, vectors);
  double product = 1;
  // The cast selects const access, which gives a plain number rather than a proxy.
  for (int i = 1; i <= 4; ++i) product *= static_cast<const DiagonalMatrix&>(eig)(i);
  // The eigenvalues give a second route to the determinant, so no hand-worked value is needed.
  EXPECT_NEAR(s.Determinant(), product, 1e-10 * std::abs(product));
  EXPECT_NEAR(s.LogDeterminant().LogValue(), std::log(std::abs(product)), 1e-12);
  EXPECT_EQ(s.LogDeterminant().Sign(), product < 0 ? -1 : 1);
}

TEST(Determinants, NonSquareReceivers)
{
  const char* det_text = "det(): given matrix must be square sized";
  const char* log_text = "log_det(): given matrix must be square sized";
  // A 0x3 matrix has no elements but is still not square, so it raises, whereas 0x0 gives 1.
  const Matrix shapes[] = {Matrix(0, 3), Matrix(3, 1), Matrix(2, 3)};
  for (const Matrix& m : shapes) {
    EXPECT_THROW_TEXT(m.Determinant(), std::logic_error, det_text);
    EXPECT_THROW_TEXT(m.LogDeterminant(), std::logic_error, log_text);
  }
  EXPECT_THROW_TEXT(column({1, 2, 3}).Determinant(), std::logic_error, det_text);
  // The product's own size error must surface rather than the complaint about a non-square
  // argument.
  EXPECT_THROW_TEXT((Matrix(2, 3) * Matrix(2, 3)).Determinant(), std::logic_error,
                    "matrix multiplication: incompatible matrix dimensions: 2x3 and 2x3");
  // This one is raised while the sum is being built, before Determinant() is reached.
  EXPECT_THROW_TEXT((Matrix(2, 3) + Matrix(3, 2) * 1.0).Determinant(), std::logic_error,
                    "addition: incompatible matrix dimensions: 2x3 and 3x2");
}

TEST(Determinants, LogAndSignValueType)
{
  // The two-argument form takes a logarithm and a sign, so this stands for -8.
  matrixel::MXLogAndSign<double> x(std::log(8.0), -1);
  EXPECT_NEAR(x.Value(), -8, 1e-12);
  // -8 * -0.5 = 4: the negative factor flips the sign as well as halving the magnitude.
  x *= -0.5;
  EXPECT_NEAR(x.Value(), 4, 1e-12);
  x.PowEq(3);
  EXPECT_NEAR(x.Value(), 64, 1e-10);
  x.ChangeSign();
  EXPECT_NEAR(x.Value(), -64, 1e-10);
  // The one-argument form takes the number itself, not its logarithm.
  const matrixel::MXLogAndSign<double> y(-2.5);
  EXPECT_NEAR(y.Value(), -2.5, 1e-12);
  EXPECT_EQ(matrixel::LogDeterminant(static_cast<const arma::mat&>(rows({{1, 2}, {3, 4}}))).Sign(), -1);
}

// ---- zero test -------------------------------------------------------------

TEST(ZeroTest, PerKindAndValue)
{
  IdentityMatrix cleared(3);
  cleared = 0.0;
  SymmetricMatrix one_pair(3);
  one_pair = 0.0;
  // One write sets both (1, 3) and (3, 1). The square of 1e-300 underflows to 0, so a zero test
  // built on a sum of squares would miss this pair.
  one_pair(1, 3) = 1e-300;
  // Infinity minus infinity and NaN minus NaN are both NaN, so a - a is not zero for this matrix.
  const Matrix a = rows({{1, kInf}, {kNaN, 2}});
  const Matrix finite = rows({{1, -2}, {3, 4}});
  // The non-zero values sit in column 3, outside the block under test.
  const Matrix half = rows({{0, 0, 5}, {0, 0, 6}});
  const struct {
    const char* what;
    // Negative zero equals zero and counts as such, while NaN, infinity and the smallest subnormal
    // do not. The empty shapes contain nothing non-zero and so are true. The last row also relies
    // on Matrix(3, 2) starting out filled with zeros.
    bool got, want;
  } cases[] = {
      {"0x0", Matrix().IsZero(), true},
      {"0x3", Matrix(0, 3).IsZero(), true},
      {"3x0", Matrix(3, 0).IsZero(), true},
      {"empty symmetric", SymmetricMatrix().IsZero(), true},
      {"empty diagonal", DiagonalMatrix().IsZero(), true},
      {"negative zeros", rows({{-0.0, -0.0}}).IsZero(), true},
      {"one NaN", rows({{0, kNaN}}).IsZero(), false},
      {"one infinity", rows({{0, kInf}}).IsZero(), false},
      {"one subnormal", rows({{0, 4.9e-324}}).IsZero(), false},
      {"new identity", IdentityMatrix(3).IsZero(), false},
      {"cleared identity", cleared.IsZero(), true},
      {"zero diagonal", DiagonalMatrix(3).IsZero(), true},
      {"diagonal with a value", diagonal({0, 1}).IsZero(), false},
      {"one mirrored pair", one_pair.IsZero(), false},
      {"zero block of a matrix", half.SubMatrix(1, 2, 1, 2).IsZero(), true},
      {"A-A finite", (finite - finite).IsZero(), true},
      {"A-A with kInf and NaN", (a - a).IsZero(), false},
      {"transpose", finite.t().IsZero(), false},
      {"zero times finite", (Matrix(3, 2) * finite.SubMatrix(1, 2, 1, 2).t()).IsZero(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // An identity of size 0 has no value to test, so it raises where the other empty kinds answer
  // true.
  EXPECT_THROW_TEXT(IdentityMatrix(0).IsZero(), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT((Matrix(2, 3) * Matrix(2, 3)).IsZero(), std::logic_error,
                    "matrix multiplication: incompatible matrix dimensions: 2x3 and 2x3");
}
