/*
 * Checks the affine-transform routines by computing each expected matrix a second way: by hand, by
 * inverting the result, by squaring it, or by summing over a grid. Small builders turn a linear
 * part and a translation into a 4 x 4 matrix, and the tests compare through maxdiff with
 * tolerances fitted to the arithmetic. Transforms are often made by compose_aff and then handed to
 * the routine under test, so a fault in composing can show up in later tests too. Random inputs
 * use fixed seeds, which makes a failure repeatable.
 */
#include "numerikon/affine.h"
#include "numerikon/rotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {

// Starts from the identity so that row 4 stays 0 0 0 1; SubMatrix bounds are 1-based and
// inclusive, so column 4 receives t.
Matrix affine(const Matrix& linear, const ColumnVector& t)
{
  Matrix a = IdentityMatrix(4);
  a.SubMatrix(1, 3, 1, 3) = linear;
  a.SubMatrix(1, 3, 4, 4) = t;
  return a;
}

Matrix translation(const ColumnVector& t) { return affine(IdentityMatrix(3), t); }

// construct_rotmat_euler fills r, and the upper 3 x 3 block is cut out because the callers
// multiply it with 3 x 3 factors.
Matrix euler_rotation(double a1, double a2, double a3)
{
  Matrix r;
  construct_rotmat_euler(vec({a1, a2, a3}), 3, r);
  return r.SubMatrix(1, 3, 1, 3);
}

}  // namespace

