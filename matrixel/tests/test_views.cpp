// Sub-matrix views: bounds, empty ranges, reading, writing in place, aliasing.
#include "mx_test_util.h"

using namespace mxtest;

namespace {

// 4 x 4, element (r, c) = 10 r + c.
Matrix numbered()
{
  // The digits name the 1-based position, so an expected 32 further down means row 3, column 2.
  Matrix m(4, 4);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) m(r, c) = 10 * r + c;
  return m;
}

}  // namespace

TEST(Views, ShapesOfTheViewOperations)
{
  const Matrix m = numbered();
  // The field got is a Matrix, so each view is copied out as the table is built; first is the
  // value expected in the view's top left corner.
  const struct {
    const char* what;
    Matrix got;
    int rows, cols;
    double first;
  } cases[] = {
      {"SubMatrix", m.SubMatrix(2, 3, 1, 3), 2, 3, 21},
      {"SymSubMatrix", m.SymSubMatrix(2, 4), 3, 3, 22},
      {"Rows", m.Rows(3, 4), 2, 4, 31},
      {"Columns", m.Columns(2, 2), 4, 1, 12},
      {"Row", m.Row(4), 1, 4, 41},
      {"Column", m.Column(3), 4, 1, 13},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.Nrows(), c.rows) << c.what;
    EXPECT_EQ(c.got.Ncols(), c.cols) << c.what;
    EXPECT_EQ(c.got(1, 1), c.first) << c.what;
  }
  // Indices into a view count from its own corner: (2, 3) here is (3, 3) of m.
  EXPECT_EQ(m.SubMatrix(2, 3, 1, 3)(2, 3), 33.0);
}

TEST(Views, EmptyRangesGiveEmptyViewsInBothDirections)
{
  const Matrix m = numbered();
  // A last index one below the first marks an empty range. The result is 0 x 0 even though three
  // columns were asked for.
  const Matrix empty_rows = m.SubMatrix(2, 1, 1, 3);
  EXPECT_EQ(empty_rows.Nrows(), 0);
  EXPECT_EQ(empty_rows.Ncols(), 0);
  // An empty range may start one past the end: 5 to 4 is accepted with four columns.
  const Matrix empty_cols = m.SubMatrix(1, 4, 5, 4);
  EXPECT_EQ(empty_cols.Nrows(), 0);
  EXPECT_EQ(empty_cols.Ncols(), 0);
  const Matrix no_columns(3, 0);
  EXPECT_EQ(Matrix(no_columns.Row(2)).Nrows(), 0);
  const Matrix no_rows(0, 3);
  EXPECT_EQ(Matrix(no_rows.Column(2)).Ncols(), 0);
  // With no elements there is none that differs from zero, so an empty view counts as zero.
  EXPECT_TRUE(m.SubMatrix(2, 1, 1, 3).IsZero());
}

TEST(Views, BoundsOutsideTheMatrixAreRejectedBeforeAnyAccess)
{
  Matrix m = numbered();
  // Near misses of the empty form are included: 3 to 1 is two short, 6 to 5 starts too far out, -3
  // to -4 lies below 1. The largest int would overflow in a check that adds 1 to it.
  const int bad[][4] = {
      {0, 1, 1, 1}, {1, 5, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 5}, {3, 1, 1, 1},
      {6, 5, 1, 1}, {-3, -4, 1, 1}, {1, 1, 2147483647, 2147483647}, {2, 2, 1, -1},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(testing::Message() << b[0] << " " << b[1] << " " << b[2] << " " << b[3]);
    EXPECT_THROW_TEXT(m.SubMatrix(b[0], b[1], b[2], b[3]), std::logic_error, kSubmatError);
    // Writing has to be refused like reading; the final comparison shows that no 0.0 reached m.
    EXPECT_THROW_TEXT(m.SubMatrix(b[0], b[1], b[2], b[3]) = 0.0, std::logic_error, kSubmatError);
  }
  EXPECT_THROW_TEXT(m.Row(5), std::logic_error, kSubmatError);
  EXPECT_THROW_TEXT(m.Column(0), std::logic_error, kSubmatError);
  EXPECT_THROW_TEXT((m * m).SubMatrix(1, 5, 1, 1), std::logic_error, kSubmatError);
  EXPECT_EQ(storage(m), storage(numbered()));
}

