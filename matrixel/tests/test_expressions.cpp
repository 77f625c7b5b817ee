// Expressions: size checks, evaluation into matrices, aliasing, inverses, scalars.
#include <functional>

#include "mx_test_util.h"

using namespace mxtest;

namespace {

// Compares expressions evaluated by the matrix layer with hand-worked numbers or with the same
// formula in plain Armadillo, for which this function exposes the underlying matrix. Operators
// build expression objects that are computed when converted to a matrix, assigned or reduced,
// which is why so many checks wrap them in Matrix(...). That timing decides where errors appear:
// element-wise sizes are checked as the expression is built, product sizes and inverses when the
// value is needed. Further tests cover targets that are also operands, special kinds inside
// expressions, and compound updates.
const arma::mat& A(const Matrix& m) { return m; }

// Fixed, well-conditioned 3 x 3 operands.
struct Operands {
  // The inverse cases need a, b, c and d to be non-singular (determinants 61, 23, 5 and 6) and b -
  // a too (2). Keep this true when changing a value.
  Matrix a = rows({{4, 1, 2}, {0, 3, -1}, {1, 2, 5}});
  Matrix b = rows({{2, -1, 0}, {1, 4, 1}, {0, 2, 3}});
  Matrix c = rows({{1, 0, 1}, {2, 1, 0}, {-1, 1, 2}});
  Matrix d = rows({{3, 0, 0}, {1, 2, 0}, {0, 1, 1}});
  Matrix e = rows({{1, 1, 1}, {0, 1, 1}, {0, 0, 1}});
};

}  // namespace

TEST(Expressions, ElementwiseSizeMismatchRaisesWhenWritten)
{
  // Both have six elements, so a check that compared element counts instead of shapes would let
  // them through.
  const Matrix x(2, 3), y(3, 2);
  EXPECT_THROW_TEXT((void)(x + y), std::logic_error, "addition: incompatible matrix dimensions: 2x3 and 3x2");
  EXPECT_THROW_TEXT((void)(x - y), std::logic_error, "subtraction: incompatible matrix dimensions: 2x3 and 3x2");
  EXPECT_THROW_TEXT((void)SP(x, y), std::logic_error,
                    "element-wise multiplication: incompatible matrix dimensions: 2x3 and 3x2");
}

TEST(Expressions, ProductSizeMismatchRaisesWhenUsed)
{
  const Matrix x(2, 3), y(2, 3);
  const char* text = "matrix multiplication: incompatible matrix dimensions: 2x3 and 2x3";
  EXPECT_NO_THROW((void)(x * y));
  Matrix target = rows({{1}});
  EXPECT_THROW_TEXT(target = x * y, std::logic_error, text);
  // The size error comes before the target is resized or written, so the old value survives.
  EXPECT_EQ(storage(target), (std::vector<double>{1}));
  EXPECT_THROW_TEXT((x * y).Sum(), std::logic_error, text);
  EXPECT_THROW_TEXT((x * y).SubMatrix(1, 1, 1, 1), std::logic_error, text);
  // Held by an element-wise expression: raised when that is built.
  const Matrix z(2, 3);
  // z matches the 2x3 size the product would have, so the error can only come from the product
  // inside.
  EXPECT_THROW_TEXT((void)(z - x * y), std::logic_error, text);
}

