/*
 * Checks the element-by-element matrix functions on small one-row matrices whose results can be
 * worked out by hand. Functions that come in two forms run through both: the copying form must
 * leave its argument alone, and the in-place form must give the same numbers. The cases lean on
 * zero, negative, infinite and NaN entries, where the matrix functions differ from the plain
 * scalar ones. Operands of unequal size end the process for quotient and product, while
 * comparisons reduce to the block both operands share.
 */
#include "numerikon/elementwise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace NUMERIKON;

namespace {
Matrix row(std::initializer_list<double> v)
{
  // Matrix indices start at 1, so the column counter does too.
  Matrix m(1, static_cast<int>(v.size()));
  int c = 1;
  for (double x : v) m(1, c++) = x;
  return m;
}
const double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(ElementWise, FunctionsAndTheirInPlaceForms)
{
  const Matrix m = row({-4, 0, 1, 2.25});
  // The declared pointer types pick the Matrix overloads of abs, sqrt and the rest; the
  // unqualified names alone would be ambiguous with the scalar functions.
  struct Case {
    const char* name;
    Matrix (*copying)(const Matrix&);
    void (*in_place)(Matrix&);
    double (*rule)(double);
  } cases[] = {
      {"abs", abs, abs_econ, [](double x) { return std::fabs(x); }},
      {"sqrt", sqrt, sqrt_econ, [](double x) { return std::sqrt(std::fabs(x)); }},
      {"log", log, log_econ, [](double x) { return std::log(std::fabs(x)); }},
      {"exp", exp, exp_econ, [](double x) { return std::exp(x); }},
      {"tanh", tanh, tanh_econ, [](double x) { return std::tanh(x); }},
  };
  for (const auto& c : cases) {
    const Matrix copy = c.copying(m);
    Matrix in_place(m);
    c.in_place(in_place);
    for (int j = 1; j <= 4; ++j) {
      EXPECT_DOUBLE_EQ(copy(1, j), c.rule(m(1, j))) << c.name << " " << j;
      // This comparison accepts equal infinities, which the log of the zero entry needs.
      EXPECT_DOUBLE_EQ(in_place(1, j), copy(1, j)) << c.name << " " << j;
    }
  }
  EXPECT_EQ(m(1, 1), -4);  // the copying forms leave their argument alone
  // The root is taken of the magnitude: -4 gives sqrt(4) = 2, not NaN.
  EXPECT_EQ(sqrt(m)(1, 1), 2.0);
  EXPECT_EQ(log(row({-1}))(1, 1), 0.0);
  EXPECT_EQ(log(m)(1, 2), -inf);
}

TEST(ElementWise, Power)
{
  const Matrix m = row({-4, 3, 0.5});
  const Matrix root = pow(m, 0.5);
  // Unlike sqrt, pow keeps the sign of its base, so a negative base with a fractional exponent is
  // NaN.
  EXPECT_TRUE(std::isnan(root(1, 1)));
  EXPECT_DOUBLE_EQ(root(1, 2), std::sqrt(3.0));
  const Matrix sq = pow(m, 2);
  EXPECT_EQ(sq(1, 1), 16.0);
  EXPECT_EQ(sq(1, 3), 0.25);
  Matrix cube(m);
  pow_econ(cube, 3);
  EXPECT_DOUBLE_EQ(cube(1, 1), -64.0);
}

TEST(ElementWise, GuardedQuotientAndProduct)
{
  // A zero divisor yields 0 instead of infinity, but a NaN divisor is not treated as zero and
  // passes through.
  const Matrix q = SD(row({1, 2, 3}), row({0, 4, qnan}));
  EXPECT_EQ(q(1, 1), 0.0);
  EXPECT_EQ(q(1, 2), 0.5);
  EXPECT_TRUE(std::isnan(q(1, 3)));
  Matrix a = row({1, 2, 3});
  SD_econ(a, row({2, 0, -3}));
  EXPECT_EQ(a(1, 1), 0.5);
  EXPECT_EQ(a(1, 2), 0.0);
  EXPECT_EQ(a(1, 3), -1.0);
  // The product works on the quotients left in a, {0.5, 0, -1}, so the results are 0.5 * 4 = 2 and
  // -1 * 6 = -6.
  SP_econ(a, row({4, 5, 6}));
  EXPECT_EQ(a(1, 1), 2.0);
  EXPECT_EQ(a(1, 3), -6.0);
}

TEST(ElementWiseDeathTest, SizeMismatchEndsTheProgram)
{
  // The product reports its mismatch with this same text, SD prefix included.
  const char* msg = "NUMERIKON::SD - matrices are of different dimensions";
  // The statement runs in a child process, so the exit does not stop the test run. Both operands
  // hold six elements, so comparing element counts alone would miss the mismatch.
  EXPECT_EXIT(
      {
        Matrix a(2, 3);
        SP_econ(a, Matrix(3, 2));
      },
      testing::ExitedWithCode(255), msg);
  EXPECT_EXIT(SD(Matrix(2, 2), Matrix(2, 3)), testing::ExitedWithCode(255), msg);
  EXPECT_EXIT(
      {
        Matrix a(1, 2);
        SD_econ(a, Matrix(2, 2));
      },
      testing::ExitedWithCode(255), msg);
}

TEST(ElementWise, ModuloReduction)
{
  // Results lie in [0, n), also for negative input: -10 mod 360 is 350. For -1e-20 mod 1, adding
  // the modulus rounds to exactly 1, which is outside the range, so 0 is wanted.
  struct Case {
    double x, n, want;
  } cases[] = {
      {2.25, 1, 0.25}, {-0.75, 1, 0.25}, {370, 360, 10}, {-10, 360, 350}, {0.5, 1, 0.5}, {1e6 + 0.5, 1, 0.5},
      // no value of (0, n) can be reached: exact multiples become 0
      {720, 360, 0}, {0, 360, 0}, {-1e-20, 1, 0},
      // nothing sensible to reduce: unchanged
      {inf, 1, inf}, {-inf, 1, -inf}, {5, 0, 5}, {5, -2, 5}, {5, inf, 5},
  };
  for (const auto& c : cases) {
    Matrix m = row({c.x});
    element_mod_n(m, c.n);
    EXPECT_DOUBLE_EQ(m(1, 1), c.want) << c.x << " mod " << c.n;
  }
  Matrix m = row({qnan, 7});
  // A NaN modulus leaves the 7 as it is; the following call with 3 reduces it to 1, and the NaN
  // entry survives both.
  element_mod_n(m, qnan);
  EXPECT_TRUE(std::isnan(m(1, 1)));
  EXPECT_EQ(m(1, 2), 7);
  element_mod_n(m, 3);
  EXPECT_TRUE(std::isnan(m(1, 1)));
  EXPECT_EQ(m(1, 2), 1);
}

TEST(ElementWise, Comparisons)
{
  Matrix a(2, 3), b(3, 2);
  // Values are streamed in row by row, so a is (1 2 3; 4 5 6) and b is (1 3; 2 5; 9 9).
  a << 1 << 2 << 3 << 4 << 5 << 6;
  b << 1 << 3 << 2 << 5 << 9 << 9;
  // common block: a (1 2; 4 5) against b (1 3; 2 5)
  struct Case {
    const char* name;
    Matrix (*cmp)(const Matrix&, const Matrix&);
    // Expected values in the order (1,1), (1,2), (2,1), (2,2).
    double want[4];
  } cases[] = {
      {"gt", gt, {0, 0, 1, 0}},   {"lt", lt, {0, 1, 0, 0}}, {"geqt", geqt, {1, 0, 1, 1}},
      {"leqt", leqt, {1, 1, 0, 1}}, {"eq", eq, {1, 0, 0, 1}}, {"neq", neq, {0, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    const Matrix r = c.cmp(a, b);
    // The size is asserted before the elements are read, as a result of another shape would make
    // the indexing below meaningless.
    ASSERT_EQ(r.Nrows(), 2) << c.name;
    ASSERT_EQ(r.Ncols(), 2) << c.name;
    EXPECT_EQ(r(1, 1), c.want[0]) << c.name;
    EXPECT_EQ(r(1, 2), c.want[1]) << c.name;
    EXPECT_EQ(r(2, 1), c.want[2]) << c.name;
    EXPECT_EQ(r(2, 2), c.want[3]) << c.name;
  }
  const Matrix n1 = row({qnan}), n2 = row({qnan});
  // NaN equals nothing, itself included, so only neq is true.
  EXPECT_EQ(eq(n1, n2)(1, 1), 0.0);
  EXPECT_EQ(neq(n1, n2)(1, 1), 1.0);
  EXPECT_EQ(geqt(n1, n2)(1, 1), 0.0);
  const Matrix g = geqt(row({0.1, 0.2, 0.1000000015}), 0.1f);
  EXPECT_EQ(g(1, 1), 0.0);  // against the float nearest 0.1, which is above it
  EXPECT_EQ(g(1, 2), 1.0);
  EXPECT_EQ(g(1, 3), 1.0);
}
