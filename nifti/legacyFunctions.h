// Float 4x4 / 3x3 matrix records and the classic NIfTI-1 affine, quaternion and
// orientation routines. Header-only so that libraries needing only the geometry
// (the maths library, the fitting program) do not have to link the file reader.
#ifndef NIFTI_LEGACYFUNCTIONS_H
#define NIFTI_LEGACYFUNCTIONS_H

#include <cmath>

namespace NiftiIO {

// Indexed m[row][column]; as an affine, column 3 holds the translation and columns 0 to 2 the
// directions of the voxel axes.
struct mat44 {
  float m[4][4];
};

struct mat33 {
  float m[3][3];
};

namespace legacy {

// The sum is formed in double and rounded to float only on return, so a tiny nonzero determinant
// can come back as 0: a diagonal of 1e-16 gives 1e-48, below the float range.
inline float nifti_mat33_determ(mat33 R) {
  const double r11 = R.m[0][0], r12 = R.m[0][1], r13 = R.m[0][2];
  const double r21 = R.m[1][0], r22 = R.m[1][1], r23 = R.m[1][2];
  const double r31 = R.m[2][0], r32 = R.m[2][1], r33 = R.m[2][2];
  return static_cast<float>(r11 * r22 * r33 - r11 * r32 * r23 - r21 * r12 * r33 + r21 * r32 * r13 +
                            r31 * r12 * r23 - r31 * r22 * r13);
}

// Inverse by cofactors; a singular matrix yields its (undivided) cofactor matrix.
inline mat33 nifti_mat33_inverse(mat33 R) {
  const double r11 = R.m[0][0], r12 = R.m[0][1], r13 = R.m[0][2];
  const double r21 = R.m[1][0], r22 = R.m[1][1], r23 = R.m[1][2];
  const double r31 = R.m[2][0], r32 = R.m[2][1], r33 = R.m[2][2];
  double deti = r11 * r22 * r33 - r11 * r32 * r23 - r21 * r12 * r33 + r21 * r32 * r13 +
                r31 * r12 * r23 - r31 * r22 * r13;
  // Only an exact zero counts as singular; a nearly singular matrix is divided as usual and can
  // give very large entries.
  deti = (deti != 0.0) ? 1.0 / deti : 1.0;
  mat33 Q;
  // The cofactors are stored transposed, as an inverse needs: row 0 of Q is built from columns 1
  // and 2 of R.
  Q.m[0][0] = static_cast<float>(deti * (r22 * r33 - r32 * r23));
  Q.m[0][1] = static_cast<float>(deti * (-r12 * r33 + r32 * r13));
  Q.m[0][2] = static_cast<float>(deti * (r12 * r23 - r22 * r13));
  Q.m[1][0] = static_cast<float>(deti * (-r21 * r33 + r31 * r23));
  Q.m[1][1] = static_cast<float>(deti * (r11 * r33 - r31 * r13));
  Q.m[1][2] = static_cast<float>(deti * (-r11 * r23 + r21 * r13));
  Q.m[2][0] = static_cast<float>(deti * (r21 * r32 - r31 * r22));
  Q.m[2][1] = static_cast<float>(deti * (-r11 * r32 + r31 * r12));
  Q.m[2][2] = static_cast<float>(deti * (r11 * r22 - r21 * r12));
  return Q;
}

// Inverse of an affine (row 3 taken as 0 0 0 1); row 3 of a singular input's result is zero.
inline mat44 nifti_mat44_inverse(mat44 R) {
  const double r11 = R.m[0][0], r12 = R.m[0][1], r13 = R.m[0][2];
  const double r21 = R.m[1][0], r22 = R.m[1][1], r23 = R.m[1][2];
  const double r31 = R.m[2][0], r32 = R.m[2][1], r33 = R.m[2][2];
  const double v1 = R.m[0][3], v2 = R.m[1][3], v3 = R.m[2][3];
  const double det = r11 * r22 * r33 - r11 * r32 * r23 - r21 * r12 * r33 + r21 * r32 * r13 +
                     r31 * r12 * r23 - r31 * r22 * r13;
  const double deti = (det != 0.0) ? 1.0 / det : 1.0;
  // Held in double so that the translation below is computed from unrounded values.
  const double q[3][3] = {
      {deti * (r22 * r33 - r32 * r23), deti * (-r12 * r33 + r32 * r13), deti * (r12 * r23 - r22 * r13)},
      {deti * (-r21 * r33 + r31 * r23), deti * (r11 * r33 - r31 * r13), deti * (-r11 * r23 + r21 * r13)},
      {deti * (r21 * r32 - r31 * r22), deti * (-r11 * r32 + r31 * r12), deti * (r11 * r22 - r21 * r12)}};
  mat44 Q;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) Q.m[i][j] = static_cast<float>(q[i][j]);
    // Undoes the shift after the inverse rotation and scaling. With a scale of 2 and a shift of 10
    // along one axis, q is 0.5 and the new shift is -5.
    Q.m[i][3] = static_cast<float>(-(q[i][0] * v1 + q[i][1] * v2 + q[i][2] * v3));
  }
  Q.m[3][0] = Q.m[3][1] = Q.m[3][2] = 0.0f;
  Q.m[3][3] = (det == 0.0) ? 0.0f : 1.0f;
  return Q;
}

