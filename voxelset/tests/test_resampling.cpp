// Padding, resampling by two, isotropic resampling and affine transforms, checked
// against voxels moved by hand and world positions kept by the forms.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "test_support.h"
#include "voxelset/resampling.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::affine;
using voxelset_test::expectImageError;
using voxelset_test::fill;

namespace {

float field(float x, float y, float z) { return 2 + 3 * x - y + 0.5f * z; }

// Linear field on a grid of the given sizes.
volume<float> linearVolume(int nx, int ny, int nz)
{
  volume<float> v(nx, ny, nz);
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) v.value(x, y, z) = field(x, y, z);
  return v;
}

// World position of voxel (x, y, z) through a 4 x 4 form.
ColumnVector world(const Matrix& form, double x, double y, double z)
{
  ColumnVector v(4);
  v(1) = x;
  v(2) = y;
  v(3) = z;
  v(4) = 1;
  return form * v;
}

void expectSamePosition(const Matrix& a, const double (&va)[3], const Matrix& b, const double (&vb)[3])
{
  const ColumnVector pa = world(a, va[0], va[1], va[2]);
  const ColumnVector pb = world(b, vb[0], vb[1], vb[2]);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(pa(i), pb(i), 1e-9) << "row " << i;
}

bool sameMatrix(const Matrix& a, const Matrix& b)
{
  if (a.Nrows() != b.Nrows() || a.Ncols() != b.Ncols()) return false;
  for (int r = 1; r <= a.Nrows(); ++r)
    for (int c = 1; c <= a.Ncols(); ++c)
      if (a(r, c) != b(r, c)) return false;
  return true;
}

const Matrix& codedForm()
{
  static const Matrix form = affine({{-2, 0.1, 0, 30}, {0.2, 1.5, 0, -20}, {0, 0, 3, 10}});
  return form;
}

}  // namespace

TEST(Pad, SameSizeReproducesAndOffsetsShift)
{
  volume<float> v = linearVolume(4, 3, 2);
  v.setdims(2, 1.5f, 3);
  v.set_sform(2, codedForm());
  v.set_qform(1, codedForm());
  volume<float> same(4, 3, 2);
  pad(v, same, 0, 0, 0);
  for (int64_t i = 0; i < v.nvoxels(); ++i) EXPECT_EQ(same.fbegin()[i], v.fbegin()[i]);
  EXPECT_EQ(same.xdim(), 2.0f);
  EXPECT_EQ(same.zdim(), 3.0f);
  EXPECT_TRUE(sameMatrix(same.sform_mat(), codedForm()));
  EXPECT_TRUE(sameMatrix(same.qform_mat(), codedForm()));

  // Two voxels of border on each side in x; the source stops at its edges.
  for (extrapolation method : {constpad, boundsexception}) {
    v.setextrapolationmethod(method);
    v.setpadvalue(7);
    volume<float> wide(8, 3, 2);
    pad(v, wide, 2, 0, 0);
    EXPECT_EQ(v.getextrapolationmethod(), method);
    EXPECT_EQ(wide.getextrapolationmethod(), method);
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
          EXPECT_EQ(wide.value(x, y, z), x < 2 || x > 5 ? 7.0f : v.value(x - 2, y, z)) << x << y << z;
    // Voxel x of the padded volume lies where voxel x - 2 of the source lies.
    expectSamePosition(wide.sform_mat(), {5, 1, 1}, v.sform_mat(), {3, 1, 1});
    expectSamePosition(wide.qform_mat(), {0, 2, 0}, v.qform_mat(), {-2, 2, 0});
  }

  // A smaller destination crops.
  volume<float> cropped(2, 2, 1);
  pad(v, cropped, -1, -1, -1);
  EXPECT_EQ(cropped.value(1, 1, 0), v.value(2, 2, 1));
}

TEST(Pad, IntoItsOwnBuffer)
{
  volume<float> v = linearVolume(5, 2, 2);
  const volume<float> before(v);
  pad(v, v, 1, 0, 0);
  for (int x = 1; x < 5; ++x) EXPECT_EQ(v.value(x, 1, 1), before.value(x - 1, 1, 1)) << x;
  EXPECT_EQ(v.value(0, 1, 1), 0.0f);
}

