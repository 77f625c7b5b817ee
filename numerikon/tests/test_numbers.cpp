/*
 * Table-driven checks feed fixed inputs to the small scalar helpers and compare each result with a
 * value worked out by hand. The first four tests walk arrays of cases and stream the input into
 * the failure message, so a broken row can be found. The last test builds small matrices and
 * vectors and checks their shape as well as their contents.
 */
#include "numerikon/construct.h"
#include "numerikon/scalar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace NUMERIKON;

TEST(NumberText, Num2strPadsBetweenSignAndDigits)
{
  // The width counts the sign, so -7 at width 4 gives "-007". It is a minimum: 12345 at width 3 is
  // not cut, and zero or negative widths add nothing.
  struct Case {
    int value, width;
    const char* text;
  } cases[] = {{7, 3, "007"}, {-7, 4, "-007"}, {0, 3, "000"}, {12345, 3, "12345"}, {-5, -1, "-5"}, {42, 0, "42"}};
  for (const auto& c : cases) EXPECT_EQ(num2str(c.value, c.width), c.text) << c.value << " " << c.width;
  EXPECT_EQ(num2str(static_cast<short>(-32768)), "-32768");
  EXPECT_EQ(num2str(3), "3");
  EXPECT_EQ(size(Matrix(3, 4)), "3*4");
  EXPECT_EQ(size(Matrix()), "0*0");
}

TEST(NumberText, Rounding)
{
  // Halves separate the two rules: -2.5 goes to -3 away from zero, but to -2 upwards. Since -0
  // equals 0 in EXPECT_EQ, the sign of a zero result is not tested.
  struct Case {
    double x;
    int away;
    double up;
  } cases[] = {{2.5, 3, 3}, {-2.5, -3, -2}, {0.49, 0, 0}, {-0.5, -1, -0}, {0.5, 1, 1}, {0.0, 0, 0}, {-1.7, -2, -2}};
  for (const auto& c : cases) {
    EXPECT_EQ(NUMERIKON::round(c.x), c.away) << c.x;
    EXPECT_EQ(NUMERIKON::round(static_cast<float>(c.x)), c.away) << c.x;
    EXPECT_EQ(rounddouble(c.x), c.up) << c.x;
  }
  EXPECT_EQ(NUMERIKON::round(-7), -7);
  // the float form computes in double: the float just below 0.5 stays 0
  EXPECT_EQ(NUMERIKON::round(0.49999997f), 0);
  // Values beyond int saturate.
  EXPECT_EQ(NUMERIKON::round(1e12), INT_MAX);
  EXPECT_EQ(NUMERIKON::round(std::nan("")), 0);
}

TEST(NumberText, PeriodicClamp)
{
  // The range is inclusive, so 0 to 4 has period 5 and -13 becomes -13 + 15 = 2. Bounds may come
  // reversed. The INT_MAX rows have a period of 2^31, which does not fit in an int.
  struct Case {
    int x, x1, x2, want;
  } cases[] = {{-1, 0, 4, 4}, {4, 0, 4, 4}, {9, 0, 4, 4}, {5, 0, 4, 0}, {-13, 0, 4, 2}, {1, 2, 4, 4},
               {5, 2, 4, 2},  {-1, 4, 0, 4}, {-13, 4, 0, 2}, {17, 3, 3, 3}, {INT_MIN, 0, INT_MAX, 0}, {-1, 0, INT_MAX, INT_MAX}};
  for (const auto& c : cases) EXPECT_EQ(periodicclamp(c.x, c.x1, c.x2), c.want) << c.x << " " << c.x1 << " " << c.x2;
}

TEST(NumberText, NextPow2)
{
  // Results stop at 2097152, even for an input one larger; zero and negative inputs give 0.
  struct Case {
    int n, want;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 8}, {8, 8}, {1000, 1024}, {1025, 2048}, {2097152, 2097152},
               {2097153, 2097152}, {-3, 0}};
  for (const auto& c : cases) EXPECT_EQ(nextpow2(c.n), c.want) << c.n;
}

TEST(NumberText, SmallVectorsAndConstructors)
{
  EXPECT_DOUBLE_EQ(norm2sq(1.0, 2.0, 2.0), 9.0);
  EXPECT_FLOAT_EQ(norm2sq(1.0f, 2.0f, 2.0f), 9.0f);
  ColumnVector v(3);
  v << 2 << 3 << 6;
  EXPECT_DOUBLE_EQ(norm2(v), 7.0);
  EXPECT_TRUE(strict_less_than({1.0, 9}, {2.0, 1}));
  // The second member does not break a tie.
  EXPECT_FALSE(strict_less_than({2.0, 1}, {2.0, 9}));

  const Matrix s = seq(4);
  ASSERT_EQ(s.Nrows(), 4);
  ASSERT_EQ(s.Ncols(), 1);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(s(i, 1), i);
  EXPECT_EQ(seq(0).Nrows(), 0);

  const Matrix o = ones(2);
  EXPECT_EQ(o.Nrows(), 2);
  EXPECT_EQ(o.Ncols(), 2);
  EXPECT_EQ(o.Sum(), 4.0);
  const Matrix z = zeros(3, 1);
  EXPECT_EQ(z.Nrows(), 3);
  EXPECT_EQ(z.Ncols(), 1);
  EXPECT_EQ(z.SumSquare(), 0.0);
  EXPECT_EQ(zeros(2, 0).Nrows(), 2);
  EXPECT_EQ(zeros(2, 0).Ncols(), 0);

  ColumnVector w(2);
  w << 0.1 << -3.0;
  const std::vector<float> f = ColumnVector2vector(w);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], 0.1f);
  EXPECT_EQ(f[1], -3.0f);
}