// Largest sum of absolute values along a row: a row of 1, -2, 3 counts as 6. Together with the
// column norm it sets the scale factor in nifti_mat33_polar.
inline float nifti_mat33_rownorm(mat33 A) {
  double best = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double r = std::fabs(A.m[i][0]) + std::fabs(A.m[i][1]) + std::fabs(A.m[i][2]);
    if (i == 0 || r > best) best = r;
  }
  return static_cast<float>(best);
}

inline float nifti_mat33_colnorm(mat33 A) {
  double best = 0.0;
  for (int j = 0; j < 3; ++j) {
    const double c = std::fabs(A.m[0][j]) + std::fabs(A.m[1][j]) + std::fabs(A.m[2][j]);
    if (j == 0 || c > best) best = c;
  }
  return static_cast<float>(best);
}

// Gives A times B in that order, with the sums in double.
inline mat33 nifti_mat33_mul(mat33 A, mat33 B) {
  mat33 C;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      C.m[i][j] = static_cast<float>(static_cast<double>(A.m[i][0]) * B.m[0][j] +
                                     static_cast<double>(A.m[i][1]) * B.m[1][j] +
                                     static_cast<double>(A.m[i][2]) * B.m[2][j]);
  return C;
}

// Nearest orthogonal matrix by the scaled Newton iteration X <- (gX + (1/g) X^-T) / 2.
inline mat33 nifti_mat33_polar(mat33 A) {
  // The iteration keeps the sign of the determinant, so a reflection comes out as a reflection.
  // nifti_mat44_to_quatern depends on that to choose qfac.
  mat33 X = A;
  double gam = nifti_mat33_determ(X);
  while (gam == 0.0) {  // perturb a singular input until it can be inverted
    // The 0.001 keeps the step above zero even for an all-zero matrix: there gam is 1e-8, the
    // determinant becomes about 1e-24 and the loop ends after one round.
    gam = 0.00001 * (0.001 + nifti_mat33_rownorm(X));
    X.m[0][0] = static_cast<float>(X.m[0][0] + gam);
    X.m[1][1] = static_cast<float>(X.m[1][1] + gam);
    X.m[2][2] = static_cast<float>(X.m[2][2] + gam);
    gam = nifti_mat33_determ(X);
  }
  mat33 Z;
  double dif = 1.0;
  int k = 0;
  while (true) {
    const mat33 Y = nifti_mat33_inverse(X);
    double gmi;
    // While the last change was large, X is scaled to speed up convergence; dif starts at 1.0, so
    // the first pass is scaled. For X = 2I, alp is 2 and bet 0.5, so gam is 0.5, gmi is 2 and Z is
    // the identity at once. Near the solution the plain average is enough.
    if (dif > 0.3) {
      const double alp = std::sqrt(static_cast<double>(nifti_mat33_rownorm(X)) * nifti_mat33_colnorm(X));
      const double bet = std::sqrt(static_cast<double>(nifti_mat33_rownorm(Y)) * nifti_mat33_colnorm(Y));
      gam = std::sqrt(bet / alp);
      gmi = 1.0 / gam;
    } else {
      gam = gmi = 1.0;
    }
    // Y.m[j][i] reads the inverse transposed, which is the X^-T of the formula.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Z.m[i][j] = static_cast<float>(0.5 * (gam * X.m[i][j] + gmi * Y.m[j][i]));
    dif = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) dif += std::fabs(static_cast<double>(Z.m[i][j]) - X.m[i][j]);
    ++k;
    // dif sums the nine absolute changes. The limit of 100 passes ends the loop even without
    // convergence, and the latest Z is then returned.
    if (k > 100 || dif < 3.e-6) break;
    X = Z;
  }
  return Z;
}

