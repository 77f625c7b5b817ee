/*
 * Computes cross products and spherical angles of 3-vectors, and derives voxel axis directions
 * from an image's transforms. The angle overloads share one double-precision helper and differ in
 * how they fetch vectors and store results. The axis codes come from the NIfTI library once a
 * transform has been chosen.
 */
#include "numerikon/orientation.h"

#include "matrixel/matrixel.h"

#include <cmath>

#include "nifti/legacyFunctions.h"

namespace NUMERIKON {

namespace {

const double pi = 3.14159265358979323846;

// Angles of (x, y, z) in double, by quadrant.
void angles(double x, double y, double z, double& th, double& ph)
{
  // The length is rounded to float, so a tiny vector such as (1e-50, 0, 0) also counts as zero.
  const float mag = static_cast<float>(std::sqrt(x * x + y * y + z * z));
  if (mag == 0.0f) {
    ph = pi / 2;
    th = pi / 2;
    return;
  }
  // atan covers only (-pi/2, pi/2), so negative x needs a shift by pi: (-1, 1) gives -pi/4 + pi =
  // 3pi/4. With y = 0 and x < 0 the result is -pi.
  if (x == 0.0)
    ph = y >= 0.0 ? pi / 2 : -pi / 2;
  else if (x > 0.0)
    ph = std::atan(y / x);
  else if (y > 0.0)
    ph = std::atan(y / x) + pi;
  else
    ph = std::atan(y / x) - pi;

  // For z < 0 atan is zero or negative, and adding pi moves th into (pi/2, pi].
  if (z == 0.0)
    th = pi / 2;
  else if (z > 0.0)
    th = std::atan(std::sqrt(x * x + y * y) / z);
  else
    th = std::atan(std::sqrt(x * x + y * y) / z) + pi;
}

}  // namespace

ColumnVector cross(const ColumnVector& a, const ColumnVector& b)
{
  const double a1 = a(1), a2 = a(2), a3 = a(3);
  const double b1 = b(1), b2 = b(2), b3 = b(3);
  ColumnVector c(3);
  c(1) = a2 * b3 - a3 * b2;
  c(2) = a3 * b1 - a1 * b3;
  c(3) = a1 * b2 - a2 * b1;
  return c;
}

ColumnVector cross(const double* a, const double* b)
{
  ColumnVector va(3), vb(3);
  for (int i = 0; i < 3; ++i) {
    va(i + 1) = a[i];
    vb(i + 1) = b[i];
  }
  return cross(va, vb);
}

void cart2sph(const ColumnVector& dir, float& th, float& ph)
{
  double t = 0, p = 0;
  angles(dir(1), dir(2), dir(3), t, p);
  th = static_cast<float>(t);
  ph = static_cast<float>(p);
}

void cart2sph(const Matrix& dir, ColumnVector& th, ColumnVector& ph)
{
  const int n = dir.Ncols();
  // Outputs are replaced only when their length differs, otherwise overwritten in place.
  if (th.Nrows() != n) th = ColumnVector(n);
  if (ph.Nrows() != n) ph = ColumnVector(n);
  for (int i = 1; i <= n; ++i) {
    double t = 0, p = 0;
    angles(dir(1, i), dir(2, i), dir(3, i), t, p);
    th(i) = t;
    ph(i) = p;
  }
}

void cart2sph(const std::vector<ColumnVector>& dir, ColumnVector& th, ColumnVector& ph)
{
  const int n = static_cast<int>(dir.size());
  if (th.Nrows() != n) th = ColumnVector(n);
  if (ph.Nrows() != n) ph = ColumnVector(n);
  for (int j = 1; j <= n; ++j) {
    double t = 0, p = 0;
    angles(dir[j - 1](1), dir[j - 1](2), dir[j - 1](3), t, p);
    th(j) = t;
    ph(j) = p;
  }
}

void get_axis_orientations(const Matrix& sform_mat, int sform_code, const Matrix& qform_mat, int qform_code,
                           int& icode, int& jcode, int& kcode)
{
  Matrix vox2mm(4, 4);
  if (sform_code != 0)
    vox2mm = sform_mat;
  else if (qform_code != 0)
    vox2mm = qform_mat;
  else {
    // Only the diagonal is written; the zeros elsewhere come from the constructor. The -1 makes i
    // run from right to left.
    for (int i = 1; i <= 4; ++i) vox2mm(i, i) = 1.0;
    vox2mm(1, 1) = -1.0;
  }
  NiftiIO::mat44 v2mm;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) v2mm.m[i][j] = static_cast<float>(vox2mm(i + 1, j + 1));
  NiftiIO::legacy::nifti_mat44_to_orientation(v2mm, &icode, &jcode, &kcode);
}

}  // namespace NUMERIKON