TEST(Expressions, ShapesEvaluateAsThePlainArithmetic)
{
  const Operands o;
  const arma::mat a = A(o.a), b = A(o.b), c = A(o.c), d = A(o.d), e = A(o.e);
  // A view over the whole of a, so wherever s appears the plain formula uses a; "A-S" must come
  // out as zeros.
  const auto s = o.a.SubMatrix(1, 3, 1, 3);
  const double k = 0.5, k2 = -2, k3 = 3;
  const struct {
    // The label gives the shape of the expression, not its operands: "(A-S)*B" is computed as (b -
    // s) * c.
    const char* what;
    // Each lambda returns a finished Matrix, so the temporaries inside the expression live until
    // it has been evaluated, and the work runs under that case's trace.
    std::function<Matrix()> layer;
    arma::mat plain;
  } cases[] = {
      {"A+B", [&] { return Matrix(o.a + o.b); }, a + b},
      {"A-S", [&] { return Matrix(o.a - s); }, a - a},
      {"S-S", [&] { return Matrix(s - s * 2.0); }, -a},
      {"SP", [&] { return Matrix(SP(o.a, o.b)); }, a % b},
      {"A+kB+kC+kD+kE", [&] { return Matrix(o.a + k * o.b + k2 * o.c + k3 * o.d + k * o.e); },
       a + k * b + k2 * c + k3 * d + k * e},
      {"A/k-kB", [&] { return Matrix(o.a / k - k2 * o.b); }, a / k - k2 * b},
      {"-A+B", [&] { return Matrix(-o.a + o.b); }, -a + b},
      {"A-B*C", [&] { return Matrix(o.a - o.b * o.c); }, a - b * c},
      {"S+A*B", [&] { return Matrix(s + o.a * o.b); }, a + a * b},
      {"A*B.i()-C", [&] { return Matrix(o.a * o.b.i() - o.c); }, a * arma::inv(b) - c},
      {"A*B.i()*C.i()*D.i()+E", [&] { return Matrix(o.a * o.b.i() * o.c.i() * o.d.i() + o.e); },
       a * arma::inv(b) * arma::inv(c) * arma::inv(d) + e},
      {"A+(B*C.t())/k", [&] { return Matrix(o.a + (o.b * o.c.t()) / k); }, a + (b * c.t()) / k},
      {"k(A-k)/k", [&] { return Matrix(k3 * (o.a - k) / k2); }, k3 * (a - k) / k2},
      {"k+A, k-A", [&] { return Matrix((k + o.a) - (k3 - o.b)); }, (k + a) - (k3 - b)},
      {"A.t()*B", [&] { return Matrix(o.a.t() * o.b); }, a.t() * b},
      {"A*B.t()", [&] { return Matrix(o.a * o.b.t()); }, a * b.t()},
      {"A.i()*B", [&] { return Matrix(o.a.i() * o.b); }, arma::inv(a) * b},
      {"(A-S)*B", [&] { return Matrix((o.b - s) * o.c); }, (b - a) * c},
      {"(-A+B).i()*(A+B)", [&] { return Matrix((-o.a + o.b).i() * (o.a + o.b)); }, arma::inv(b - a) * (a + b)},
      {"A*B*C.t()", [&] { return Matrix(o.a * o.b * o.c.t()); }, a * b * c.t()},
      {"A*B*C*D.t()", [&] { return Matrix(o.a * o.b * o.c * o.d.t()); }, a * b * c * d.t()},
      {"A.i()*B.i()*C", [&] { return Matrix(o.a.i() * o.b.i() * o.c); }, arma::inv(a) * arma::inv(b) * c},
      {"A*B.i()*S.i()", [&] { return Matrix(o.a * o.b.i() * s.i()); }, a * arma::inv(b) * arma::inv(a)},
      {"A*(B+kC+kD)+kE", [&] { return Matrix(o.a * (o.b + k * o.c + k2 * o.d) + k3 * o.e); },
       a * (b + k * c + k2 * d) + k3 * e},
      {"A*(B*(C+kD)+kE)", [&] { return Matrix(o.a * (o.b * (o.c + k * o.d) + k2 * o.e)); },
       a * (b * (c + k * d) + k2 * e)},
      {"k(A.t()*B)", [&] { return Matrix(k * (o.a.t() * o.b)); }, k * (a.t() * b)},
      {"A*S.t()", [&] { return Matrix(o.b * s.t()); }, b * a.t()},
      {"S*A+S-B", [&] { return Matrix(s * o.b + s - o.c); }, a * b + a - c},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact equality would be too strict, as chains with inverses may round differently on the two
    // sides.
    expect_near(c.layer(), c.plain, 1e-9);
  }
}

TEST(Expressions, HandWorkedInverseAndProducts)
{
  const Matrix m = rows({{4, 7}, {2, 6}});
  const Matrix inv = m.i();
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {{6, -7}, {-2, 4}} / 10.
  expect_near(inv, arma::mat{{0.6, -0.7}, {-0.2, 0.4}}, 1e-14);
  expect_near(Matrix(m * m.i()), arma::eye(2, 2), 1e-14);
  expect_near(Matrix(m.i() * m), arma::eye(2, 2), 1e-14);
  const Matrix p = rows({{1, 2}, {3, 4}}) * rows({{5, 6}, {7, 8}});
  // The product is {{19, 22}, {43, 50}}; storage() lists it column by column.
  EXPECT_EQ(storage(p), (std::vector<double>{19, 43, 22, 50}));
  const ColumnVector x = m.i() * column({1, 2});  // solves m x = (1, 2)
  expect_near(x, arma::mat(arma::vec{-0.8, 0.6}), 1e-14);
}