inline mat33 mat44_to_mat33(mat44 R) {
  mat33 M;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M.m[i][j] = R.m[i][j];
  return M;
}

// Builds the affine from the three stored quaternion parts, the offsets and the voxel sizes. The
// fourth part, a, is recovered from unit length and taken as non-negative. With b = c = 0 and d =
// 0.6, a is 0.8, and before scaling the first column is (0.28, 0.96, 0).
inline mat44 nifti_quatern_to_mat44(float qb, float qc, float qd, float qx, float qy, float qz, float dx,
                                    float dy, float dz, float qfac) {
  double b = qb, c = qc, d = qd, a;
  mat44 R;
  R.m[3][0] = R.m[3][1] = R.m[3][2] = 0.0f;
  R.m[3][3] = 1.0f;
  a = 1.0 - (b * b + c * c + d * d);
  // This also catches a sum of squares slightly above 1 from rounding, where the square root of a
  // would be NaN. The sum is close to 1 or larger here, so the division is not by zero.
  if (a < 1.e-7) {  // 180 degree rotation: renormalise (b,c,d)
    a = 1.0 / std::sqrt(b * b + c * c + d * d);
    b *= a;
    c *= a;
    d *= a;
    a = 0.0;
  } else {
    a = std::sqrt(a);
  }
  // A size of zero or less is taken as 1, so no column collapses or flips through its size; only
  // qfac can turn the third axis. A qfac of 0 counts as positive.
  const double xd = (dx > 0.0f) ? dx : 1.0;
  const double yd = (dy > 0.0f) ? dy : 1.0;
  double zd = (dz > 0.0f) ? dz : 1.0;
  if (qfac < 0.0f) zd = -zd;
  R.m[0][0] = static_cast<float>((a * a + b * b - c * c - d * d) * xd);
  R.m[0][1] = static_cast<float>(2.0 * (b * c - a * d) * yd);
  R.m[0][2] = static_cast<float>(2.0 * (b * d + a * c) * zd);
  R.m[1][0] = static_cast<float>(2.0 * (b * c + a * d) * xd);
  R.m[1][1] = static_cast<float>((a * a + c * c - b * b - d * d) * yd);
  R.m[1][2] = static_cast<float>(2.0 * (c * d - a * b) * zd);
  R.m[2][0] = static_cast<float>(2.0 * (b * d - a * c) * xd);
  R.m[2][1] = static_cast<float>(2.0 * (c * d + a * b) * yd);
  R.m[2][2] = static_cast<float>((a * a + d * d - c * c - b * b) * zd);
  R.m[0][3] = qx;
  R.m[1][3] = qy;
  R.m[2][3] = qz;
  return R;
}

