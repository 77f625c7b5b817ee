/*
 * Checks the functions that rearrange, extend, search and sort matrices against results written
 * out by hand. Matrix results mostly go through expect_matrix, which compares sizes first and then
 * every element exactly. Error handling comes in two kinds, and the tests keep them apart: some
 * bad input throws, while a misfit reshape or an unknown sort mode only writes to standard error
 * and still returns a matrix or index list. Indices count from 1 throughout.
 */
#include "numerikon/structural.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {
// The ASSERT lines leave only this helper when sizes differ, which keeps the loop inside both
// matrices; the calling test goes on. Exact comparison means a NaN never matches, not even another
// NaN.
void expect_matrix(const Matrix& got, const Matrix& want)
{
  ASSERT_EQ(got.Nrows(), want.Nrows());
  ASSERT_EQ(got.Ncols(), want.Ncols());
  for (int r = 1; r <= want.Nrows(); ++r)
    for (int c = 1; c <= want.Ncols(); ++c) EXPECT_EQ(got(r, c), want(r, c)) << r << "," << c;
}
}  // namespace

TEST(Structural, FlipsAndReshape)
{
  const Matrix m = rows(2, 3, {1, 3, 5, 2, 4, 6});
  expect_matrix(flipud(m), rows(2, 3, {2, 4, 6, 1, 3, 5}));
  expect_matrix(fliplr(m), rows(2, 3, {5, 3, 1, 6, 4, 2}));
  expect_matrix(flipud(rows(1, 1, {7})), rows(1, 1, {7}));
  expect_matrix(fliplr(Matrix()), Matrix());

  // Elements are read and written column by column: m gives 1, 2, 3, 4, 5, 6, which then fills the
  // first new column with 1, 2, 3.
  expect_matrix(reshape(m, 3, 2), rows(3, 2, {1, 4, 2, 5, 3, 6}));
  testing::internal::CaptureStderr();
  // Eight places cannot take six elements, so the input comes back unchanged with a warning.
  const Matrix same = reshape(m, 4, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: cannot reshape 2x3 matrix into 4x2\n Returning original matrix instead\n");
  expect_matrix(same, m);
  Matrix out;
  reshape(out, m, 6, 1);
  expect_matrix(out, rows(6, 1, {1, 2, 3, 4, 5, 6}));
}

TEST(Structural, Diagonals)
{
  const Matrix col = rows(2, 1, {1, 2});
  const Matrix d = diag(col);
  expect_matrix(d, rows(2, 2, {1, 0, 0, 2}));
  expect_matrix(diag(d), col);
  // Only a single column is expanded to a square matrix. A row vector counts as an ordinary
  // matrix, whose diagonal is its first element.
  expect_matrix(diag(rows(1, 3, {4, 5, 6})), rows(1, 1, {4}));
  const Matrix empty_diag = diag(Matrix());
  EXPECT_EQ(empty_diag.Nrows(), 0);
  EXPECT_EQ(empty_diag.Ncols(), 1);

  Matrix m = rows(2, 3, {9, 9, 9, 9, 9, 9});
  const float f[2] = {0.5f, 2.0f};
  // Writes the diagonal into the existing 2x3 shape and clears the other elements; the shorter
  // side, 2, sets how many values are used.
  EXPECT_EQ(diag(m, f), 0);
  expect_matrix(m, rows(2, 3, {0.5, 0, 0, 0, 2, 0}));
  Matrix narrow(3, 2);
  const float g[3] = {1, 2, 3};
  // More rows than columns is refused, although a wide matrix is accepted.
  EXPECT_THROW(diag(narrow, g), std::out_of_range);

  ColumnVector v(3);
  v << 1 << -2 << 3;
  Matrix dense;
  EXPECT_EQ(diag(dense, v), 0);
  expect_matrix(dense, rows(3, 3, {1, 0, 0, 0, -2, 0, 0, 0, 3}));
  DiagonalMatrix dm;
  EXPECT_EQ(diag(dm, v), 0);
  EXPECT_EQ(dm.Nrows(), 3);
  EXPECT_EQ(dm(2, 2), -2.0);
  EXPECT_EQ(dm(1, 2), 0.0);
}

TEST(Structural, ExtremaKeepTheFirstFound)
{
  ColumnVector idx;
  // A one-row matrix is searched along the row, others column by column. Of the two 7s the index
  // names the first.
  expect_matrix(max(rows(1, 3, {3, 7, 7}), idx), rows(1, 1, {7}));
  ASSERT_EQ(idx.Nrows(), 1);
  EXPECT_EQ(idx(1), 2);

  const Matrix m = rows(3, 2, {1, 9, 5, 2, 5, 9});
  expect_matrix(max(m, idx), rows(1, 2, {5, 9}));
  ASSERT_EQ(idx.Nrows(), 2);
  EXPECT_EQ(idx(1), 2);
  EXPECT_EQ(idx(2), 1);
  expect_matrix(min(m), rows(1, 2, {1, 2}));
  expect_matrix(min(rows(1, 3, {3, -1, 7})), rows(1, 1, {-1}));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(max(rows(1, 3, {1, nan, 0}))(1, 1), 1.0);  // NaN never replaces a value
  // Comparisons with NaN are false, so a NaN in first place is not replaced by 4 either.
  EXPECT_TRUE(std::isnan(max(rows(1, 2, {nan, 4}))(1, 1)));
  EXPECT_THROW(max(Matrix()), std::out_of_range);
  // Without columns there is nothing to search and the result is empty, whereas the matrix without
  // rows and columns above throws.
  EXPECT_EQ(max(Matrix(2, 0)).Ncols(), 0);
}

TEST(Structural, GrowingAndTiling)
{
  Matrix m;
  // An empty matrix takes its width from the argument; later calls must match the existing width
  // or they throw and leave the matrix as it was.
  addrow(m, 3);
  expect_matrix(m, Matrix(1, 3));
  Matrix two = rows(2, 3, {1, 2, 3, 4, 5, 6});
  addrow(two, 3);
  expect_matrix(two, rows(3, 3, {1, 2, 3, 4, 5, 6, 0, 0, 0}));
  EXPECT_THROW(addrow(two, 2), std::logic_error);
  EXPECT_EQ(two.Nrows(), 3);

  expect_matrix(repmat(rows(1, 2, {1, 2}), 2, 3), rows(2, 6, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));
  // Counts of zero act like 1 here and return the input, not an empty matrix.
  expect_matrix(repmat(rows(1, 2, {1, 2}), 0, 0), rows(1, 2, {1, 2}));

  expect_matrix(dist2(rows(3, 1, {0, 0, 0}), rows(3, 1, {1, 2, 2})), rows(1, 1, {3}));
  // Points are columns: (0,0) and (3,4) against (0,0), (3,4) and (1,1). The last entry is sqrt(4 +
  // 9).
  const Matrix d = dist2(rows(2, 2, {0, 3, 0, 4}), rows(2, 3, {0, 3, 1, 0, 4, 1}));
  expect_matrix(d, rows(2, 3, {0, 5, std::sqrt(2.0), 5, 0, std::sqrt(13.0)}));
  EXPECT_THROW(dist2(Matrix(2, 1), Matrix(3, 1)), std::logic_error);
}

TEST(Structural, SortIndices)
{
  const Matrix m = rows(3, 2, {30, 1, 10, 2, 20, 3});
  // Column 1 holds 30, 10, 20. In old2new, entry 1 is the place row 1 moves to, 3; in new2old,
  // entry 1 is the row that comes first, 2.
  EXPECT_EQ(get_sortindex(m, "old2new", 1), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(get_sortindex(m, "new2old", 1), (std::vector<int>{2, 3, 1}));
  const Matrix sorted = rows(3, 2, {10, 2, 20, 3, 30, 1});
  for (const char* mode : {"old2new", "new2old"}) expect_matrix(apply_sortindex(m, get_sortindex(m, mode, 1), mode), sorted);

  testing::internal::CaptureStderr();
  // The message is written once per index, three times here and twice for the two-element list
  // below.
  EXPECT_EQ(get_sortindex(m, "sideways", 1), (std::vector<int>{0, 0, 0}));
  expect_matrix(apply_sortindex(m, {1, 2}, "sideways"), Matrix(3, 2));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(3, ' ').replace(0, 3, "") +
                                                       "ERROR:: unknown mode in get_sortidx = sideways\n"
                                                       "ERROR:: unknown mode in get_sortidx = sideways\n"
                                                       "ERROR:: unknown mode in get_sortidx = sideways\n"
                                                       "ERROR:: unknown mode in apply_sortidx = sideways\n"
                                                       "ERROR:: unknown mode in apply_sortidx = sideways\n");
  EXPECT_THROW(get_sortindex(m, "old2new", 3), std::out_of_range);
  EXPECT_THROW(apply_sortindex(m, {1, 4, 2}, "new2old"), std::runtime_error);
  EXPECT_THROW(apply_sortindex(m, {0, 1, 2}, "old2new"), std::runtime_error);
  EXPECT_THROW(apply_sortindex(m, {1, 2, 3, 1}, "old2new"), std::runtime_error);
}

TEST(Structural, SortIndexWithNaNStaysAPermutation)
{
  // NaN breaks the strict ordering that std::sort requires of a plain less-than, which could yield
  // repeated or wild indices. Every third row is NaN to provoke that.
  std::mt19937 gen(8);
  std::uniform_real_distribution<double> u(0, 1);
  Matrix m(200, 1);
  for (int r = 1; r <= 200; ++r) m(r, 1) = r % 3 ? u(gen) : std::numeric_limits<double>::quiet_NaN();
  std::vector<int> idx = get_sortindex(m, "new2old", 1);
  std::vector<int> seen(201, 0);
  for (int k : idx) {
    // These must be ASSERTs, since k is used as a subscript of seen next.
    ASSERT_GE(k, 1);
    ASSERT_LE(k, 200);
    ++seen[k];
  }
  for (int k = 1; k <= 200; ++k) EXPECT_EQ(seen[k], 1);
  const Matrix s = apply_sortindex(m, idx, "new2old");
  // Order is checked only up to the first NaN.
  for (int r = 2; r <= 200 && !std::isnan(s(r, 1)); ++r) EXPECT_LE(s(r - 1, 1), s(r, 1));
}