TEST(UpsampleBy2, SizesGeometryAndSamples)
{
  for (bool centred : {true, false}) {
    volume<float> low = linearVolume(10, 10, 10);
    low.setdims(2, 2, 4);
    low.set_sform(3, codedForm());
    low.setextrapolationmethod(boundsexception);
    volume<float> high;
    EXPECT_EQ(upsample_by_2(high, low, centred), 0);
    EXPECT_EQ(high.xsize(), 21);
    EXPECT_EQ(high.zsize(), 21);
    EXPECT_EQ(high.xdim(), 1.0f);
    EXPECT_EQ(high.zdim(), 2.0f);
    EXPECT_EQ(low.getextrapolationmethod(), boundsexception);
    EXPECT_EQ(high.getextrapolationmethod(), constpad);
    EXPECT_EQ(high.sform_code(), 3);
    // Low-resolution voxel i lies on high-resolution position 2i (+ 0.5 uncentred).
    const double shift = centred ? 0.0 : 0.5;
    expectSamePosition(high.sform_mat(), {2 * 3 + shift, 2 * 4 + shift, 2 * 1 + shift}, low.sform_mat(), {3, 4, 1});
    EXPECT_EQ(high.qform_code(), 0);
    // High-resolution voxel j samples position j / 2 (j / 2 - 0.25 uncentred); the
    // source's zero pad stands in for its out-of-bounds error.
    const float y = centred ? 3.0f : 2.75f, z = centred ? 1.5f : 1.25f;
    for (int j : {0, 5, 8, 17}) {
      const float p = centred ? j / 2.0f : j / 2.0f - 0.25f;
      const float expected = p >= 0 ? field(p, y, z) : 0.75f * field(0, y, z);
      EXPECT_NEAR(high.value(j, 6, 3), expected, 1e-4) << j;
    }
  }

  // A destination with voxels keeps its size.
  const volume<float> low = linearVolume(4, 4, 4);
  volume<float> given(5, 6, 7);
  upsample_by_2(given, low, true);
  EXPECT_EQ(given.xsize(), 5);
  EXPECT_EQ(given.zsize(), 7);
  EXPECT_FLOAT_EQ(given.value(3, 4, 6), field(1.5f, 2, 3));
}

TEST(SubsampleBy2, SizesWeightsAndGeometry)
{
  EXPECT_EQ(subsample_by_2(volume<float>(5, 4, 1), true).xsize(), 3);
  EXPECT_EQ(subsample_by_2(volume<float>(5, 4, 1), true).ysize(), 2);
  EXPECT_EQ(subsample_by_2(volume<float>(5, 4, 1), true).zsize(), 1);
  volume<short> one(1, 1, 1);
  fill<short>(one, 8);
  const volume<short> half1 = subsample_by_2(one, false);
  EXPECT_EQ(half1.xsize() * half1.ysize() * half1.zsize(), 1);
  EXPECT_EQ(half1.value(0, 0, 0), 1);  // 8 * 0.125: the seven neighbours are the zero pad

  volume<double> uniform(9, 9, 9);
  fill(uniform, 1000.0);
  uniform.setdims(1.5f, 1, 1);
  uniform.set_qform(1, codedForm());
  uniform.setextrapolationmethod(boundsassert);
  const volume<double> half = subsample_by_2(uniform, true);
  EXPECT_NEAR(half.value(2, 2, 2), 999.2, 1e-9);
  // At the face x = 0 the nine neighbours of x = -1 read the pad value 0.
  EXPECT_NEAR(half.value(0, 2, 2), 999.2 - 1000 * (0.0625 + 4 * 0.0312 + 4 * 0.0156), 1e-9);
  EXPECT_EQ(half.xdim(), 3.0f);
  EXPECT_EQ(half.getextrapolationmethod(), constpad);
  EXPECT_EQ(uniform.getextrapolationmethod(), boundsassert);
  expectSamePosition(half.qform_mat(), {1, 2, 3}, uniform.qform_mat(), {2, 4, 6});

  // Uncentred: the mean of the 2 x 2 x 2 block, truncated for integers.
  volume<int> ramp(4, 4, 4);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ramp.value(x, y, z) = x + 4 * y + 16 * z;
  const volume<int> block = subsample_by_2(ramp, false);
  EXPECT_EQ(block.value(1, 0, 1), 2 + 16 * 2 + 10);  // mean 44.5 truncated
  volume<int> negative(ramp);
  negative *= -1;
  EXPECT_EQ(subsample_by_2(negative, false).value(1, 0, 1), -44);
}