TEST(Expressions, InverseFailures)
{
  const Matrix singular = rows({{1, 2}, {2, 4}});
  const Matrix other = rows({{1, 0}, {0, 1}});
  EXPECT_THROW_TEXT(Matrix(singular.i()), std::runtime_error, "inv(): matrix seems singular");
  EXPECT_THROW_TEXT(Matrix(other * singular.i()), std::runtime_error, "inv(): matrix seems singular");
  // An inverse on the left of a product is handled by Armadillo as a linear solve, hence a
  // different text from the case where the inverse stands on the right.
  EXPECT_THROW_TEXT(Matrix(singular.i() * other), std::runtime_error,
                    "matrix multiplication: problem with matrix inverse; suggest to use solve() instead");
  EXPECT_THROW_TEXT(Matrix(Matrix(2, 3).i()), std::logic_error, "inv(): given matrix must be square sized");
  // Asking for the determinant forces the product, and with it the inverse, to be evaluated.
  EXPECT_THROW_TEXT((other * singular.i()).Determinant(), std::runtime_error, "inv(): matrix seems singular");
}

TEST(Expressions, AssigningIntoAnOperandGivesTheSameValues)
{
  const Matrix a0 = rows({{1, 2}, {3, 4}});
  const Matrix b = rows({{0, 1}, {1, 1}});
  // The expected values are computed from a0, which is not written, before a becomes both operand
  // and target. a is then reset from a0 ahead of each case.
  const Matrix want_product = a0 * b;
  const Matrix want_transpose = a0.t();
  const Matrix want_sum = a0 + b;
  Matrix a = a0;
  // Writing results straight into a while the product still reads it would mix old and new
  // elements.
  a = a * b;
  EXPECT_EQ(storage(a), storage(want_product));
  a = a0;
  a = a.t();
  EXPECT_EQ(storage(a), storage(want_transpose));
  a = a0;
  a = a + b;
  EXPECT_EQ(storage(a), storage(want_sum));
  a = a0;
  a = b * a * a;
  EXPECT_EQ(storage(a), storage(Matrix(b * a0 * a0)));
  Matrix r = rows({{1, 2, 3}});
  // The target also changes shape here, from 1x3 to 3x1, while it is its own source.
  r = r.t();
  EXPECT_EQ(r.Nrows(), 3);
}

TEST(Expressions, SpecialKindsEnterWithTheirFullStorage)
{
  SymmetricMatrix s;
  s = rows({{2, 0}, {1, 3}});
  // s holds {{2, 1}, {1, 3}}, because assignment keeps the lower triangle, so its transpose has
  // identical storage.
  EXPECT_EQ(storage(Matrix(s.t())), storage(Matrix(s)));
  IdentityMatrix id(3);
  EXPECT_EQ(storage(Matrix(2.5 * id)), storage(Matrix(arma::mat(2.5 * arma::eye(3, 3)))));
  DiagonalMatrix d;
  d = column({1, 2});
  // The diagonal matrix scales the rows to {{1, 1}, {2, 2}}, which is 1, 2, 1, 2 by columns.
  EXPECT_EQ(storage(Matrix(d * rows({{1, 1}, {1, 1}}))), (std::vector<double>{1, 2, 1, 2}));
  EXPECT_EQ(storage(Matrix(d + id.SubMatrix(1, 2, 1, 2))), (std::vector<double>{2, 0, 0, 3}));
}

TEST(Expressions, SizesOfExpressions)
{
  const Matrix x(2, 3), y(3, 4);
  EXPECT_EQ((x * y).Nrows(), 2);
  EXPECT_EQ((x * y).Ncols(), 4);
  EXPECT_EQ((x + x).Ncols(), 3);
  EXPECT_EQ(x.t().Nrows(), 3);
  // & stacks its operands vertically, giving 2 + 2 rows.
  EXPECT_EQ((x & x).Nrows(), 4);
  EXPECT_EQ(x.AsRow().Ncols(), 6);
  EXPECT_EQ(x.AsColumn().Nrows(), 6);
  EXPECT_EQ((x * 2.0).Nrows(), 2);
  EXPECT_EQ(x.Reverse().Ncols(), 3);
  EXPECT_EQ(x.SubMatrix(1, 2, 2, 3).Ncols(), 2);
}

