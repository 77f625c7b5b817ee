/*
 * Checks the quaternion, inverse, 3 x 3 matrix and orientation routines against hand-worked values
 * and by round trip. The affine helper builds the inputs row by row, and expectNear compares all
 * sixteen elements. In the quaternion tests, fixed cases pin the sign and scale conventions, and
 * the output of nifti_mat44_to_quatern then goes back through nifti_quatern_to_mat44 to show that
 * the two undo each other.
 */
#include "nifti/legacyFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NiftiIO;
using namespace NiftiIO::legacy;

namespace {

// rows12 must hold at least twelve values, since the iterator advances without an end check. They
// fill rows 0 to 2; the last row becomes 0 0 0 1.
mat44 affine(std::initializer_list<float> rows12) {
  mat44 R = {};
  auto it = rows12.begin();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) R.m[i][j] = *it++;
  R.m[3][3] = 1.0f;
  return R;
}

void expectNear(const mat44& A, const mat44& B, float tol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(A.m[i][j], B.m[i][j], tol) << "element " << i << "," << j;
}

}  // namespace

TEST(Quaternion, IdentityRotationScalesAndOffsets) {
  mat44 R = nifti_quatern_to_mat44(0, 0, 0, 10, 20, 30, 2, 2, 2, 1);
  expectNear(R, affine({2, 0, 0, 10, 0, 2, 0, 20, 0, 0, 2, 30}), 0);
  // A qfac of -1 negates the third column, so the voxel size 2 appears as -2.
  R = nifti_quatern_to_mat44(0, 0, 0, 10, 20, 30, 2, 2, 2, -1);
  EXPECT_EQ(R.m[2][2], -2.0f);
  // non-positive voxel sizes count as 1
  R = nifti_quatern_to_mat44(0, 0, 0, 0, 0, 0, 0, -3, 0, 1);
  expectNear(R, affine({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), 0);
}

TEST(Quaternion, ReflectedAffineGivesDocumentedForm) {
  // The determinant is -8, so qfac must be -1. Undoing that flip leaves diag(-1, 1, -1), a half
  // turn about y, hence (b, c, d) = (0, 1, 0).
  const mat44 R = affine({-2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3});
  double b, c, d, x, y, z, dx, dy, dz, qfac;
  nifti_mat44_to_quatern(R, b, c, d, x, y, z, dx, dy, dz, qfac);
  EXPECT_NEAR(dx, 2, 1e-6);
  EXPECT_NEAR(dy, 2, 1e-6);
  EXPECT_NEAR(dz, 2, 1e-6);
  EXPECT_EQ(qfac, -1);
  EXPECT_NEAR(b, 0, 1e-6);
  EXPECT_NEAR(c, 1, 1e-6);
  EXPECT_NEAR(d, 0, 1e-6);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(z, 3);
  expectNear(nifti_quatern_to_mat44(b, c, d, x, y, z, dx, dy, dz, qfac), R, 1e-6f);
}

TEST(Quaternion, RoundTripOfRotationsAndReflections) {
  // rotations about oblique axes (all branches of the quaternion extraction), with and without a flip
  const double angles[] = {0.3, 1.5, 3.0, 3.14159};
  const double axes[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}};
  for (double ang : angles) {
    for (const auto& ax : axes) {
      const double n = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
      // Dividing by n makes the axis a unit vector, so (b, c, d) is u sin(ang/2), the form the
      // quaternion routine expects.
      const double s = std::sin(ang / 2) / n;
      const mat44 rot = nifti_quatern_to_mat44(float(ax[0] * s), float(ax[1] * s), float(ax[2] * s), -5, 7, 9,
                                               1.5f, 2.0f, 2.5f, 1);
      for (int flip = 0; flip < 2; ++flip) {
        mat44 R = rot;
        // Negating one column reverses the sign of the determinant, which is what qfac has to
        // report.
        if (flip)
          for (int i = 0; i < 3; ++i) R.m[i][2] = -R.m[i][2];
        double b, c, d, x, y, z, dx, dy, dz, qfac;
        nifti_mat44_to_quatern(R, b, c, d, x, y, z, dx, dy, dz, qfac);
        EXPECT_EQ(qfac, flip ? -1 : 1);
        SCOPED_TRACE(ang);
        // Matrices are compared rather than quaternions, because q and -q describe the same
        // rotation.
        expectNear(nifti_quatern_to_mat44(b, c, d, x, y, z, dx, dy, dz, qfac), R, 2e-5f);
      }
    }
  }
}

