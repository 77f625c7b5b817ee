// Element access: 1-based indices, single running index, per-kind rules, the proxy.
#include <sstream>

#include "mx_test_util.h"

using namespace mxtest;

// Exercises reading and writing of single elements on the dense, symmetric, diagonal and identity
// kinds, by one running index and by row and column. Const access yields plain values, while
// non-const access yields a proxy that reads, writes or refuses when it is used. Several tests
// therefore keep a const reference to the matrix they modify, so that a write through one path is
// checked through the other. Positions outside the matrix are expected to raise std::logic_error
// with kIndexError, and forbidden diagonal writes raise MXException.
TEST(ElementAccess, DenseSingleIndexCountsRowByRow)
{
  // Values equal to their row-major position.
  Matrix m = rows({{1, 2, 3}, {4, 5, 6}});
  const Matrix& cm = m;
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(cm(i), i) << i;
    EXPECT_EQ(double(m(i)), i) << i;
    // element() counts from 0, so i - 1 names the same position: for i = 4 both forms reach row 2,
    // column 1.
    EXPECT_EQ(cm.element(i - 1), i) << i;
  }
  EXPECT_EQ(cm(2, 1), 4.0);
  EXPECT_EQ(cm.element(1, 0), 4.0);
  m(4) = 40;
  EXPECT_EQ(cm(2, 1), 40.0);
}

TEST(ElementAccess, OutOfRangeIndicesRaiseAndWriteNothing)
{
  Matrix m = rows({{1, 2, 3}, {4, 5, 6}});
  const Matrix& cm = m;
  // The smallest int is built by subtraction because 2147483648 on its own does not fit an int
  // literal.
  const int bad_single[] = {0, -1, 7, -2147483647 - 1, 2147483647};
  for (int i : bad_single) {
    EXPECT_THROW_TEXT(cm(i), std::logic_error, kIndexError);
    EXPECT_THROW_TEXT(m(i) = 9, std::logic_error, kIndexError);
  }
  // Row and column need separate checks: {3, 1} would be offset 2 in column-major storage, which
  // is inside the six elements.
  const int bad_pairs[][2] = {{0, 1}, {1, 0}, {3, 1}, {1, 4}, {-1, -1}};
  for (const auto& p : bad_pairs) {
    EXPECT_THROW_TEXT(cm(p[0], p[1]), std::logic_error, kIndexError);
    EXPECT_THROW_TEXT(m(p[0], p[1]) = 9, std::logic_error, kIndexError);
  }
  // 1 + 2 + ... + 6 = 21, so none of the refused writes of 9 landed.
  EXPECT_EQ(m.Sum(), 21.0);

  ColumnVector v(4);
  v = 1.0;
  EXPECT_EQ(double(v(4)), 1.0);
  EXPECT_THROW_TEXT(v(5) = 2, std::logic_error, kIndexError);
  ColumnVector empty;
  EXPECT_THROW_TEXT(double(empty(1)), std::logic_error, kIndexError);
  // The element count is 3 * 0 = 0, so index 1 is already out of range.
  Matrix no_columns(3, 0);
  EXPECT_THROW_TEXT(double(no_columns(1)), std::logic_error, kIndexError);
}

TEST(ElementAccess, DenseProxyCompoundOperations)
{
  Matrix m(1, 2);
  m = 1.0;
  m(1, 1) += 2;
  m(1, 2) -= 0.5;
  m(1, 1) *= 4;
  m(1, 2) /= 2;
  // (1 + 2) * 4 = 12 and (1 - 0.5) / 2 = 0.25.
  EXPECT_EQ(storage(m), (std::vector<double>{12, 0.25}));
  ++m(1, 1);
  m(1, 2)--;
  EXPECT_EQ(storage(m), (std::vector<double>{13, -0.75}));
  // Copy between two elements of dense matrices.
  Matrix n(1, 1);
  // Both sides are proxies, so the value has to be copied rather than the left side rebound to m.
  n(1, 1) = m(1, 2);
  EXPECT_EQ(n(1, 1), -0.75);
}

TEST(ElementAccess, SymmetricWritesBothMirrors)
{
  SymmetricMatrix s(3);
  s = 0.0;
  s(1, 3) = 5;
  EXPECT_EQ(s(3, 1), 5.0);
  s(2, 3) += 1;
  EXPECT_EQ(s(2, 3), 1.0);
  EXPECT_EQ(s(3, 2), 1.0);
  s(5) += 1;  // (3, 2) by the single index
  EXPECT_EQ(s(2, 3), 2.0);
  EXPECT_EQ(s(3, 2), 2.0);
  s(4) = 7;  // (3, 1)
  EXPECT_EQ(s(1, 3), 7.0);
  EXPECT_EQ(s(3, 1), 7.0);
}

