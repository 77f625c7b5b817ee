/*
 * Converts between rotation parameters and 4 x 4 rigid-body matrices. The builders start from the
 * identity, fill in the 3 x 3 rotation, set column 4 so that the centre stays put, and add
 * explicit translations last. The reverse conversions read only the top-left 3 x 3, so 3 x 3 and 4
 * x 4 input both work.
 */
#include "numerikon/rotations.h"

#include "matrixel/matrixel.h"

#include <cmath>
#include <iostream>

#include "numerikon/construct.h"
#include "numerikon/orientation.h"

namespace NUMERIKON {

namespace {

ColumnVector vec3(double a, double b, double c)
{
  ColumnVector v(3);
  v(1) = a;
  v(2) = b;
  v(3) = c;
  return v;
}

Matrix identity4()
{
  Matrix m = IdentityMatrix(4);
  return m;
}

// Rows 1-3 of column 4 of aff := centre - R centre, R the top-left 3 x 3 of aff.
void centre_translation(Matrix& aff, const ColumnVector& centre)
{
  const Matrix r = aff.SubMatrix(1, 3, 1, 3);
  // Overwrites the column, so it has to run before add_translation. The centre maps to itself: R c
  // + (c - R c) = c.
  aff.SubMatrix(1, 3, 4, 4) = centre - r * centre;
}

// Entries 4 .. min(n, 6) of params added to the translation; 0 for n up to 6, else 1.
int add_translation(const ColumnVector& params, int n, Matrix& aff)
{
  for (int k = 4; k <= 6; ++k) {
    if (n < k) return 0;
    aff(k - 3, 4) = aff(k - 3, 4) + params(k);
  }
  return n > 6 ? 1 : 0;
}

}  // namespace

void make_rot(const ColumnVector& angl, const ColumnVector& centre, Matrix& rot)
{
  rot = identity4();
  const float theta = static_cast<float>(norm2(angl));
  if (theta < 1e-8) return;
  const ColumnVector x1 = angl / theta;
  ColumnVector x2 = vec3(-x1(2), x1(1), 0.0);
  // x2 vanishes for an axis parallel to z; the x axis is perpendicular to that one.
  if (!(norm2(x2) > 0.0)) x2 = vec3(1.0, 0.0, 0.0);
  x2 = x2 / norm2(x2);
  ColumnVector x3 = cross(x1, x2);
  x3 = x3 / norm2(x3);

  Matrix basis(3, 3);
  basis.Column(1) = x2;
  basis.Column(2) = x3;
  basis.Column(3) = x1;
  const float c = std::cos(theta), s = std::sin(theta);
  Matrix turn = IdentityMatrix(3);
  turn(1, 1) = c;
  // An angle a about x puts +sin a at (2,3) and -sin a at (3,2), the signs rotmat2euler expects;
  // construct_rotmat_quat turns the opposite way for a positive x.
  turn(1, 2) = s;
  turn(2, 1) = -s;
  turn(2, 2) = c;

  rot.SubMatrix(1, 3, 1, 3) = basis * turn * basis.t();
  centre_translation(rot, centre);
}

int construct_rotmat_euler(const ColumnVector& params, int n, Matrix& aff, const ColumnVector& centre)
{
  aff = identity4();
  if (n <= 0) return 0;
  for (int k = 1; k <= 3; ++k) {
    ColumnVector angle(3);
    angle = 0.0;
    angle(k) = params(k);
    Matrix rot;
    make_rot(angle, centre, rot);
    // Each factor fixes the same centre, so the product does too. Leaving at k = n keeps later
    // entries of params unread.
    aff = aff * rot;
    if (n == k) return 0;
  }
  return add_translation(params, n, aff);
}

int construct_rotmat_euler(const ColumnVector& params, int n, Matrix& aff)
{
  return construct_rotmat_euler(params, n, aff, vec3(0, 0, 0));
}

int construct_rotmat_quat(const ColumnVector& params, int n, Matrix& aff, const ColumnVector& centre)
{
  aff = identity4();
  if (n <= 0) return 0;
  if (n == 1 || n == 2) std::cerr << "Can only do 3 or more, not " << n << std::endl;
  // All three are read for any positive n, so params needs at least three entries.
  const double p1 = params(1), p2 = params(2), p3 = params(3);
  const float w2 = static_cast<float>(1.0 - p1 * p1 - p2 * p2 - p3 * p3);
  if (w2 < 0.0f) {
    std::cerr << "Parameters do not form a valid axis - greater than unity\n";
    return -1;
  }
  // For (0, 0, 0.7071) w is about 0.7071, giving aff(1,2) near -1 and aff(2,1) near 1: a quarter
  // turn from x to y.
  const float w = std::sqrt(w2);
  const float x = static_cast<float>(p1), y = static_cast<float>(p2), z = static_cast<float>(p3);
  aff(1, 1) = 1.0f - 2.0f * y * y - 2.0f * z * z;
  aff(2, 2) = 1.0f - 2.0f * x * x - 2.0f * z * z;
  aff(3, 3) = 1.0f - 2.0f * x * x - 2.0f * y * y;
  aff(1, 2) = 2.0f * x * y - 2.0f * w * z;
  aff(2, 1) = 2.0f * x * y + 2.0f * w * z;
  aff(1, 3) = 2.0f * x * z + 2.0f * w * y;
  aff(3, 1) = 2.0f * x * z - 2.0f * w * y;
  aff(2, 3) = 2.0f * y * z - 2.0f * w * x;
  aff(3, 2) = 2.0f * y * z + 2.0f * w * x;
  centre_translation(aff, centre);
  if (n <= 3) return 0;
  return add_translation(params, n, aff);
}

int construct_rotmat_quat(const ColumnVector& params, int n, Matrix& aff)
{
  return construct_rotmat_quat(params, n, aff, vec3(0, 0, 0));
}

int rotmat2euler(ColumnVector& angles, const Matrix& rotmat)
{
  const auto r = [&rotmat](int i, int j) { return static_cast<float>(rotmat(i, j)); };
  const float cy = std::sqrt(r(1, 1) * r(1, 1) + r(1, 2) * r(1, 2));
  // cy is a root, so the middle angle stays within [-pi/2, pi/2]. At its ends the outer turns
  // share an axis and only their combination is determined; the third angle is set to 0 and the
  // first takes all of it.
  if (cy < 1e-4f) {
    const float cx = r(2, 2), sx = -r(3, 2), sy = -r(1, 3);
    angles(1) = std::atan2(sx, cx);
    angles(2) = std::atan2(sy, 0.0f);
    angles(3) = 0.0;
  } else {
    const float cz = r(1, 1) / cy, sz = r(1, 2) / cy;
    const float cx = r(3, 3) / cy, sx = r(2, 3) / cy;
    const float sy = -r(1, 3);
    angles(1) = std::atan2(sx, cx);
    angles(2) = std::atan2(sy, cy);
    angles(3) = std::atan2(sz, cz);
  }
  return 0;
}

int rotmat2quat(ColumnVector& quaternion, const Matrix& rotmat)
{
  const auto r = [&rotmat](int i, int j) { return double(rotmat(i, j)); };
  const float trace = static_cast<float>(r(1, 1) + r(2, 2) + r(3, 3));
  double x, y, z;
  if (trace > 0.0f) {
    const float w = std::sqrt((1.0f + trace) * 0.25f);
    x = (r(3, 2) - r(2, 3)) / (4.0 * w);
    y = (r(1, 3) - r(3, 1)) / (4.0 * w);
    z = (r(2, 1) - r(1, 2)) / (4.0 * w);
  } else {
    double w;
    // w may be near 0 here, so the largest component becomes the divisor: s is four times it.
    // Diagonal (1, -1, -1) gives s = 4 and the vector (1, 0, 0).
    if (r(1, 1) >= r(2, 2) && r(1, 1) >= r(3, 3)) {
      const float s = static_cast<float>(2.0 * std::sqrt(1.0 + r(1, 1) - r(2, 2) - r(3, 3)));
      x = s / 4.0;
      y = (r(1, 2) + r(2, 1)) / s;
      z = (r(1, 3) + r(3, 1)) / s;
      w = (r(3, 2) - r(2, 3)) / s;
    } else if (r(2, 2) >= r(3, 3)) {
      const float s = static_cast<float>(2.0 * std::sqrt(1.0 + r(2, 2) - r(1, 1) - r(3, 3)));
      x = (r(1, 2) + r(2, 1)) / s;
      y = s / 4.0;
      z = (r(2, 3) + r(3, 2)) / s;
      w = (r(1, 3) - r(3, 1)) / s;
    } else {
      const float s = static_cast<float>(2.0 * std::sqrt(1.0 + r(3, 3) - r(1, 1) - r(2, 2)));
      x = (r(1, 3) + r(3, 1)) / s;
      y = (r(2, 3) + r(3, 2)) / s;
      z = s / 4.0;
      w = (r(2, 1) - r(1, 2)) / s;
    }
    // q and -q are the same rotation; construct_rotmat_quat assumes the one with w >= 0.
    if (w < 0.0) {
      x = -x;
      y = -y;
      z = -z;
    }
  }
  quaternion(1) = x;
  quaternion(2) = y;
  quaternion(3) = z;
  return 0;
}

int getrotaxis(ColumnVector& axis, const Matrix& rotmat)
{
  const Matrix residual = rotmat * rotmat.t() - IdentityMatrix(3);
  if (residual.SumSquare() > 1e-4) {
    std::cerr << "Failed orthogonality check!" << std::endl;
    return -1;
  }
  const Matrix shifted = rotmat - IdentityMatrix(3);
  DiagonalMatrix d;
  Matrix u, v;
  SVD(shifted, d, u, v);
  // The axis solves (R - I) v = 0, so it belongs to a vanishing singular value. Its sign is
  // arbitrary, and for the identity all three columns qualify and the last one wins.
  for (int i = 1; i <= 3; ++i)
    if (std::fabs(d(i)) < 1e-4) axis = v.Column(i);
  return 0;
}

}  // namespace NUMERIKON
