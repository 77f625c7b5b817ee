/*
 * Tests building 4 by 4 transforms from an axis and angle, Euler angles or quaternion entries, and
 * recovering those parameters from a matrix. Expected matrices come from independent helpers
 * written out in the anonymous namespace. Round trips then feed the built matrix to the inverse
 * function and compare parameters, or rebuild the matrix where the parameters are not unique.
 * Random tests use fixed seeds.
 */
#include "numerikon/rotations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {

// The elementary rotations of the Euler convention, written out.
Matrix Rx(double a) { return rows(3, 3, {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)}); }
Matrix Ry(double b) { return rows(3, 3, {std::cos(b), 0, -std::sin(b), 0, 1, 0, std::sin(b), 0, std::cos(b)}); }
Matrix Rz(double g) { return rows(3, 3, {std::cos(g), std::sin(g), 0, -std::sin(g), std::cos(g), 0, 0, 0, 1}); }

// Rotation by theta about the unit axis u in this library's sense:
// v at right angles to u goes to cos v - sin (u x v).
Matrix about_axis(const ColumnVector& u, double theta)
{
  // k is the cross product matrix, so k v = u x v. For u = (0, 0, 1), k(1, 2) is -1 and the result
  // has +sin(theta) there, which agrees with Rz.
  Matrix k(3, 3);
  k(1, 2) = -u(3), k(1, 3) = u(2), k(2, 1) = u(3), k(2, 3) = -u(1), k(3, 1) = -u(2), k(3, 2) = u(1);
  return Matrix(std::cos(theta) * IdentityMatrix(3) + (1 - std::cos(theta)) * (u * u.t()) - std::sin(theta) * k);
}

// Splits a 4 by 4 transform: the first three columns hold the rotation, the fourth holds the
// translation.
Matrix linear(const Matrix& aff) { return aff.SubMatrix(1, 3, 1, 3); }
ColumnVector translation(const Matrix& aff) { return aff.SubMatrix(1, 3, 4, 4); }

// Normalised normal draws favour no direction. Braced lists are evaluated left to right, so the
// order of the three draws is fixed.
ColumnVector random_unit(std::mt19937& gen)
{
  std::normal_distribution<double> n(0, 1);
  ColumnVector u = vec({n(gen), n(gen), n(gen)});
  return u / std::sqrt(u.SumSquare());
}

}  // namespace

TEST(MakeRot, AxisAndAngle)
{
  Matrix rot;
  // A rotation vector this short counts as no rotation and gives the exact identity, even with a
  // centre away from the origin.
  make_rot(vec({1e-9, 0, 0}), vec({5, 6, 7}), rot);
  EXPECT_EQ(maxdiff(rot, IdentityMatrix(4)), 0);

  // The vector's direction is the axis and its length is the angle, so (0, -2.5, 0) is a turn of
  // 2.5 about -y, which equals Ry(-2.5).
  struct Case {
    ColumnVector angles;
    Matrix want;
  } cases[] = {
      {vec({0.7, 0, 0}), Rx(0.7)},   {vec({-0.7, 0, 0}), Rx(-0.7)}, {vec({0, 1.2, 0}), Ry(1.2)},
      {vec({0, -2.5, 0}), Ry(-2.5)}, {vec({0, 0, 0.3}), Rz(0.3)},   {vec({0, 0, -3.0}), Rz(-3.0)},
  };
  for (const auto& c : cases) {
    make_rot(c.angles, vec({0, 0, 0}), rot);
    EXPECT_LT(maxdiff(linear(rot), c.want), 1e-6) << c.angles.t();
    EXPECT_EQ(translation(rot).SumAbsoluteValue(), 0);
  }

  // any axis through a centre: the centre stays, the rotation is the expected one
  std::mt19937 gen(11);
  for (int trial = 0; trial < 10; ++trial) {
    const ColumnVector u = random_unit(gen);
    const double theta = 0.1 + 0.3 * trial;
    const ColumnVector c = vec({1.5, -2, 30});
    make_rot(theta * u, c, rot);
    EXPECT_LT(maxdiff(linear(rot), about_axis(u, theta)), 1e-6);
    // The trailing 1 makes the translation column take part in the product, so this checks that
    // the centre maps onto itself.
    ColumnVector c1 = vec({1.5, -2, 30, 1});
    EXPECT_LT(maxdiff(rot * c1, c1), 1e-5);
    EXPECT_EQ(rot(4, 4), 1);
    EXPECT_EQ(Matrix(rot.SubMatrix(4, 4, 1, 3)).SumAbsoluteValue(), 0);
  }
}

