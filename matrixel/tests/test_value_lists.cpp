// Value lists, array fills, resizing, scalars, flattening and joining.
#include "mx_test_util.h"

using namespace mxtest;

namespace {
// Raised when a chain of values ends before the target is full. A value too many gives kIndexError
// instead, so the two texts tell the cases apart.
const char* kTooShort = "A list of values was too short";
}

TEST(ValueLists, FillRowByRow)
{
  // Values go in along the rows, while storage() lists them column by column: 4 is element (2, 1)
  // and so comes second.
  Matrix m(2, 3);
  m << 1 << 2 << 3 << 4 << 5 << 6;
  EXPECT_EQ(storage(m), (std::vector<double>{1, 4, 2, 5, 3, 6}));

  ColumnVector v(3);
  v << 7 << 8.5 << 9;
  EXPECT_EQ(storage(v), (std::vector<double>{7, 8.5, 9}));

  // One value completes a 1 x 1 matrix, so the check for a short list must stay silent.
  Matrix one(1, 1);
  EXPECT_NO_THROW(one << 4.5);
  EXPECT_EQ(one(1, 1), 4.5);
}

TEST(ValueLists, ShortListRaisesAfterStoringAndZeroFilling)
{
  ColumnVector v(3);
  // The 5s make the zero filling visible: the third element must end as 0, not keep its old value.
  // The 7 and 8 stay stored although the list raises.
  v = 5.0;
  EXPECT_THROW_TEXT(v << 7 << 8, matrixel::MXException, kTooShort);
  EXPECT_EQ(storage(v), (std::vector<double>{7, 8, 0}));
}

TEST(ValueLists, OneValueTooManyIsTheIndexErrorAlone)
{
  ColumnVector v(3);
  EXPECT_THROW_TEXT(v << 7 << 8 << 9 << 10, std::logic_error, kIndexError);
  EXPECT_EQ(storage(v), (std::vector<double>{7, 8, 9}));
  // The MXException handler stands first, so the count check's error lands there even if that type
  // derives from std::logic_error.
  try {
    v << 1 << 2 << 3 << 4;
  } catch (const matrixel::MXException&) {
    ADD_FAILURE() << "the count check ran during unwinding";
  } catch (const std::logic_error&) {
  }
  // With no elements at all, the first value is already one too many.
  Matrix empty;
  EXPECT_THROW_TEXT(empty << 1, std::logic_error, kIndexError);
}

TEST(ValueLists, OtherKindsFillInTheirSingleIndexOrder)
{
  // Only diagonal elements take values, so three fill a 3 x 3 matrix. The tolerance of 0 demands
  // exact equality, zeros off the diagonal included.
  DiagonalMatrix d(3);
  d << 1 << 2 << 3;
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(d), arma::mat(arma::diagmat(arma::vec{1, 2, 3})),
                                 "absdiff", 0));
  EXPECT_THROW_TEXT(d << 1 << 2, matrixel::MXException, kTooShort);

  // Three values fill four elements: the 2 lands at both (1, 2) and (2, 1).
  SymmetricMatrix s(2);
  s << 1 << 2 << 3;
  const arma::mat want = {{1, 2}, {2, 3}};
  EXPECT_TRUE(arma::approx_equal(static_cast<const arma::mat&>(s), want, "absdiff", 0));
}

TEST(ValueLists, ArraysFillRowByRowAndNeverReadPastTheirEnd)
{
  const double values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Element (r, c) receives 4 (r - 1) + c, so (3, 2) is 10.
  Matrix m(4, 4);
  m << values;
  EXPECT_EQ(m(1, 4), 4.0);
  EXPECT_EQ(m(4, 1), 13.0);
  EXPECT_EQ(m(3, 2), 10.0);

  // A pointer supplies Storage() values.
  const double* p = values + 1;
  // Reading starts at values[1], so the rows become 2 3 and 4 5. A pointer carries no length, so
  // the caller must have Storage() values behind it.
  Matrix n(2, 2);
  n << p;
  EXPECT_EQ(storage(n), (std::vector<double>{2, 4, 3, 5}));

  // An array shorter than the matrix is a short list.
  const double three[3] = {1, 2, 3};
  // The three values fill (1, 1), (1, 2) and (2, 1). The fourth element is set to 0 before the
  // error arrives.
  Matrix big(2, 2);
  EXPECT_THROW_TEXT(big << three, matrixel::MXException, kTooShort);
  EXPECT_EQ(storage(big), (std::vector<double>{1, 3, 2, 0}));

  // An empty target is an error for both forms, even though a pointer would have to supply zero
  // values.
  Matrix empty;
  EXPECT_THROW_TEXT(empty << values, std::logic_error, kIndexError);
  EXPECT_THROW_TEXT(empty << p, std::logic_error, kIndexError);
}

