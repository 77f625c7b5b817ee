/*
 * Supplies an exact-message exception check plus small builders and comparers that let tests state
 * matrices as literals. The builders write through the Armadillo base with 0-based at(), so they
 * do not depend on the library's own element proxy.
 */
#ifndef MATRIXEL_TESTS_MX_TEST_UTIL_H
#define MATRIXEL_TESTS_MX_TEST_UTIL_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "matrixel/matrixel.h"

// Expects statement to throw exception_type whose what() is exactly message.
#define EXPECT_THROW_TEXT(statement, exception_type, message)                   \
  do {                                                                         \
    bool thrown_ = false;                                                      \
    try {                                                                      \
      statement;                                                               \
    } catch (const exception_type& e_) {                                       \
      thrown_ = true;                                                          \
      EXPECT_EQ(std::string(e_.what()), std::string(message));                 \
    }                                                                          \
    EXPECT_TRUE(thrown_) << "expected " #exception_type ": " << (message);     \
  } while (0)

namespace mxtest {

// Compared for equality by EXPECT_THROW_TEXT, so the wording must match in full.
inline constexpr const char* kIndexError = "Mat::operator(): index out of bounds";
inline constexpr const char* kSubmatError = "Mat::submat(): indices out of bounds or incorrectly used";

// A dense matrix from rows of values.
inline Matrix rows(std::initializer_list<std::initializer_list<double>> values)
{
  const int r = static_cast<int>(values.size());
  // The first row sets the width and at() has no bounds check, so no later row may be longer.
  const int c = r == 0 ? 0 : static_cast<int>(values.begin()->size());
  Matrix m(r, c);
  int i = 1;
  for (const auto& row : values) {
    int j = 1;
    for (double v : row) static_cast<arma::mat&>(m).at(i - 1, j++ - 1) = v;
    ++i;
  }
  return m;
}

inline ColumnVector column(std::initializer_list<double> values)
{
  ColumnVector v(static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) static_cast<arma::mat&>(v).at(i++, 0) = x;
  return v;
}

// Elements in storage (column-major) order.
inline std::vector<double> storage(const arma::mat& m)
{
  // rows({{1, 2}, {3, 4}}) comes out as 1, 3, 2, 4.
  return std::vector<double>(m.begin(), m.end());
}

inline void expect_near(const arma::mat& a, const arma::mat& b, double tol = 1e-10)
{
  // Stops here on a shape mismatch, because a - b would throw; the calling test still goes on
  // after the helper returns.
  ASSERT_EQ(a.n_rows, b.n_rows);
  ASSERT_EQ(a.n_cols, b.n_cols);
  EXPECT_LE(arma::abs(a - b).max(), tol);
}

}  // namespace mxtest

#endif