TEST(EulerRotation, ComposesAboutTheCentreAndCountsParameters)
{
  // Three angles come first, then three translations.
  const ColumnVector p = vec({0.3, -0.4, 1.1, 5, -6, 7});
  const ColumnVector c = vec({10, 20, -5});
  Matrix aff;
  EXPECT_EQ(construct_rotmat_euler(p, 6, aff, c), 0);
  const Matrix r = Rx(0.3) * Ry(-0.4) * Rz(1.1);
  EXPECT_LT(maxdiff(linear(aff), r), 1e-6);
  // Rotating about c means x goes to r (x - c) + c, which leaves c - r c as translation; the
  // parameters' own shift is added on top.
  EXPECT_LT(maxdiff(translation(aff), c - r * c + p.Rows(4, 6)), 1e-5);

  // With a count of 2 the third angle is ignored, although p holds one.
  EXPECT_EQ(construct_rotmat_euler(p, 2, aff), 0);
  EXPECT_LT(maxdiff(linear(aff), Rx(0.3) * Ry(-0.4)), 1e-6);
  EXPECT_EQ(translation(aff).SumAbsoluteValue(), 0);

  // A count of 4 takes in the x shift only.
  EXPECT_EQ(construct_rotmat_euler(p, 4, aff), 0);
  EXPECT_LT(maxdiff(translation(aff), vec({5, 0, 0})), 1e-12);

  // A count above six returns 1, yet the matrix is still built from the six known parameters.
  EXPECT_EQ(construct_rotmat_euler(p, 12, aff), 1);
  EXPECT_LT(maxdiff(translation(aff), vec({5, -6, 7})), 1e-12);

  // The output need not have the right size beforehand: with no parameters it becomes a 4 by 4
  // identity.
  aff = Matrix(2, 2);
  EXPECT_EQ(construct_rotmat_euler(p, 0, aff), 0);
  EXPECT_EQ(maxdiff(aff, IdentityMatrix(4)), 0);

  // The vector must hold as many entries as the count asks for. A centre that is too short throws
  // as well, but its message is not pinned.
  EXPECT_EQ(thrown_message([&] { construct_rotmat_euler(vec({0.1, 0.2}), 3, aff); }),
            "Mat::operator(): index out of bounds");
  EXPECT_NE(thrown_message([&] { construct_rotmat_euler(p, 3, aff, vec({1, 2})); }), "");
}

