/*
 * Builds affine matrices from twelve parameters and takes them apart again, with the rotation
 * convention supplied by the caller as a function pointer. compose_aff and decompose_aff agree on
 * one factor order, rotation times skews times scales, and sqrtaff relies on it when it halves
 * each factor of a decomposed matrix. The remaining functions measure the distance between two
 * transforms, map coordinates and orthogonalise a matrix. Elements are indexed from 1.
 */
#include "numerikon/affine.h"

#include "matrixel/matrixel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "numerikon/construct.h"
#include "numerikon/elementwise.h"
#include "numerikon/rotations.h"

namespace NUMERIKON {

namespace {

ColumnVector zero3()
{
  ColumnVector v(3);
  v = 0.0;
  return v;
}

// The 3 x 3 linear part m about centre as a 4 x 4 affine matrix.
Matrix about_centre(const Matrix& m, const ColumnVector& centre)
{
  Matrix aff = IdentityMatrix(4);
  aff.SubMatrix(1, 3, 1, 3) = m;
  // This offset keeps centre fixed, as m * centre + (centre - m * centre) = centre. Doubling about
  // 10 gives an offset of -10, and 10 maps to 20 - 10 = 10.
  aff.SubMatrix(1, 3, 4, 4) = centre - m * centre;
  return aff;
}

float dot(const ColumnVector& u, const ColumnVector& v) { return static_cast<float>((u.t() * v).AsScalar()); }

// A 4 x 4 matrix as it is, a 3 x 3 one as the linear part of a 4 x 4 identity.
Matrix as_affine(const Matrix& m)
{
  if (m.Nrows() == 4 && m.Ncols() == 4) return m;
  if (m.Nrows() == 3 && m.Ncols() == 3) {
    Matrix aff = IdentityMatrix(4);
    aff.SubMatrix(1, 3, 1, 3) = m;
    return aff;
  }
  std::cerr << "ERROR:: Can only calculate RMS deviation for 4x4 or 3x3 matrices" << std::endl;
  std::exit(-5);
}

}  // namespace

int compose_aff(const ColumnVector& params, int n, const ColumnVector& centre, Matrix& aff,
                params2rotmat_fn params2rotmat)
{
  // Tested before the function pointer, so n <= 0 succeeds even with a null params2rotmat.
  if (n <= 0) return 0;
  if (!params2rotmat) {
    std::cerr << "No params2rotmat function specified" << std::endl;
    return -1;
  }
  params2rotmat(params, n, aff, centre);
  if (n <= 6) return 0;

  Matrix scales = IdentityMatrix(3);
  scales(1, 1) = params(7);
  scales(2, 2) = n >= 8 ? double(params(8)) : double(params(7));
  scales(3, 3) = n >= 9 ? double(params(9)) : double(params(7));

  Matrix skews = IdentityMatrix(3);
  if (n >= 10) skews(1, 2) = params(10);
  if (n >= 11) skews(1, 3) = params(11);
  if (n >= 12) skews(2, 3) = params(12);

  // A point is scaled first, then skewed, then rotated and moved. decompose_aff strips the factors
  // in the matching order, so a change here needs one there.
  aff = aff * about_centre(skews, centre) * about_centre(scales, centre);
  return 0;
}

int decompose_aff(ColumnVector& params, const Matrix& affmat, const ColumnVector& centre,
                  rotmat2params_fn rotmat2params)
{
  // Runs before the null check, so a call that returns -1 may still have resized params.
  if (params.Nrows() < 12) params.ReSize(12);
  if (!rotmat2params) {
    std::cerr << "No rotmat2params function specified" << std::endl;
    return -1;
  }
  const Matrix a = affmat.SubMatrix(1, 3, 1, 3);
  const ColumnVector x = a.Column(1), y = a.Column(2), z = a.Column(3);

  const float sx = static_cast<float>(norm2(x));
  const float xy = dot(x, y);
  // Length of the part of y perpendicular to x. For x = (2, 0, 0) and y = (3, 4, 0): sx = 2, xy =
  // 6, sy = sqrt(25 - 36 / 4) = 4 and skew_a = 6 / (2 * 4) = 0.75. The columns must be linearly
  // independent, because sx, sy and sz are divisors.
  const float sy = std::sqrt(dot(y, y) - (xy * xy) / (sx * sx));
  const float skew_a = xy / (sx * sy);
  const ColumnVector x0 = x / sx;
  const ColumnVector y0 = y / sy - skew_a * x0;
  const float x0z = dot(x0, z), y0z = dot(y0, z);
  // What remains of z after removing its parts along x0 and y0. All three scales are positive
  // roots, so a reflection in affmat stays in rot.
  const float sz = std::sqrt(dot(z, z) - x0z * x0z - y0z * y0z);
  const float skew_b = x0z / sz, skew_c = y0z / sz;

  params(7) = sx;
  params(8) = sy;
  params(9) = sz;
  params(10) = skew_a;
  params(11) = skew_b;
  params(12) = skew_c;

  Matrix scales = IdentityMatrix(3);
  scales(1, 1) = sx;
  scales(2, 2) = sy;
  scales(3, 3) = sz;
  Matrix skews = IdentityMatrix(3);
  skews(1, 2) = skew_a;
  skews(1, 3) = skew_b;
  skews(2, 3) = skew_c;
  // With a = rot * skews * scales, the rightmost factor has to be undone first.
  const Matrix rot = a * scales.i() * skews.i();

  // How far affmat moves centre. A pure doubling about 10 has offset -10, which gives -10 + 20 -
  // 10 = 0.
  const ColumnVector t = affmat.SubMatrix(1, 3, 4, 4) + a * centre - centre;
  params(4) = t(1);
  params(5) = t(2);
  params(6) = t(3);

  ColumnVector rotparams(3);
  rotmat2params(rotparams, rot);
  params(1) = rotparams(1);
  params(2) = rotparams(2);
  params(3) = rotparams(3);
  return 0;
}

int decompose_aff(ColumnVector& params, const Matrix& affmat, rotmat2params_fn rotmat2params)
{
  return decompose_aff(params, affmat, zero3(), rotmat2params);
}

ReturnMatrix sqrtaff(const Matrix& mat)
{
  const ColumnVector centre = zero3();
  ColumnVector p(12);
  decompose_aff(p, mat, centre, rotmat2quat);

  // u sin(theta/2) becomes u sin(theta/4); a half turn may come out a rounding above 1
  const double sint = std::min(1.0, std::sqrt(p(1) * p(1) + p(2) * p(2) + p(3) * p(3)));
  // sin(theta/4) / sin(theta/2) equals 1 / (2 cos(theta/4)), a form that avoids 0 / 0 when there
  // is no rotation: the factor is then 0.5. A half turn gives 1 / (2 * 0.7071) = 0.7071.
  const double factor = 1.0 / (2.0 * std::cos(std::asin(sint) / 2.0));
  for (int k = 1; k <= 3; ++k) p(k) = p(k) * factor;
  for (int k = 7; k <= 9; ++k) p(k) = std::sqrt(double(p(k)));
  for (int k = 10; k <= 12; ++k) p(k) = p(k) / 2.0;

  Matrix rot;
  construct_rotmat_quat(p, 3, rot, centre);
  Matrix scales = IdentityMatrix(4);
  scales(1, 1) = p(7);
  scales(2, 2) = p(8);
  scales(3, 3) = p(9);
  Matrix skews = IdentityMatrix(4);
  skews(1, 2) = p(10);
  skews(1, 3) = p(11);
  skews(2, 3) = p(12);
  const ColumnVector t = p.Rows(4, 6);

  const Matrix y = mat * scales.i() * skews.i() * rot.i() + IdentityMatrix(4);
  const Matrix ylin = y.SubMatrix(1, 3, 1, 3);
  const ColumnVector u = ylin.i() * t;

  Matrix half = rot * skews * scales;
  half.SubMatrix(1, 3, 4, 4) = u;
  return half;
}

float rms_deviation(const Matrix& affmat1, const Matrix& affmat2, const ColumnVector& centre, float rmax)
{
  const Matrix a1 = as_affine(affmat1);
  const Matrix a2 = as_affine(affmat2);
  // For x = a2 * p, d * x is a1 * p - a2 * p, so centre and the ball lie in the space the
  // transforms map into.
  const Matrix d = a1 * a2.i() - IdentityMatrix(4);
  const Matrix adiff = d.SubMatrix(1, 3, 1, 3);
  const ColumnVector tr = adiff * centre + d.SubMatrix(1, 3, 4, 4);
  const float rsq = rmax * rmax;
  // Over a ball of radius r the mean of |A v|^2 is r^2 / 5 times trace(A' A), and the cross term
  // with tr cancels by symmetry. A pure shift of (3, 4, 0) gives 5 for any rmax.
  const double rms = std::sqrt((rsq / 5.0) * (adiff.t() * adiff).Trace() + (tr.t() * tr).AsScalar());
  return static_cast<float>(rms);
}

float rms_deviation(const Matrix& affmat1, const Matrix& affmat2, float rmax)
{
  return rms_deviation(affmat1, affmat2, zero3(), rmax);
}

ReturnMatrix vox_to_vox(const ColumnVector& xyz1, const ColumnVector& dims1, const ColumnVector& dims2,
                        const Matrix& xfm)
{
  ColumnVector p(4);
  for (int k = 1; k <= 3; ++k) p(k) = xyz1(k) * dims1(k);
  p(4) = 1.0;
  ColumnVector q = xfm * p;
  q = q / double(q(4));
  ColumnVector res(3);
  // Voxel 10 at 2 mm lies at 20 mm; under an identity xfm that is voxel 5 at 4 mm. Results are not
  // rounded, and dims2 must be non-zero.
  for (int k = 1; k <= 3; ++k) res(k) = q(k) / dims2(k);
  return res;
}

ReturnMatrix mni_to_imgvox(const ColumnVector& mni, const ColumnVector& mni_origin, const Matrix& mni2img,
                           const ColumnVector& img_dims)
{
  ColumnVector p(4);
  // The origin is added before the transform, so it must be in the same units as mni.
  for (int k = 1; k <= 3; ++k) p(k) = mni(k) + mni_origin(k);
  p(4) = 1.0;
  const ColumnVector q = mni2img * p;
  ColumnVector res(3);
  for (int k = 1; k <= 3; ++k) res(k) = q(k) / img_dims(k);
  return res;
}

void symm_orth(Matrix& Mat)
{
  SymmetricMatrix metric;
  metric = Mat.t() * Mat;
  // Needs linearly independent columns in Mat, otherwise the product has no inverse.
  metric = metric.i();
  DiagonalMatrix d;
  Matrix e;
  EigenValues(metric, d, e);
  const Matrix dense = d;
  Mat = Mat * e * NUMERIKON::sqrt(NUMERIKON::abs(dense)) * e.t();
}

}  // namespace NUMERIKON
