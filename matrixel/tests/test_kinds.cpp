// Matrix kinds: construction, assignment rules, conversions, stored-value counts.
#include "mx_test_util.h"

using namespace mxtest;

namespace {

// Pins down how the matrix kinds differ: their size after construction, how many values they count
// as stored, which part of an assigned source they keep and what they hand over when turned into a
// dense matrix. Shape and shape() reduce any kind to a pair of sizes for the constructor table.
// The assignment tests use sources whose dropped elements differ from the kept ones, then cast to
// arma::mat to inspect the full underlying square instead of going through the kind's own
// accessors. Later tests cover deep copies, type aliases and memory layout.
struct Shape {
  int rows, cols;
};

template <typename M>
Shape shape(const M& m)
{
  return {m.Nrows(), m.Ncols()};
}

}  // namespace

TEST(Kinds, SizeConstructors)
{
  const struct {
    const char* what;
    // A vector of length 0 is expected to be 0x0 rather than 0x1 or 1x0, so an empty row and an
    // empty column look alike by size.
    Shape got, want;
  } cases[] = {
      {"Matrix()", shape(Matrix()), {0, 0}},
      {"Matrix(3,4)", shape(Matrix(3, 4)), {3, 4}},
      {"ColumnVector(0)", shape(ColumnVector(0)), {0, 0}},
      {"ColumnVector(3)", shape(ColumnVector(3)), {3, 1}},
      {"RowVector(0)", shape(RowVector(0)), {0, 0}},
      {"RowVector(3)", shape(RowVector(3)), {1, 3}},
      {"SymmetricMatrix(4)", shape(SymmetricMatrix(4)), {4, 4}},
      {"DiagonalMatrix(4)", shape(DiagonalMatrix(4)), {4, 4}},
      {"IdentityMatrix(2)", shape(IdentityMatrix(2)), {2, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.rows, c.want.rows) << c.what;
    EXPECT_EQ(c.got.cols, c.want.cols) << c.what;
  }
}

TEST(Kinds, StorageCountsPerKind)
{
  IdentityMatrix empty_identity(0);
  IdentityMatrix scaled(3);
  scaled = 2.5;
  const struct {
    const char* what;
    // Storage() reports the values a kind needs, not its area: 4 * 5 / 2 = 10 for a 4x4 symmetric
    // matrix, 4 for a diagonal one, and 1 for an identity even at size 0. An expression counts
    // rows times columns, so two 3x3 diagonals add up to 9.
    int got, want;
  } cases[] = {
      {"3x4 matrix", Matrix(3, 4).Storage(), 12},
      {"empty matrix", Matrix().Storage(), 0},
      {"4x4 symmetric", SymmetricMatrix(4).Storage(), 10},
      {"1x1 symmetric", SymmetricMatrix(1).Storage(), 1},
      {"4x4 diagonal", DiagonalMatrix(4).Storage(), 4},
      {"identity", IdentityMatrix(5).Storage(), 1},
      {"empty identity", empty_identity.Storage(), 1},
      {"scaled identity", scaled.Storage(), 1},
      {"2x3 times 3x5", (Matrix(2, 3) * Matrix(3, 5)).Storage(), 10},
      {"sum of diagonals counts every element", (DiagonalMatrix(3) + DiagonalMatrix(3)).Storage(), 9},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Kinds, DiagonalAndIdentityStartAsZeroAndIdentity)
{
  const DiagonalMatrix d(3);
  EXPECT_TRUE(arma::all(arma::vectorise(static_cast<const arma::mat&>(d)) == 0));
  IdentityMatrix id(3);
  // A tolerance of 0 makes approx_equal demand exactly equal elements as well as equal sizes.
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(id), arma::eye(3, 3), "absdiff", 0));
  id = 2.5;
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(id), 2.5 * arma::eye(3, 3), "absdiff", 0));
}