TEST(Inverse, AffineInverseAndSingularCase) {
  const mat44 R = affine({0, -2, 0, 4, 3, 0, 0, -1, 0, 0, 0.5f, 2});
  const mat44 Ri = nifti_mat44_inverse(R);
  // R * Ri = identity
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(R.m[i][k]) * Ri.m[k][j];
      EXPECT_NEAR(s, i == j ? 1 : 0, 1e-6);
    }
  // The second row is twice the first, so no inverse exists. The 0 at [3][3], which is 1 in an
  // affine inverse, lets a caller detect this.
  const mat44 S = nifti_mat44_inverse(affine({1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0}));
  EXPECT_EQ(S.m[3][0], 0.0f);
  EXPECT_EQ(S.m[3][3], 0.0f);
  EXPECT_FLOAT_EQ(nifti_mat33_determ(mat44_to_mat33(R)), 3.0f);
}

TEST(Matrix33, NormsProductAndPolar) {
  const mat33 A = {{{1, -2, 0}, {0, 3, -4}, {5, 0, 0}}};
  // Largest sum of absolute values: the rows give 3, 7, 5 and the columns 6, 5, 4.
  EXPECT_EQ(nifti_mat33_rownorm(A), 7.0f);
  EXPECT_EQ(nifti_mat33_colnorm(A), 6.0f);
  const mat33 I = nifti_mat33_mul(A, nifti_mat33_inverse(A));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(I.m[i][j], i == j ? 1 : 0, 1e-6);
  // the polar factor of a singular matrix is still orthogonal
  const mat33 singular = {{{1, 1, 0}, {1, 1, 0}, {0, 0, 1}}};
  const mat33 P = nifti_mat33_polar(singular);
  mat33 Pt;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Pt.m[i][j] = P.m[j][i];
  // Pt * P holds the dot products of P's columns, so the identity means they are orthonormal.
  const mat33 PtP = nifti_mat33_mul(Pt, P);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(PtP.m[i][j], i == j ? 1 : 0, 1e-4);
}

TEST(Orientation, CodesOfCommonAffines) {
  struct Case {
    mat44 R;
    int i, j, k;
  } cases[] = {
      {affine({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), 2, 3, 5},
      {affine({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), 1, 3, 5},
      {affine({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), 0, 0, 0},
      // zero third column: replaced by the cross product of the first two
      {affine({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}), 1, 3, 5},
      // coronal slices: i L->R, j I->S, k A->P
      {affine({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0}), 1, 5, 4},
      // slightly oblique
      {affine({0.99f, 0.1f, 0, 0, -0.1f, 0.99f, 0, 0, 0, 0, -1, 0}), 1, 3, 6},
  };
  for (const auto& c : cases) {
    // No expected code is negative, so an output left unwritten fails the comparison.
    int i = -1, j = -1, k = -1;
    nifti_mat44_to_orientation(c.R, &i, &j, &k);
    EXPECT_EQ(i, c.i);
    EXPECT_EQ(j, c.j);
    EXPECT_EQ(k, c.k);
  }
  int i = 7;
  // One null output makes the call write nothing. The same variable serves as first and third
  // output, so a write through either would replace the 7, which is outside the codes 0 to 6.
  nifti_mat44_to_orientation(cases[0].R, &i, nullptr, &i);
  EXPECT_EQ(i, 7);
}