TEST(IsotropicResample, StepsSizesAndWarning)
{
  volume<float> v = linearVolume(10, 6, 3);
  v.setdims(1, 2, 4);
  v.set_sform(2, codedForm());
  testing::internal::CaptureStderr();
  const volume<float> iso = isotropic_resample(v, -2.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING:: Negative scale in isotropic_resample - using abs value\n");
  EXPECT_EQ(iso.xsize(), 5);
  EXPECT_EQ(iso.ysize(), 6);
  EXPECT_EQ(iso.zsize(), 6);
  EXPECT_EQ(iso.xdim(), 2.0f);
  EXPECT_EQ(iso.zdim(), 2.0f);
  // Voxel (x, y, z) samples the source at (2x, y, z / 2).
  EXPECT_FLOAT_EQ(iso.value(3, 2, 3), field(6, 2, 1.5f));
  expectSamePosition(iso.sform_mat(), {3, 2, 3}, v.sform_mat(), {6, 2, 1.5});
  const volume<float> same = isotropic_resample(v, 2.0f);
  for (int64_t i = 0; i < iso.nvoxels(); ++i) EXPECT_EQ(same.fbegin()[i], iso.fbegin()[i]);

  EXPECT_EQ(isotropic_resample(v, 50.0f).xsize(), 1);  // larger than every extent
  expectImageError([&] { isotropic_resample(v, 0.0f); }, 8,
                   "isotropic_resample: the scale and the voxel sizes must be positive");
  v.setxdim(0);
  expectImageError([&] { isotropic_resample(v, 1.0f); }, 8,
                   "isotropic_resample: the scale and the voxel sizes must be positive");
}

TEST(RawAffineTransform, IdentityAndKnownShifts)
{
  const volume<float> vin = linearVolume(6, 5, 4);
  volume<float> vout(6, 5, 4);
  raw_affine_transform(vin, vout, IdentityMatrix(4));
  for (int64_t i = 0; i < vin.nvoxels(); ++i) EXPECT_EQ(vout.fbegin()[i], vin.fbegin()[i]);

  // aff moves vin's content 2 mm along x and 1 mm down y (voxels of 1 mm x 0.5 mm).
  volume<float> shifted_in = linearVolume(6, 5, 4);
  shifted_in.setdims(1, 0.5f, 1);
  volume<float> shifted(6, 5, 4);
  shifted.setdims(1, 0.5f, 1);
  shifted_in.setextrapolationmethod(boundsexception);
  shifted_in.setpadvalue(-3);
  raw_affine_transform(shifted_in, shifted, affine({{1, 0, 0, 2}, {0, 1, 0, -1}, {0, 0, 1, 0}}));
  EXPECT_EQ(shifted_in.getextrapolationmethod(), boundsexception);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= 2 && y + 2 <= 4;
        EXPECT_FLOAT_EQ(shifted.value(x, y, z), inside ? field(x - 2, y + 2, z) : -3.0f) << x << y << z;
      }
  // Neither volume had forms: the output takes none either.
  EXPECT_EQ(shifted.sform_code(), 0);
  EXPECT_EQ(shifted.qform_code(), 0);
}

TEST(RawAffineTransform, FormsOfTheOutput)
{
  volume<float> vin = linearVolume(4, 4, 4);
  vin.set_sform(2, codedForm());
  const Matrix aff = affine({{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}});
  volume<float> vout(4, 4, 4);
  raw_affine_transform(vin, vout, aff);
  EXPECT_EQ(vout.sform_code(), 2);
  EXPECT_EQ(vout.qform_code(), 2);
  // vout's voxel x sits where vin's voxel x - 1 was.
  expectSamePosition(vout.sform_mat(), {2, 1, 3}, vin.sform_mat(), {1, 1, 3});
  EXPECT_TRUE(sameMatrix(vout.qform_mat(), vout.sform_mat()));

  // An output with a qform only takes it as its sform too.
  volume<float> with_q(4, 4, 4);
  const Matrix q = affine({{-1, 0, 0, 3}, {0, 1, 0, 0}, {0, 0, 1, 0}});
  with_q.set_qform(4, q);
  raw_affine_transform(vin, with_q, aff);
  EXPECT_EQ(with_q.sform_code(), 4);
  EXPECT_TRUE(sameMatrix(with_q.sform_mat(), q));
}