TEST(Kinds, SymmetricAssignmentKeepsLowerTriangle)
{
  Matrix a = rows({{4, 2, 7}, {5, 6, 8}, {1, 9, 3}});
  SymmetricMatrix s;
  s = a;
  // The 5, 1 and 9 below the diagonal are mirrored upward; the 2, 7 and 8 above it are lost.
  const arma::mat want = {{4, 5, 1}, {5, 6, 9}, {1, 9, 3}};
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(s), want, "absdiff", 0));

  // The same rule for construction, for << and for an expression source.
  SymmetricMatrix from_ctor(a);
  SymmetricMatrix from_list;
  from_list << a;
  // The source is an unevaluated sum, so the triangle rule has to work on its result, twice the
  // values in want.
  SymmetricMatrix from_expr = a + a;
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(from_ctor), want, "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(from_list), want, "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(from_expr), 2 * want, "absdiff", 0));
}

TEST(Kinds, SymmetricFromNonSquareRaisesAndKeepsTarget)
{
  SymmetricMatrix s(2);
  s = 1.0;
  EXPECT_THROW_TEXT(s = Matrix(2, 3), std::logic_error, "symmatu()/symmatl(): given matrix must be square sized");
  EXPECT_EQ(s.Nrows(), 2);
  // Four ones remain, so the failed assignment changed neither size nor contents.
  EXPECT_EQ(s.Sum(), 4.0);
}

TEST(Kinds, DiagonalAssignmentRules)
{
  DiagonalMatrix d;
  // A vector source of length n gives an n x n matrix with the vector on its diagonal, whether it
  // is a column or, as below, a row.
  d = column({1, 2, 3});
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(d), arma::mat(arma::diagmat(arma::vec{1, 2, 3})),
                                 "absdiff", 0));

  RowVector r = column({4, 5}).t();
  d = r;
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(d), arma::mat(arma::diagmat(arma::vec{4, 5})),
                                 "absdiff", 0));

  // A full square matrix keeps only its diagonal.
  d = rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(d), arma::mat(arma::diagmat(arma::vec{1, 5, 9})),
                                 "absdiff", 0));

  // A rectangular matrix that is not a vector gives a square min(rows, cols) diagonal.
  d = rows({{1, 2, 3}, {4, 5, 6}});
  // min(2, 3) = 2, and the kept elements are 1 at (1, 1) and 5 at (2, 2).
  EXPECT_EQ(d.Nrows(), 2);
  EXPECT_EQ(d.Ncols(), 2);
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(d), arma::mat(arma::diagmat(arma::vec{1, 5})),
                                 "absdiff", 0));

  // Assigning a scalar gives k times the identity of the current size.
  d = 7.0;
  // The 2x2 size comes from the assignment above, and the next step doubles these sevens to 14, so
  // the order of the steps matters.
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(d), 7 * arma::eye(2, 2), "absdiff", 0));

  // Its own diagonal form as source.
  d = d * 2.0;
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(d), 14 * arma::eye(2, 2), "absdiff", 0));
}

TEST(Kinds, DiagonalResizeLeavesNoStaleValuesOffTheDiagonal)
{
  DiagonalMatrix d;
  d = rows({{1, 2}, {3, 4}});
  static_cast<arma::mat&>(d).fill(9.0);  // storage poisoned off the diagonal
  d.ReSize(3);
  // These writes reach the diagonal alone, so a 9 left behind by ReSize() would show up in the
  // dense copy.
  for (int i = 1; i <= 3; ++i) d(i) = i;
  const Matrix full = d;
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(full), arma::mat(arma::diagmat(arma::vec{1, 2, 3})),
                                 "absdiff", 0));
}