TEST(ComposeAffine, ParameterCounts)
{
  // Entries 1-3 are angles, 4-6 the translation, 7-9 scales and 10-12 skews; all twelve are
  // present, so each case varies only how many are used.
  const ColumnVector p = vec({0.1, -0.2, 0.3, 1, 2, 3, 1.5, 2.5, 3.5, 0.1, 0.2, 0.3});
  const ColumnVector c = vec({4, -5, 6});
  const Matrix r = euler_rotation(0.1, -0.2, 0.3);
  // The linear part is rotation, then skew, then scale, in that product order. The translation c -
  // a c + t keeps c as the centre: applied to c it gives a c + c - a c + t = c + t, so c moves by
  // exactly (1, 2, 3).
  const auto expected = [&](const Matrix& k, const Matrix& s) {
    const Matrix a = r * k * s;
    return affine(a, c - a * c + vec({1, 2, 3}));
  };
  const auto diag3 = [](double a, double b, double d) { return rows(3, 3, {a, 0, 0, 0, b, 0, 0, 0, d}); };
  const auto skew = [](double a, double b, double d) { return rows(3, 3, {1, a, b, 0, 1, d, 0, 0, 1}); };
  const Matrix ident = IdentityMatrix(3);

  // Scales not covered by n repeat the first one: n = 7 gives 1.5 on all axes, n = 8 gives 1.5,
  // 2.5, 1.5. Skews not covered are 0, and a count of 20 acts like 12.
  struct Case {
    int n;
    Matrix want;
  } cases[] = {
      {6, expected(ident, ident)},
      {7, expected(ident, diag3(1.5, 1.5, 1.5))},
      {8, expected(ident, diag3(1.5, 2.5, 1.5))},
      {9, expected(ident, diag3(1.5, 2.5, 3.5))},
      {10, expected(skew(0.1, 0, 0), diag3(1.5, 2.5, 3.5))},
      {11, expected(skew(0.1, 0.2, 0), diag3(1.5, 2.5, 3.5))},
      {12, expected(skew(0.1, 0.2, 0.3), diag3(1.5, 2.5, 3.5))},
      {20, expected(skew(0.1, 0.2, 0.3), diag3(1.5, 2.5, 3.5))},
  };
  Matrix aff;
  for (const auto& k : cases) {
    EXPECT_EQ(compose_aff(p, k.n, c, aff, construct_rotmat_euler), 0);
    EXPECT_LT(maxdiff(aff, k.want), 1e-5) << k.n;
  }

  // A 2 x 2 start value makes both a resize and an overwrite visible: a count of 0 succeeds, a
  // null function fails with -1, and neither may touch the output.
  aff = rows(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(compose_aff(p, 0, c, aff, construct_rotmat_euler), 0);
  EXPECT_EQ(maxdiff(aff, rows(2, 2, {1, 2, 3, 4})), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(compose_aff(p, 12, c, aff, nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No params2rotmat function specified\n");
  EXPECT_EQ(maxdiff(aff, rows(2, 2, {1, 2, 3, 4})), 0);
}

TEST(DecomposeAffine, InvertsComposition)
{
  std::mt19937 gen(17);
  // Angles stay inside a quarter turn (1.2 < 1.571), where Euler angles are unique, and scales
  // stay positive; outside such ranges different parameters can build the same matrix and the
  // comparison would fail.
  std::uniform_real_distribution<double> angle(-1.2, 1.2), shift(-20, 20), scale(0.5, 2), skew(-0.3, 0.3);
  const ColumnVector c = vec({12, -3, 40});
  for (int trial = 0; trial < 20; ++trial) {
    const bool quat = trial % 2;
    ColumnVector p(12);
    // Quaternion entries reach at most 0.4 * 1.2 = 0.48, so their squares sum to at most 0.6912
    // and leave a real scalar part for a unit quaternion.
    for (int k = 1; k <= 3; ++k) p(k) = quat ? 0.4 * angle(gen) : angle(gen);
    for (int k = 4; k <= 6; ++k) p(k) = shift(gen);
    for (int k = 7; k <= 9; ++k) p(k) = scale(gen);
    for (int k = 10; k <= 12; ++k) p(k) = skew(gen);
    const params2rotmat_fn build = quat ? params2rotmat_fn(construct_rotmat_quat) : params2rotmat_fn(construct_rotmat_euler);
    const rotmat2params_fn parameters = quat ? rotmat2quat : rotmat2euler;
    Matrix aff;
    compose_aff(p, 12, c, aff, build);
    // Deliberately too short: decompose_aff has to enlarge it to 12 entries.
    ColumnVector q(3);
    ASSERT_EQ(decompose_aff(q, aff, c, parameters), 0);
    ASSERT_EQ(q.Nrows(), 12);
    // Translations get the looser bound because recovering them multiplies errors in the linear
    // part by centre coordinates as large as 40.
    for (int k = 1; k <= 12; ++k) EXPECT_NEAR(q(k), p(k), k >= 4 && k <= 6 ? 1e-4 : 1e-5) << trial << " entry " << k;
  }

  // A vector longer than 12 keeps its length; the identity fills the first 12 entries with zeros,
  // apart from the unit scales in 7-9.
  ColumnVector q(15);
  ASSERT_EQ(decompose_aff(q, IdentityMatrix(4), rotmat2euler), 0);
  EXPECT_EQ(q.Nrows(), 15);
  EXPECT_EQ(maxdiff(q.Rows(1, 12), vec({0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0})), 0);

  // The failing call still enlarges the vector to 12 entries, so callers cannot rely on its old
  // length after -1.
  ColumnVector r(3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(decompose_aff(r, IdentityMatrix(4), nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No rotmat2params function specified\n");
  EXPECT_EQ(r.Nrows(), 12);
}

TEST(HalfwayAffine, SplitsIntoTwoStepsWithOneTranslation)
{
  // Cases with known roots: a pure translation is halved, and scales 4, 9, 16 become 2, 3, 4.
  EXPECT_LT(maxdiff(sqrtaff(IdentityMatrix(4)), IdentityMatrix(4)), 1e-7);
  EXPECT_LT(maxdiff(sqrtaff(translation(vec({2, -4, 6}))), translation(vec({1, -2, 3}))), 1e-6);
  EXPECT_LT(maxdiff(sqrtaff(affine(rows(3, 3, {4, 0, 0, 0, 9, 0, 0, 0, 16}), vec({0, 0, 0}))),
                    affine(rows(3, 3, {2, 0, 0, 0, 3, 0, 0, 0, 4}), vec({0, 0, 0}))),
            1e-6);

  // rigid transforms: M M is the transform, M the rotation by half the angle;
  // above 120 degrees and at the half turn the quaternion comes from the diagonal
  const ColumnVector u = vec({2.0 / 7, 3.0 / 7, 6.0 / 7});
  for (double degrees : {30.0, 100.0, 150.0, 179.0, 180.0}) {
    const double theta = degrees * pi / 180;
    Matrix rot, half;
    // The first argument is axis times angle. u has unit length, since (4 + 9 + 36) / 49 = 1, so
    // the vector's length is theta itself.
    make_rot(theta * u, vec({0, 0, 0}), rot);
    make_rot(theta / 2 * u, vec({0, 0, 0}), half);
    const Matrix mat = translation(vec({3, -1, 2})) * rot;
    const Matrix m = sqrtaff(mat);
    const Matrix m_linear = m.SubMatrix(1, 3, 1, 3), h_linear = half.SubMatrix(1, 3, 1, 3);
    // a half turn is also one about -u: either halving will do
    const double off = std::min(maxdiff(m_linear, h_linear), maxdiff(m_linear, h_linear.t()));
    EXPECT_LT(degrees < 180 ? maxdiff(m_linear, h_linear) : off, 2e-6) << degrees;
    // Squaring also covers the translation, which the comparison of linear parts above leaves out.
    EXPECT_LT(maxdiff(m * m, mat), 1e-5) << degrees;
  }

  // half turns about any axis: the quaternion's length may round above 1; the
  // scalar part there is a square root of single-precision rounding, hence 1e-3
  std::mt19937 gen(1);
  std::normal_distribution<double> normal(0, 1);
  for (int trial = 0; trial < 10; ++trial) {
    ColumnVector axis = vec({normal(gen), normal(gen), normal(gen)});
    axis = axis / std::sqrt(axis.SumSquare());
    Matrix rot;
    make_rot(pi * axis, vec({0, 0, 0}), rot);
    const Matrix m = sqrtaff(rot);
    EXPECT_LT(maxdiff(m * m, rot), 1e-3) << axis.t();
  }

  // scales and skews too: mat = N M with N and M sharing their translation
  ColumnVector p = vec({0.2, -0.1, 0.3, 5, -6, 7, 1.2, 0.8, 1.5, 0.1, -0.2, 0.05});
  Matrix mat;
  compose_aff(p, 12, vec({0, 0, 0}), mat, construct_rotmat_euler);
  const Matrix m = sqrtaff(mat);
  // Solving mat = N M for N gives the second step, whose column 4 must match that of M.
  const Matrix n = mat * m.i();
  EXPECT_LT(maxdiff(n.SubMatrix(1, 3, 4, 4), m.SubMatrix(1, 3, 4, 4)), 1e-5);
  // Row 4 has to remain 0 0 0 1 almost to the last bit.
  EXPECT_LT(maxdiff(Matrix(m.SubMatrix(4, 4, 1, 4)), Matrix(IdentityMatrix(4).SubMatrix(4, 4, 1, 4))), 0.0 + 1e-15);
}

TEST(RmsDeviation, MatchesTheAverageOverTheBall)
{
  // The length is sqrt(9 + 16 + 144) = 13. A translation moves every point equally far, so the
  // radius must not matter, not even 0.
  const ColumnVector t = vec({3, 4, 12});
  EXPECT_EQ(rms_deviation(IdentityMatrix(4), IdentityMatrix(4), 50.0f), 0.0f);
  for (float rmax : {0.0f, 1.0f, 80.0f}) EXPECT_NEAR(rms_deviation(translation(t), IdentityMatrix(4), rmax), 13.0, 1e-5);

  // the closed form against a grid over the ball about a centre
  Matrix a1;
  compose_aff(vec({0.1, 0.2, -0.1, 1, -2, 3, 1.1, 0.9, 1.05}), 9, vec({0, 0, 0}), a1, construct_rotmat_euler);
  const Matrix a2 = affine(rows(3, 3, {1, 0.05, 0, 0, 1, 0, 0.02, 0, 0.95}), vec({0.5, 0, -1}));
  const ColumnVector c = vec({10, -20, 5});
  const double radius = 30;
  // For a point q = a2 p, d q is the displacement a1 p - a2 p. Both bottom rows are 0 0 0 1, so
  // the fourth component is 0 and adds nothing to the sum of squares.
  const Matrix d = a1 * a2.i() - IdentityMatrix(4);
  double sum = 0;
  long count = 0;
  // Cells are 2 * 30 / 60 = 1 wide and sampled at their middles, the first at -29.5; the stepped
  // edge of the ball is why 1% is allowed below.
  const int steps = 60;
  for (int i = 0; i < steps; ++i)
    for (int j = 0; j < steps; ++j)
      for (int k = 0; k < steps; ++k) {
        const double x = -radius + (i + 0.5) * 2 * radius / steps, y = -radius + (j + 0.5) * 2 * radius / steps,
                     z = -radius + (k + 0.5) * 2 * radius / steps;
        if (x * x + y * y + z * z > radius * radius) continue;
        const ColumnVector p = vec({c(1) + x, c(2) + y, c(3) + z, 1});
        sum += Matrix(d * p).SumSquare();
        ++count;
      }
  const double grid = std::sqrt(sum / count);
  EXPECT_NEAR(rms_deviation(a1, a2, c, static_cast<float>(radius)), grid, 0.01 * grid);
  // 3 x 3 matrices stand for their linear part
  EXPECT_NEAR(rms_deviation(a1.SubMatrix(1, 3, 1, 3), a1, 10.0f), std::sqrt(1 + 4 + 9.0), 1e-5);
}

// EXPECT_EXIT runs each call in a child process, so the exit with code 251 does not end the test
// run. A wrong shape is tried in either argument.
TEST(RmsDeviationDeathTest, OtherShapesEndTheProcess)
{
  EXPECT_EXIT(rms_deviation(Matrix(3, 4), IdentityMatrix(4), 1.0f), testing::ExitedWithCode(251),
              "ERROR:: Can only calculate RMS deviation for 4x4 or 3x3 matrices");
  EXPECT_EXIT(rms_deviation(IdentityMatrix(4), Matrix(2, 2), 1.0f), testing::ExitedWithCode(251),
              "Can only calculate RMS deviation");
}

// For mni_to_imgvox the arithmetic is (-10 + 90) / 2 = 40, (0 + 126) / 2 = 63 and (10 + 72) / 2 =
// 41.
TEST(VoxelMapping, MillimetresAndBack)
{
  const ColumnVector xyz = vec({10, 20, 30});
  EXPECT_LT(maxdiff(vox_to_vox(xyz, vec({2, 2, 2}), vec({2, 2, 2}), IdentityMatrix(4)), xyz), 1e-12);
  // voxel sizes and a translation: (10*2 + 1, 20*3 - 2, 30*4) / (1, 2, 4)
  EXPECT_LT(maxdiff(vox_to_vox(xyz, vec({2, 3, 4}), vec({1, 2, 4}), translation(vec({1, -2, 0}))),
                    vec({21, 29, 30})),
            1e-12);
  // The fourth coordinate becomes 2, and vox_to_vox must divide by it: 10, 20, 30 turn into 5, 10,
  // 15.
  Matrix homogeneous = IdentityMatrix(4);
  homogeneous(4, 4) = 2;
  EXPECT_LT(maxdiff(vox_to_vox(xyz, vec({1, 1, 1}), vec({1, 1, 1}), homogeneous), vec({5, 10, 15})), 1e-12);

  // row 4 is not used; the origin is added first
  EXPECT_LT(maxdiff(mni_to_imgvox(vec({-10, 0, 10}), vec({90, 126, 72}), homogeneous, vec({2, 2, 2})),
                    vec({40, 63, 41})),
            1e-12);
}

TEST(SymmetricOrthogonalisation, NearestOrthonormalColumns)
{
  // Here (a'a)^(-1/2) is diag(1/2, 1/3), which turns diag(2, 3) into the identity.
  Matrix m = rows(2, 2, {2, 0, 0, 3});
  symm_orth(m);
  EXPECT_LT(maxdiff(m, IdentityMatrix(2)), 1e-12);

  // Columns that are already orthonormal must come back unchanged.
  Matrix q = euler_rotation(0.3, 0.2, -0.5);
  const Matrix before = q;
  symm_orth(q);
  EXPECT_LT(maxdiff(q, before), 1e-6);  // the rotation was built in single precision

  // Being taller than wide, the result can have orthonormal columns but not rows, so o'o is tested
  // and not o o'.
  const Matrix a = random_matrix(5, 3, 2);
  Matrix o = a;
  symm_orth(o);
  EXPECT_LT(maxdiff(o.t() * o, IdentityMatrix(3)), 1e-12);
  // o = a S with S = (a'a)^(-1/2) symmetric: a'o is symmetric
  const Matrix s = a.t() * o;
  EXPECT_LT(maxdiff(s, s.t()), 1e-12);
}