namespace {
double first_of(const ColumnVector& v) { return v(1); }
}  // namespace

TEST(Expressions, RowVectorTransposeIsAColumn)
{
  RowVector r(3);
  r << 1 << 2 << 3;
  const ColumnVector c = r.t();
  EXPECT_EQ(c.Nrows(), 3);
  EXPECT_EQ(c.Ncols(), 1);
  EXPECT_EQ(c(3), 3.0);
  // Passing the transpose to a ColumnVector parameter shows that the conversion also works
  // implicitly.
  EXPECT_EQ(first_of(r.t()), 1.0);
}

TEST(Expressions, DivideInPlaceOnEveryKind)
{
  Matrix m = rows({{2, 4}});
  m /= 2;
  EXPECT_EQ(storage(m), (std::vector<double>{1, 2}));
  ColumnVector v = column({3, 6});
  v /= 3;
  EXPECT_EQ(storage(v), (std::vector<double>{1, 2}));
  RowVector r = rows({{8}});
  r /= 4;
  EXPECT_EQ(r(1), 2.0);
  SymmetricMatrix s(2);
  s = 6.0;
  s /= 3;
  // Each of the four elements becomes 6 / 3 = 2, and Sum() counts both mirrors.
  EXPECT_EQ(s.Sum(), 8.0);
  DiagonalMatrix d;
  d = column({2, 4});
  d /= 2;
  EXPECT_EQ(d.Sum(), 3.0);
  IdentityMatrix id(2);
  id /= 4;
  EXPECT_EQ(id.Sum(), 0.5);
}

TEST(Expressions, SymmetricInverseIsSymmetric)
{
  SymmetricMatrix s;
  s = rows({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}});
  const SymmetricMatrix inv = s.i();
  expect_near(Matrix(s * inv), arma::eye(3, 3), 1e-12);
  // is_symmetric() without a tolerance needs exactly equal mirrors, so rounding differences
  // between the two triangles of the computed inverse would fail here.
  EXPECT_TRUE(static_cast<const arma::mat&>(inv).is_symmetric());
  // Compound updates keep the symmetric kind symmetric.
  SymmetricMatrix t = s;
  // The 5 sits above the diagonal and is dropped. The next update puts it below, where it counts
  // for both mirrors: 1 + 5 = 6.
  t += rows({{0, 5, 0}, {0, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(t(1, 2), 1.0);
  t += rows({{0, 0, 0}, {5, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(t(1, 2), 6.0);
}

TEST(Expressions, CompoundUpdatesKeepDiagonalAndIdentityKinds)
{
  DiagonalMatrix d;
  d = column({1, 2});
  // A scalar touches just the diagonal here, giving 2 and 3. The next steps add 10 and 20,
  // dropping the 99s, then subtract 1, which leaves 11 and 22.
  d += 1.0;
  d += rows({{10, 99}, {99, 20}});
  d -= IdentityMatrix(2);
  EXPECT_EQ(storage(d), (std::vector<double>{11, 0, 0, 22}));
  IdentityMatrix id(2);
  id += 1.5;
  id -= 0.5;
  EXPECT_EQ(storage(id), (std::vector<double>{2, 0, 0, 2}));
}

TEST(Expressions, TransposeAndReverse)
{
  const Matrix m = rows({{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(storage(Matrix(m.Transpose())), storage(Matrix(m.t())));
  EXPECT_EQ(storage(Matrix(m.t())), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  const Matrix reversed = m.Reverse();
  // Reverse() flips rows and columns together, giving {{6, 5, 4}, {3, 2, 1}}.
  EXPECT_EQ(storage(reversed), (std::vector<double>{6, 3, 5, 2, 4, 1}));
}

TEST(Expressions, CompoundUpdatesOfDenseMatrices)
{
  Matrix m = rows({{1, 2}, {3, 4}});
  const Matrix b = rows({{1, 0}, {0, 1}});
  m += b * 2.0;
  m -= b;
  EXPECT_EQ(storage(m), (std::vector<double>{2, 3, 2, 5}));
  // *= with a matrix is a matrix product, and b is the identity, so this triples m.
  m *= b * 3.0;
  EXPECT_EQ(storage(m), (std::vector<double>{6, 9, 6, 15}));
  m *= 0.5;
  // On a dense matrix a scalar is added to every element, unlike on the diagonal kind above.
  m += 1.0;
  EXPECT_EQ(storage(m), (std::vector<double>{4, 5.5, 4, 8.5}));
}