TEST(Views, AssigningABlockChangesOnlyThatBlock)
{
  Matrix m = numbered();
  m.SubMatrix(1, 3, 1, 3) = rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // The formula 3 (r - 1) + c gives 1 to 9 along the rows, matching the block assigned above.
  Matrix want = numbered();
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) want(r, c) = 3 * (r - 1) + c;
  EXPECT_EQ(storage(m), storage(want));

  // From an expression and from a view of another matrix.
  m.Row(4) = numbered().Row(1) * 2.0;
  // Twice element (1, 4), which is 14.
  EXPECT_EQ(m(4, 4), 28.0);
  const Matrix other = numbered();
  m.Column(1) = other.Column(2);
  EXPECT_EQ(m(3, 1), 32.0);
}

TEST(Views, WrongShapeAssignmentRaisesAndLeavesTargetUnchanged)
{
  // The block is 3 x 3 and the source 2 x 2; the shapes must be compared before the first element
  // is written.
  Matrix m = numbered();
  EXPECT_THROW_TEXT(m.SubMatrix(1, 3, 1, 3) = Matrix(2, 2), std::logic_error,
                    "copy into submatrix: incompatible matrix dimensions: 3x3 and 2x2");
  EXPECT_EQ(storage(m), storage(numbered()));
}

TEST(Views, DecreasingRowsAndColumnsByFlattenedVectors)
{
  Matrix a = rows({{1, 2, 3}, {4, 5, 6}});
  const ColumnVector c = column({1, 1});
  // Column 2 goes from 2, 5 to 1, 4.
  a.Column(2) -= c.AsColumn();
  EXPECT_EQ(storage(a), (std::vector<double>{1, 4, 1, 4, 3, 6}));
  const Matrix r = rows({{1, 2, 3}});
  // Row 2 is 4 4 6 by now and becomes 3 2 3.
  a.Row(2) -= r.AsRow();
  EXPECT_EQ(storage(a), (std::vector<double>{1, 3, 1, 2, 3, 3}));
  // Both views lie in the same matrix but share no element: 1 1 3 minus 3 2 3 gives -2 -1 0.
  a.Row(1) -= a.Row(2);
  EXPECT_EQ(storage(a), (std::vector<double>{-2, 3, -1, 2, 0, 3}));

  const Matrix before = a;
  EXPECT_THROW_TEXT(a.Column(1) -= column({1, 2, 3}).AsColumn(), std::logic_error,
                    "subtraction: incompatible matrix dimensions: 2x1 and 3x1");
  EXPECT_EQ(storage(a), storage(before));
}

TEST(Views, ScalingAndScalarFormsWorkInPlace)
{
  Matrix a = rows({{1, 2}, {3, 4}});
  a.Column(2) *= 10.0;
  EXPECT_EQ(storage(a), (std::vector<double>{1, 3, 20, 40}));
  // These steps build on each other. Row 2 goes from 3 40 to 4 41, then the column steps make it 2
  // and 10.25, while the zeroed row 1 ends as -2 0.
  a.Row(1) = 0.0;
  a.Row(2) += 1.0;
  a.Column(1) -= 2.0;
  a.Column(2) /= 4.0;
  EXPECT_EQ(storage(a), (std::vector<double>{-2, 2, 0, 10.25}));
}