// Every output is written (no optional outputs) and kept in double precision.
inline void nifti_mat44_to_quatern(const mat44& R, double& qb, double& qc, double& qd, double& qx, double& qy,
                                   double& qz, double& dx, double& dy, double& dz, double& qfac) {
  // Works in stages: column lengths give the sizes, the polar step removes shear, the determinant
  // gives qfac, and the remaining rotation becomes a quaternion.
  qx = R.m[0][3];
  qy = R.m[1][3];
  qz = R.m[2][3];
  double r11 = R.m[0][0], r12 = R.m[0][1], r13 = R.m[0][2];
  double r21 = R.m[1][0], r22 = R.m[1][1], r23 = R.m[1][2];
  double r31 = R.m[2][0], r32 = R.m[2][1], r33 = R.m[2][2];

  double xd = std::sqrt(r11 * r11 + r21 * r21 + r31 * r31);
  double yd = std::sqrt(r12 * r12 + r22 * r22 + r32 * r32);
  double zd = std::sqrt(r13 * r13 + r23 * r23 + r33 * r33);
  // A column of zeros has no direction, so it is replaced by its own unit axis with size 1, which
  // also avoids dividing by zero below. If that makes two columns parallel, nifti_mat33_polar
  // perturbs the matrix.
  if (xd == 0.0) {
    r11 = 1.0;
    r21 = r31 = 0.0;
    xd = 1.0;
  }
  if (yd == 0.0) {
    r22 = 1.0;
    r12 = r32 = 0.0;
    yd = 1.0;
  }
  if (zd == 0.0) {
    r33 = 1.0;
    r13 = r23 = 0.0;
    zd = 1.0;
  }
  dx = xd;
  dy = yd;
  dz = zd;
  r11 /= xd; r21 /= xd; r31 /= xd;
  r12 /= yd; r22 /= yd; r32 /= yd;
  r13 /= zd; r23 /= zd; r33 /= zd;

  mat33 Q;
  Q.m[0][0] = static_cast<float>(r11); Q.m[0][1] = static_cast<float>(r12); Q.m[0][2] = static_cast<float>(r13);
  Q.m[1][0] = static_cast<float>(r21); Q.m[1][1] = static_cast<float>(r22); Q.m[1][2] = static_cast<float>(r23);
  Q.m[2][0] = static_cast<float>(r31); Q.m[2][1] = static_cast<float>(r32); Q.m[2][2] = static_cast<float>(r33);
  const mat33 P = nifti_mat33_polar(Q);
  r11 = P.m[0][0]; r12 = P.m[0][1]; r13 = P.m[0][2];
  r21 = P.m[1][0]; r22 = P.m[1][1]; r23 = P.m[1][2];
  r31 = P.m[2][0]; r32 = P.m[2][1]; r33 = P.m[2][2];

  const double det = r11 * r22 * r33 - r11 * r32 * r23 - r21 * r12 * r33 + r21 * r32 * r13 +
                     r31 * r12 * r23 - r31 * r22 * r13;
  // A quaternion can hold only a proper rotation, so a reflection is turned into one by negating
  // the third column, and nifti_quatern_to_mat44 negates it again when qfac is below zero. For
  // diag(-1, 1, 1) the rotation becomes diag(-1, 1, -1), giving (b, c, d) = (0, 1, 0) and qfac -1.
  if (det > 0.0) {
    qfac = 1.0;
  } else {
    qfac = -1.0;
    r13 = -r13;
    r23 = -r23;
    r33 = -r33;
  }

  // At this point a holds the trace plus 1, which is four times the square of the quaternion's
  // real part. The direct formula divides by that part, so it is used only when it is well away
  // from zero.
  double a = r11 + r22 + r33 + 1.0, b, c, d;
  if (a > 0.5) {
    a = 0.5 * std::sqrt(a);
    b = 0.25 * (r32 - r23) / a;
    c = 0.25 * (r13 - r31) / a;
    d = 0.25 * (r21 - r12) / a;
  } else {
    // These are four times the squares of b, c and d. The four squares sum to 1, so with a small
    // real part at least one of these exceeds 1, and the last branch needs no test of its own.
    const double xx = 1.0 + r11 - (r22 + r33);
    const double yy = 1.0 + r22 - (r11 + r33);
    const double zz = 1.0 + r33 - (r11 + r22);
    if (xx > 1.0) {
      b = 0.5 * std::sqrt(xx);
      c = 0.25 * (r12 + r21) / b;
      d = 0.25 * (r13 + r31) / b;
      a = 0.25 * (r32 - r23) / b;
    } else if (yy > 1.0) {
      c = 0.5 * std::sqrt(yy);
      b = 0.25 * (r12 + r21) / c;
      d = 0.25 * (r23 + r32) / c;
      a = 0.25 * (r13 - r31) / c;
    } else {
      d = 0.5 * std::sqrt(zz);
      b = 0.25 * (r13 + r31) / d;
      c = 0.25 * (r23 + r32) / d;
      a = 0.25 * (r21 - r12) / d;
    }
    // Negating all four parts describes the same rotation. Since a is not returned and the reverse
    // conversion assumes it is non-negative, the sign has to be moved into b, c and d.
    if (a < 0.0) {
      b = -b;
      c = -c;
      d = -d;
    }
  }
  qb = b;
  qc = c;
  qd = d;
}

// Scales (x, y, z) to unit length; false, leaving it as it is, when it has none.
inline bool unitVector(double& x, double& y, double& z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length == 0.0) return false;
  x /= length; y /= length; z /= length;
  return true;
}

// Takes from (x, y, z) its part along the unit vector u when that part exceeds 1e-4, and
// scales what is left to unit length; false when nothing is left.
inline bool removeComponent(double& x, double& y, double& z, double ux, double uy, double uz) {
  // Both vectors must come in at unit length; the early return then leaves (x, y, z) at unit
  // length too.
  const double along = ux * x + uy * y + uz * z;
  if (!(std::fabs(along) > 1.e-4)) return true;
  x -= along * ux; y -= along * uy; z -= along * uz;
  return unitVector(x, y, z);
}