TEST(Kinds, ConversionsToDenseKeepTheFullSquare)
{
  DiagonalMatrix d;
  d = column({1, -2});
  const Matrix from_diag = d;
  EXPECT_EQ(storage(from_diag), (std::vector<double>{1, 0, 0, -2}));

  const Matrix from_identity = IdentityMatrix(2);
  EXPECT_EQ(storage(from_identity), (std::vector<double>{1, 0, 0, 1}));

  SymmetricMatrix s;
  // The 2 below the diagonal is kept and mirrored over the 0 above it.
  s = rows({{1, 0}, {2, 3}});
  const Matrix from_sym = s;
  EXPECT_EQ(storage(from_sym), (std::vector<double>{1, 2, 2, 3}));
}

TEST(Kinds, VectorsTakeWhateverShapeTheyAreGiven)
{
  ColumnVector v;
  v = rows({{1, 2}, {3, 4}});
  // A ColumnVector can end up with two columns, so code taking one must not count on Ncols() being
  // 1.
  EXPECT_EQ(v.Nrows(), 2);
  EXPECT_EQ(v.Ncols(), 2);

  // A one-column block of a matrix.
  const Matrix m = rows({{1, 2}, {3, 4}});
  const ColumnVector c(m.Column(2));
  EXPECT_EQ(storage(c), (std::vector<double>{2, 4}));
}

TEST(Kinds, CopiesAreDeep)
{
  Matrix a = rows({{1, 2}});
  Matrix b = a;
  b(1, 1) = 5;
  EXPECT_EQ(a(1, 1), 1.0);
  SymmetricMatrix s(2);
  s = 1.0;
  SymmetricMatrix t = s;
  // The write sets both mirrors of t. Reading s(2, 1) then shows that neither of them is shared
  // with s.
  t(1, 2) = 4;
  EXPECT_EQ(s(2, 1), 1.0);
  EXPECT_EQ(t(2, 1), 4.0);
}

TEST(Kinds, ScalarAssignmentFillsEveryElement)
{
  Matrix m(2, 3);
  m = 1.5;
  EXPECT_EQ(m.Sum(), 9.0);
  ColumnVector v(4);
  v = -1;
  EXPECT_EQ(v.Sum(), -4.0);
  SymmetricMatrix s(3);
  s = 2.0;
  // Nine elements of 2 give 18: the fill covers the full square, not just one triangle.
  EXPECT_EQ(s.Sum(), 18.0);
}

TEST(Kinds, NewmatNamesAreTheLayerTypes)
{
  // These checks run at compile time, so an alias that points at another type stops the build.
  static_assert(std::is_same_v<Matrix, matrixel::MXMatrix<double>>);
  static_assert(std::is_same_v<ReturnMatrix, Matrix>);
  static_assert(std::is_same_v<ColumnVector, matrixel::MXColVector<double>>);
  static_assert(std::is_same_v<RowVector, matrixel::MXRowVector<double>>);
  static_assert(std::is_same_v<SymmetricMatrix, matrixel::MXSymmetricMatrix<double>>);
  static_assert(std::is_same_v<DiagonalMatrix, matrixel::MXDiagonalMatrix<double>>);
  static_assert(std::is_same_v<IdentityMatrix, matrixel::MXIdentityMatrix<double>>);
  static_assert(std::is_same_v<NEWMAT::Real, double>);
  // Handlers for std::runtime_error therefore also catch the layer's own exception.
  static_assert(std::is_base_of_v<std::runtime_error, matrixel::MXException>);
  const Tracer tr("routine");
  EXPECT_EQ(tr, "routine");
}

TEST(Kinds, StorageIsContiguousColumnMajor)
{
  Matrix m(2, 3);
  // Taking the address of an element yields a raw pointer into the storage, and the loop relies on
  // all six values lying side by side. Element (r, c) is at offset (c - 1) * 2 + (r - 1), so (2,
  // 3) is data[5].
  double* data = &m(1, 1);
  for (int k = 0; k < 6; ++k) data[k] = k;
  EXPECT_EQ(m(2, 1), 1.0);
  EXPECT_EQ(m(1, 2), 2.0);
  EXPECT_EQ(m(2, 3), 5.0);
  EXPECT_EQ(m.Store(), data);
}