TEST(Views, SelfAndOverlappingAssignmentsCopyTheSourceFirst)
{
  Matrix m = numbered();
  // The target shrinks to 2 x 2 while its source lies in its own storage, so the block must be
  // copied out before the resize.
  m = m.SubMatrix(2, 3, 2, 3);
  EXPECT_EQ(storage(m), (std::vector<double>{22, 32, 23, 33}));

  Matrix n = numbered();
  // The blocks overlap in rows and columns 2 to 3. Element (3, 3) must receive the old 22; copying
  // in place from the top left would already have replaced it with 11.
  n.SubMatrix(2, 4, 2, 4) = n.SubMatrix(1, 3, 1, 3);
  Matrix want = numbered();
  // Going through a separate matrix rules out overlap, which makes this the reference result.
  const Matrix source = numbered().SubMatrix(1, 3, 1, 3);
  want.SubMatrix(2, 4, 2, 4) = source;
  EXPECT_EQ(storage(n), storage(want));

  Matrix k = numbered();
  // Every product element needs a full row and column of the old block, so nothing may be written
  // until the product is complete: (2, 1) is 21*11 + 22*21 = 693.
  k.SubMatrix(1, 2, 1, 2) = k.SubMatrix(1, 2, 1, 2) * k.SubMatrix(1, 2, 1, 2);
  const arma::mat b = {{11, 12}, {21, 22}};
  const arma::mat bb = b * b;
  // Armadillo counts from 0, so bb(1, 0) corresponds to k(2, 1).
  EXPECT_EQ(k(2, 1), bb(1, 0));
  EXPECT_EQ(k(1, 2), bb(0, 1));
}

TEST(Views, ViewOfAnExpressionOwnsTheEvaluatedValue)
{
  const Matrix a = numbered();
  const Matrix b = numbered() * 0.5;
  // The product is a temporary that ends with this statement, while auto keeps a view and not a
  // Matrix. The view must therefore hold the value itself.
  auto view = (a * b).SubMatrix(1, 3, 1, 3);
  const arma::mat product = static_cast<const arma::mat&>(a) * static_cast<const arma::mat&>(b);
  expect_near(Matrix(view), product.submat(0, 0, 2, 2));
  EXPECT_NE(view.ptr, nullptr);
  // Moving hands the value over; the moved-from view owns nothing.
  auto moved = std::move(view);
  // Reading view after the move is intended here: its pointer must be null so that the value has a
  // single owner.
  EXPECT_EQ(view.ptr, nullptr);
  EXPECT_DOUBLE_EQ(moved.Trace(), arma::trace(product.submat(0, 0, 2, 2)));
}

TEST(Views, ViewsAreOperandsAndReduce)
{
  const Matrix m = rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // The block is 5 6 over 8 9, so the sum of squares is 25 + 36 + 64 + 81 = 206.
  const auto block = m.SubMatrix(2, 3, 2, 3);
  EXPECT_EQ(block.Sum(), 28.0);
  EXPECT_EQ(block.Trace(), 14.0);
  EXPECT_EQ(block.SumSquare(), 206.0);
  EXPECT_EQ(block.Storage(), 4);
  // 1 2 over 4 5 times 5 6 over 8 9 gives 21 24 over 60 69, listed by columns below.
  const Matrix prod = m.SubMatrix(1, 2, 1, 2) * m.SubMatrix(2, 3, 2, 3);
  EXPECT_EQ(storage(prod), (std::vector<double>{21, 60, 24, 69}));
  const Matrix diff = m.Row(1) - m.Row(3);
  EXPECT_EQ(storage(diff), (std::vector<double>{-6, -6, -6}));
  // A view of a view addresses the same target.
  EXPECT_EQ(Matrix(m.SubMatrix(2, 3, 1, 3).Column(2)).Sum(), 13.0);
  EXPECT_EQ(m.SubMatrix(2, 3, 2, 3)(2, 2), 9.0);
  // A single index runs along the rows of the view: 5, 6, 8. Column order would give 6.
  EXPECT_EQ(m.SubMatrix(2, 3, 2, 3)(3), 8.0);
}