TEST(ValueLists, ReSize)
{
  // Resizing to 0 keeps the single column, giving 0 x 1, whereas MXColVector(0) constructs 0 x 0.
  ColumnVector v(2);
  v.ReSize(3);
  EXPECT_EQ(v.Nrows(), 3);
  EXPECT_EQ(v.Ncols(), 1);
  v.ReSize(0);
  EXPECT_EQ(v.Nrows(), 0);
  EXPECT_EQ(v.Ncols(), 1);
  RowVector r;
  r.ReSize(4);
  EXPECT_EQ(r.Nrows(), 1);
  EXPECT_EQ(r.Ncols(), 4);
  Matrix m;
  m.ReSize(2, 5);
  EXPECT_EQ(m.Nrows(), 2);
  EXPECT_EQ(m.Ncols(), 5);
  // Only the exception type is checked here, not its text.
  EXPECT_THROW(m.ReSize(-1, 2), std::logic_error);
}

TEST(ValueLists, AsScalar)
{
  EXPECT_EQ(rows({{3.5}}).AsScalar(), 3.5);
  EXPECT_THROW_TEXT(rows({{1, 2}}).AsScalar(), std::logic_error,
                    "as_scalar(): expression doesn't evaluate to exactly one element");
  EXPECT_THROW_TEXT(Matrix().AsScalar(), std::logic_error,
                    "as_scalar(): expression doesn't evaluate to exactly one element");
  const Matrix r = rows({{1, 2, 3}});
  const ColumnVector c = column({4, 5, 6});
  // 1*4 + 2*5 + 3*6 = 32. The reverse product would be 3 x 3 and is refused with a different text
  // from that of a plain matrix.
  EXPECT_EQ((r * c).AsScalar(), 32.0);
  EXPECT_THROW_TEXT((c * r).AsScalar(), std::logic_error, "as_scalar(): incompatible dimensions");
  // The expression is 2 2 2, and the view cuts it down to the one element that AsScalar needs.
  EXPECT_EQ((r - r + 2.0).SubMatrix(1, 1, 2, 2).AsScalar(), 2.0);
}

TEST(ValueLists, FlatteningOrders)
{
  // AsRow reads along the rows and AsColumn down the columns, so one result is not the transpose
  // of the other.
  const Matrix m = rows({{1, 2}, {3, 4}});
  const RowVector as_row = m.AsRow();
  const ColumnVector as_col = m.AsColumn();
  EXPECT_EQ(as_row.Nrows(), 1);
  EXPECT_EQ(storage(as_row), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(as_col.Ncols(), 1);
  EXPECT_EQ(storage(as_col), (std::vector<double>{1, 3, 2, 4}));
}

TEST(ValueLists, JoiningByColumnsAndRows)
{
  Matrix a = rows({{1, 2}, {3, 4}});
  a |= column({5, 6});
  EXPECT_EQ(a.Ncols(), 3);
  EXPECT_EQ(a(2, 3), 6.0);
  Matrix b = rows({{1, 2}, {3, 4}});
  b &= rows({{7, 8}});
  EXPECT_EQ(b.Nrows(), 3);
  EXPECT_EQ(b(3, 2), 8.0);
  // A 0 x 0 matrix joins with any shape and takes over that of the operand.
  Matrix empty;
  empty |= b;
  EXPECT_EQ(storage(empty), storage(b));
  // Source and target are the same object, so its values must survive the growth from 2 x 1 to 2 x
  // 2.
  Matrix self = rows({{1}, {2}});
  self |= self;
  EXPECT_EQ(storage(self), (std::vector<double>{1, 2, 1, 2}));

  // Both joins fail on shape, and c must come through them unchanged.
  Matrix c = rows({{1, 2}, {3, 4}});
  EXPECT_THROW_TEXT(c |= column({1, 2, 3}), std::logic_error,
                    "Mat::insert_cols(): given object has an incompatible number of rows");
  EXPECT_THROW_TEXT(c &= rows({{1, 2, 3}}), std::logic_error,
                    "Mat::insert_rows(): given object has an incompatible number of columns");
  EXPECT_EQ(storage(c), (std::vector<double>{1, 3, 2, 4}));
}

TEST(ValueLists, VerticalJoinExpression)
{
  const ColumnVector a = column({1, 2});
  const ColumnVector b = column({3, 4, 5});
  const ColumnVector joined = a & b;
  EXPECT_EQ(storage(joined), (std::vector<double>{1, 2, 3, 4, 5}));
  // Chained joins keep their order: 2 + 3 + 2 elements, the last being a(2).
  const ColumnVector three = a & b & a;
  EXPECT_EQ(three.Nrows(), 7);
  EXPECT_EQ(three(7), 2.0);

  // The widths 1 and 2 do not match. The error must come before target is resized or written, so
  // it still holds its 9.
  Matrix target = rows({{9}});
  EXPECT_THROW_TEXT(target = a & rows({{1, 2}}), std::logic_error,
                    "join_cols() / join_vert(): number of columns must be the same");
  EXPECT_EQ(storage(target), (std::vector<double>{9}));
}