// Orientation codes of the voxel axes: 1 L->R, 2 R->L, 3 P->A, 4 A->P, 5 I->S, 6 S->I, 0 undetermined.
inline void nifti_mat44_to_orientation(mat44 R, int* icod, int* jcod, int* kcod) {
  // With any pointer null, nothing is written. The later early returns leave all three codes at 0.
  if (icod == nullptr || jcod == nullptr || kcod == nullptr) return;
  *icod = *jcod = *kcod = 0;

  // Each column is the direction of one voxel axis; the translation has no part in the result.
  double xi = R.m[0][0], xj = R.m[0][1], xk = R.m[0][2];
  double yi = R.m[1][0], yj = R.m[1][1], yk = R.m[1][2];
  double zi = R.m[2][0], zj = R.m[2][1], zk = R.m[2][2];

  if (!unitVector(xi, yi, zi)) return;
  if (!unitVector(xj, yj, zj)) return;
  if (!removeComponent(xj, yj, zj, xi, yi, zi)) return;
  // A missing third axis, as a single slice may have, is replaced by the cross product of the
  // first two. A missing first or second axis leaves the orientation undetermined.
  if (!unitVector(xk, yk, zk)) {
    xk = yi * zj - zi * yj;
    yk = zi * xj - zj * xi;
    zk = xi * yj - yi * xj;
  }
  if (!removeComponent(xk, yk, zk, xi, yi, zi)) return;
  if (!removeComponent(xk, yk, zk, xj, yj, zj)) return;

  mat33 Q;
  Q.m[0][0] = static_cast<float>(xi); Q.m[0][1] = static_cast<float>(xj); Q.m[0][2] = static_cast<float>(xk);
  Q.m[1][0] = static_cast<float>(yi); Q.m[1][1] = static_cast<float>(yj); Q.m[1][2] = static_cast<float>(yk);
  Q.m[2][0] = static_cast<float>(zi); Q.m[2][1] = static_cast<float>(zj); Q.m[2][2] = static_cast<float>(zk);
  const double detQ = nifti_mat33_determ(Q);
  if (detQ == 0.0) return;

  // Lower than any trace that can occur, so the first candidate is accepted.
  double vbest = -666.0;
  int ibest = 1, jbest = 2, kbest = 3, pbest = 1, qbest = 1, rbest = 1;
  // Tries each assignment of world axes to voxel axes with each choice of signs: 6 permutations
  // times 8 sign sets, 48 candidates, half of which fail the handedness test.
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      if (i == j) continue;
      for (int k = 1; k <= 3; ++k) {
        if (i == k || j == k) continue;
        mat33 P = {};
        for (int p = -1; p <= 1; p += 2) {
          for (int q = -1; q <= 1; q += 2) {
            for (int r = -1; r <= 1; r += 2) {
              // P has one entry per row, so the trace of P times Q is p, q and r times the parts
              // of the voxel axes along world axes i, j and k. The largest trace marks the closest
              // match.
              P.m[0][i - 1] = static_cast<float>(p);
              P.m[1][j - 1] = static_cast<float>(q);
              P.m[2][k - 1] = static_cast<float>(r);
              const double detP = nifti_mat33_determ(P);
              // Only candidates of the same handedness as Q are compared.
              if (detP * detQ <= 0.0) continue;
              const mat33 M = nifti_mat33_mul(P, Q);
              const double val = static_cast<double>(M.m[0][0]) + M.m[1][1] + M.m[2][2];
              // The strict comparison keeps the first candidate found when two fit equally well.
              if (val > vbest) {
                vbest = val;
                ibest = i; jbest = j; kbest = k;
                pbest = p; qbest = q; rbest = r;
              }
            }
          }
        }
      }
    }
  }
  // A positive direction gives the odd code of the axis and a negative one the even code. For Q =
  // diag(-1, 1, 1) the best match has p = -1 and q = r = 1, so the codes are 2, 3 and 5.
  auto code = [](int axis, int sign) { return 2 * axis - (sign > 0 ? 1 : 0); };
  *icod = code(ibest, pbest);
  *jcod = code(jbest, qbest);
  *kcod = code(kbest, rbest);
}

}  // namespace legacy
}  // namespace NiftiIO

#endif