TEST(RawAffineTransform, StoresAndErrors)
{
  // Samples 2.7 and -2.7 are stored truncated toward zero.
  volume<int> vin(2, 1, 1);
  vin.value(0, 0, 0) = 2;
  vin.value(1, 0, 0) = 4;
  volume<int> vout(1, 1, 1);
  raw_affine_transform(vin, vout, affine({{1, 0, 0, -0.35}, {0, 1, 0, 0}, {0, 0, 1, 0}}));
  EXPECT_EQ(vout.value(0, 0, 0), 2);
  vin *= -1;
  raw_affine_transform(vin, vout, affine({{1, 0, 0, -0.35}, {0, 1, 0, 0}, {0, 0, 1, 0}}));
  EXPECT_EQ(vout.value(0, 0, 0), -2);

  vin.setextrapolationmethod(boundsexception);
  volume<int> empty;
  expectImageError([&] { raw_affine_transform(vin, empty, IdentityMatrix(4)); }, 8,
                   "Attempted to use affine transform with no voxels in vout");
  expectImageError([&] { affine_transform_mask(vin, empty, IdentityMatrix(4), 0.0f, 1); }, 8,
                   "Attempted to use affine transform with no voxels in vout");
  EXPECT_EQ(vin.getextrapolationmethod(), boundsexception);
  Matrix singular = IdentityMatrix(4);
  singular(2, 2) = 0;
  try {
    raw_affine_transform(vin, vout, singular);
    ADD_FAILURE() << "expected the singular matrix error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "inv(): matrix seems singular");
  }
  EXPECT_EQ(vin.getextrapolationmethod(), boundsexception);

  // Into its own buffer: every sample reads the voxels as they were.
  volume<float> self = linearVolume(6, 3, 3);
  raw_affine_transform(self, self, affine({{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}}));
  for (int x = 1; x < 6; ++x) EXPECT_FLOAT_EQ(self.value(x, 1, 1), field(x - 1, 1, 1)) << x;
}

TEST(AffineTransformMask, InclusiveBoundsAndPadding)
{
  const volume<float> vin(4, 4, 4);
  struct Case {
    double shift;   // vout voxel x maps to vin position x - shift
    float padding;
    int lastKept;   // highest x of vout that keeps its value
  };
  const Case cases[] = {{0.0, 0.0f, 3}, {-1e-3, 0.0f, 2}, {-1.5, 0.5f, 2}, {-1.5, 0.4f, 1}};
  for (const Case& c : cases) {
    volume<float> vout(4, 1, 1);
    fill(vout, 5.0f);
    affine_transform_mask(vin, vout, affine({{1, 0, 0, c.shift}, {0, 1, 0, 0}, {0, 0, 1, 0}}), c.padding, -1.0f);
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(vout.value(x, 0, 0), x <= c.lastKept ? 5.0f : -1.0f) << "shift " << c.shift << " x " << x;
  }
}

TEST(VoxelMatrices, VoxelToVoxelAndOrientations)
{
  volume<float> a(4, 4, 4), b(4, 4, 4);
  a.setdims(2, 2, 2);
  Matrix m = VoxelsetVox2VoxelsetVoxMatrix(IdentityMatrix(4), a, b);
  Matrix expected = IdentityMatrix(4);
  expected(1, 1) = expected(2, 2) = expected(3, 3) = 2;
  EXPECT_TRUE(sameMatrix(m, expected));

  // A neurological input counts its x axis from the other side (the flip replaces the
  // scaling, so y and z stay in voxels).
  a.set_sform(1, affine({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}));
  ASSERT_EQ(a.left_right_order(), 1);
  m = VoxelsetVox2VoxelsetVoxMatrix(IdentityMatrix(4), a, b);
  const ColumnVector p = world(m, 0, 1, 1);
  EXPECT_NEAR(p(1), 6, 1e-12);
  EXPECT_NEAR(p(2), 1, 1e-12);

  int i = 0, j = 0, k = 0;
  get_axis_orientations(b, i, j, k);  // no forms: x runs right to left
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 3);
  EXPECT_EQ(k, 5);
  get_axis_orientations(a, i, j, k);
  EXPECT_EQ(i, 1);
}