TEST(ElementAccess, SymmetricSingleIndexWalksTheLowerTriangle)
{
  SymmetricMatrix s(3);
  // For row r >= column c the running index is r(r - 1)/2 + c, so 4 is (3, 1).
  for (int i = 1; i <= 6; ++i) s(i) = i;
  const arma::mat want = {{1, 2, 4}, {2, 3, 5}, {4, 5, 6}};
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(s), want, "absdiff", 0));
  const SymmetricMatrix& cs = s;
  const int pos[][3] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 3, 1}, {5, 3, 2}, {6, 3, 3}};
  for (const auto& p : pos) EXPECT_EQ(cs(p[0]), cs(p[1], p[2])) << p[0];
  EXPECT_THROW_TEXT(cs(7), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(cs(0), std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(s(-5) = 1, std::logic_error, kIndexError);

  // The row of each running position of a large triangle is exact.
  SymmetricMatrix big(300);
  const SymmetricMatrix& cbig = big;
  for (int r = 0; r < 300; ++r) {
    // Zero-based row r follows r(r + 1)/2 earlier positions; r = 2 gives 4, which is (3, 1). At r
    // = 0 both writes hit the same element, so the first must be read back before the second.
    const int first = r * (r + 1) / 2 + 1;
    big(first) = -1;
    EXPECT_EQ(cbig(r + 1, 1), -1.0) << r;
    big(first + r) = -2;
    EXPECT_EQ(cbig(r + 1, r + 1), -2.0) << r;
  }
}

TEST(ElementAccess, DiagonalReadsZeroOffTheDiagonalInsideTheMatrix)
{
  DiagonalMatrix d;
  d = column({1, 2, 3});
  const DiagonalMatrix& cd = d;
  EXPECT_EQ(cd(1, 2), 0.0);
  EXPECT_EQ(cd(2, 2), 2.0);
  EXPECT_EQ(cd(2), cd(2, 2));
  // Non-const reads give the same values.
  EXPECT_EQ(double(d(1, 2)), 0.0);
  EXPECT_EQ(double(d(3)), 3.0);
  // Indices outside the matrix are the index error, off the diagonal too.
  const int outside[][2] = {{4, 4}, {4, 5}, {1, 4}, {0, 1}, {-1, 2}};
  // Four of these pairs are off the diagonal, so returning 0 before the range check would hide
  // them.
  for (const auto& p : outside) {
    EXPECT_THROW_TEXT(cd(p[0], p[1]), std::logic_error, kIndexError);
    EXPECT_THROW_TEXT(double(d(p[0], p[1])), std::logic_error, kIndexError);
  }
  EXPECT_THROW_TEXT(cd(4), std::logic_error, kIndexError);
}

TEST(ElementAccess, DiagonalRefusesWritesOffTheDiagonal)
{
  const char* refused = "Attempt to obtain a reference to a non-diagonal element in an MXDiagonalMatrix";
  DiagonalMatrix d(3);
  EXPECT_THROW_TEXT(d(1, 2) = 1, matrixel::MXException, refused);
  EXPECT_THROW_TEXT(d(1, 2) += 1, matrixel::MXException, refused);
  EXPECT_THROW_TEXT(&d(2, 1), matrixel::MXException, refused);
  EXPECT_TRUE(d.IsZero());
  EXPECT_EQ(d.Sum(), 0.0);
  // Scans the underlying square matrix as well, where a leaked off-diagonal write would sit.
  EXPECT_EQ(static_cast<const arma::mat&>(d).max(), 0.0);

  d(2, 2) = 3;
  d(3) = 4;
  d(1) = d(3);
  EXPECT_EQ(storage(static_cast<const arma::mat&>(d).diag()), (std::vector<double>{4, 3, 4}));

  // Element to element between diagonal matrices.
  DiagonalMatrix d2(3);
  d2(1, 1) = 5;
  // The restriction applies to the target: an off-diagonal source simply reads as 0, so d(1, 1)
  // goes from 4 to 0.
  d(1, 1) = d2(1, 2);
  EXPECT_EQ(d(1, 1), 0.0);
  EXPECT_THROW_TEXT(d(1, 2) = d2(1, 1), matrixel::MXException, refused);

  // An off-diagonal element copied into a dense matrix is 0.
  Matrix a(1, 1);
  a = 9.0;
  a(1, 1) = d(1, 2);
  EXPECT_EQ(a(1, 1), 0.0);
}

TEST(ElementAccess, IdentityReadsItsValueOnTheDiagonal)
{
  IdentityMatrix id(3);
  id = 2.5;
  const IdentityMatrix& cid = id;
  EXPECT_EQ(cid(2, 2), 2.5);
  EXPECT_EQ(cid(1, 3), 0.0);
  EXPECT_EQ(cid(1), 2.5);
  EXPECT_THROW_TEXT(cid(4, 1), std::logic_error, kIndexError);
  IdentityMatrix empty(0);
  EXPECT_THROW_TEXT(static_cast<const IdentityMatrix&>(empty)(1), std::logic_error, kIndexError);
}

TEST(ElementAccess, StreamInputStoresIntoElements)
{
  Matrix m(1, 2);
  std::istringstream in("1.5 2");
  in >> m(1, 1) >> m(1, 2);
  EXPECT_EQ(storage(m), (std::vector<double>{1.5, 2}));
  std::istringstream more("3");
  // m has one row, so row 2 is refused and no value is stored.
  EXPECT_THROW_TEXT(more >> m(2, 1), std::logic_error, kIndexError);
}