TEST(QuaternionRotation, BuildsTheUnitQuaternionRotation)
{
  Matrix aff;
  EXPECT_EQ(construct_rotmat_quat(vec({0, 0, 0}), 3, aff), 0);
  EXPECT_LT(maxdiff(aff, IdentityMatrix(4)), 1e-12);

  // The three entries are the vector part of a unit quaternion, and the scalar part follows as
  // sqrt(1 - |v|^2). Here it is 0, a half turn about x, which negates y and z.
  EXPECT_EQ(construct_rotmat_quat(vec({1, 0, 0}), 3, aff), 0);
  EXPECT_LT(maxdiff(linear(aff), rows(3, 3, {1, 0, 0, 0, -1, 0, 0, 0, -1})), 1e-12);

  // u sin(theta/2) is the rotation by theta about u, about a centre, translation on top
  std::mt19937 gen(5);
  for (int trial = 0; trial < 8; ++trial) {
    const ColumnVector u = random_unit(gen);
    // Angles run from -1.3 to 1.5, so cos(theta/2) stays positive and matches the non-negative
    // root taken for the scalar part.
    const double theta = 0.4 * trial - 1.3;
    ColumnVector p = u * std::sin(theta / 2);
    // The operator &= stacks the translation below the quaternion entries, giving six parameters.
    p &= vec({1, 2, 3});
    const ColumnVector c = vec({-4, 0.5, 9});
    ASSERT_EQ(construct_rotmat_quat(p, 6, aff, c), 0);
    // The angle is negated because about_axis turns in the opposite sense to the quaternion.
    const Matrix r = about_axis(u, -theta);
    EXPECT_LT(maxdiff(linear(aff), r), 1e-6) << trial;
    EXPECT_LT(maxdiff(translation(aff), c - linear(aff) * c + vec({1, 2, 3})), 1e-5);
    ASSERT_EQ(construct_rotmat_quat(p, 3, aff, c), 0);  // no translation with three entries
    EXPECT_LT(maxdiff(translation(aff), c - linear(aff) * c), 1e-12);
  }

  testing::internal::CaptureStderr();
  // 0.36 + 0.64 + 0.000001 exceeds 1, so no scalar part exists. The matrix still held the last
  // trial's transform and must be reset to the identity.
  EXPECT_EQ(construct_rotmat_quat(vec({0.6, 0.8, 1e-3}), 3, aff), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Parameters do not form a valid axis - greater than unity\n");
  EXPECT_EQ(maxdiff(aff, IdentityMatrix(4)), 0);

  testing::internal::CaptureStderr();
  // A count below 3 only prints a message: all three entries are used anyway and 0 is returned.
  // The result is a half turn about z.
  EXPECT_EQ(construct_rotmat_quat(vec({0, 0, 1}), 1, aff), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can only do 3 or more, not 1\n");
  EXPECT_LT(maxdiff(linear(aff), rows(3, 3, {-1, 0, 0, 0, -1, 0, 0, 0, 1})), 1e-12);

  EXPECT_EQ(construct_rotmat_quat(vec({0, 0, 0, 1, 2, 3, 4}), 7, aff), 1);
  EXPECT_LT(maxdiff(translation(aff), vec({1, 2, 3})), 1e-12);
}

TEST(RotationParameters, EulerAnglesRoundTrip)
{
  std::mt19937 gen(3);
  // The middle angle stays inside +-pi/2 because beyond it a second set of angles describes the
  // same matrix. The margins keep rounding from flipping an angle near +-pi and avoid the loss of
  // accuracy near +-pi/2.
  std::uniform_real_distribution<double> full(-pi + 1e-3, pi - 1e-3), half(-pi / 2 + 1e-2, pi / 2 - 1e-2);
  ColumnVector angles(3);
  Matrix aff;
  for (int trial = 0; trial < 50; ++trial) {
    const ColumnVector p = vec({full(gen), half(gen), full(gen)});
    construct_rotmat_euler(p, 3, aff);
    EXPECT_EQ(rotmat2euler(angles, aff), 0);
    EXPECT_LT(maxdiff(angles, p), 5e-5) << p.t();
  }
  // straight up: the z rotation is folded into x
  construct_rotmat_euler(vec({0.4, pi / 2, 0.3}), 3, aff);
  rotmat2euler(angles, aff);
  EXPECT_NEAR(angles(2), pi / 2, 1e-6);
  EXPECT_EQ(angles(3), 0);
  Matrix rebuilt;
  // With the middle angle at pi/2 the matrix depends only on x minus z, so 0.4 and 0.3 give the
  // same matrix as 0.1 and 0. Hence the matrices are compared, not the angles.
  construct_rotmat_euler(angles, 3, rebuilt);
  EXPECT_LT(maxdiff(rebuilt, aff), 1e-5);

  // The output vector is not resized, so the caller must supply three elements.
  ColumnVector too_short(2);
  EXPECT_EQ(thrown_message([&] { rotmat2euler(too_short, aff); }), "Mat::operator(): index out of bounds");
}

TEST(RotationParameters, QuaternionRoundTripInEveryBranch)
{
  ColumnVector q(3);
  Matrix aff;
  construct_rotmat_quat(vec({1, 0, 0}), 3, aff);
  rotmat2quat(q, aff);
  EXPECT_LT(maxdiff(q, vec({1, 0, 0})), 1e-7);

  // A unit vector, as 4/9 + 1/9 + 4/9 = 1. At 170 degrees the trace is 1 + 2 cos(170 deg), about
  // -0.97.
  const ColumnVector u = vec({2.0 / 3, -1.0 / 3, 2.0 / 3});
  const double theta = 170 * pi / 180;
  Matrix r = IdentityMatrix(4);
  r.SubMatrix(1, 3, 1, 3) = about_axis(u, -theta);  // the rotation whose quaternion is u sin(85 deg)
  EXPECT_EQ(rotmat2quat(q, r), 0);
  EXPECT_LT(maxdiff(q, u * std::sin(theta / 2)), 1e-6);
  construct_rotmat_quat(q, 3, aff);
  EXPECT_LT(maxdiff(aff, r), 1e-6);

  // large angles about axes near x, y and z take the three non-positive-trace rows
  std::mt19937 gen(8);
  for (int trial = 0; trial < 60; ++trial) {
    ColumnVector axis = random_unit(gen);
    // Adding +-3 to one component makes it dominate, and the remainder by 3 cycles through x, y
    // and z.
    axis(trial % 3 + 1) = axis(trial % 3 + 1) + 3.0 * (trial % 2 ? 1 : -1);
    axis = axis / std::sqrt(axis.SumSquare());
    // The first thirty angles lie between 0.2 and 0.49 and have a positive trace; the rest lie
    // between 2.9 and 3.19, where it is negative. Just past pi the round trip still returns p,
    // since the scalar part is always taken as non-negative.
    const double angle = (trial < 30 ? 0.2 : 2.6) + 0.01 * trial;
    const ColumnVector p = axis * std::sin(angle / 2);
    construct_rotmat_quat(p, 3, aff);
    rotmat2quat(q, aff);
    EXPECT_LT(maxdiff(q, p), 1e-6) << trial;
  }
}

TEST(RotationAxis, NullSpaceOfTheRotation)
{
  std::mt19937 gen(21);
  ColumnVector axis;
  Matrix aff;
  for (int trial = 0; trial < 10; ++trial) {
    const ColumnVector u = random_unit(gen);
    make_rot((0.3 + 0.25 * trial) * u, vec({0, 0, 0}), aff);
    EXPECT_EQ(getrotaxis(axis, linear(aff)), 0);
    ASSERT_EQ(axis.Nrows(), 3);
    // An axis and its opposite span the same line, so the sign returned is arbitrary and only the
    // size of the dot product is compared.
    EXPECT_NEAR(std::fabs((axis.t() * u).AsScalar()), 1.0, 1e-6);
  }

  // identity: every direction qualifies, the last singular vector is taken
  EXPECT_EQ(getrotaxis(axis, IdentityMatrix(3)), 0);
  EXPECT_NEAR(axis.SumSquare(), 1.0, 1e-12);

  // orthogonal without a fixed axis: axis left as it was
  axis = vec({7, 8, 9});
  // Minus the identity reverses each vector, so none stays fixed, but it passes the orthogonality
  // check and the call returns 0.
  EXPECT_EQ(getrotaxis(axis, Matrix(-1.0 * IdentityMatrix(3))), 0);
  EXPECT_EQ(maxdiff(axis, vec({7, 8, 9})), 0);

  testing::internal::CaptureStderr();
  // A shear: multiplied by its transpose it gives 1.01 in the first cell instead of 1.
  EXPECT_EQ(getrotaxis(axis, rows(3, 3, {1, 0.1, 0, 0, 1, 0, 0, 0, 1})), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed orthogonality check!\n");
  EXPECT_EQ(maxdiff(axis, vec({7, 8, 9})), 0);

  // This matrix is orthogonal, so it is its 4 by 4 size that gets refused.
  EXPECT_NE(thrown_message([&] { getrotaxis(axis, Matrix(IdentityMatrix(4))); }), "");
}
