// Centre of gravity and principal axes of the first frame.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "test_support.h"
#include "voxelset/voxelset.h"
#include "voxelset/voxelsetfns.h"

using namespace VOXELSET;
using voxelset_test::stderrOf;

namespace {

// The explicit fill matters: any voxel a test does not set must weigh nothing in the sums.
template <class T>
volume<T> zeros(int64_t x, int64_t y, int64_t z, int64_t t = 1)
{
  volume<T> v(x, y, z, t);
  v = T(0);
  return v;
}

void expectColumn(const ColumnVector& v, double x, double y, double z, double tol = 1e-9)
{
  // ASSERT stops this helper before v(1) to v(3) index a vector of the wrong length. Rows are
  // counted from 1.
  ASSERT_EQ(v.Nrows(), 3);
  EXPECT_NEAR(v(1), x, tol);
  EXPECT_NEAR(v(2), y, tol);
  EXPECT_NEAR(v(3), z, tol);
}

// The axis equals (x, y, z) up to its sign.
void expectAxis(const Matrix& axes, int column, double x, double y, double z)
{
  // An eigenvector is defined only up to its sign, so the dot product with the expected axis
  // decides whether the column is negated before comparison.
  const double sign = axes(1, column) * x + axes(2, column) * y + axes(3, column) * z < 0 ? -1.0 : 1.0;
  EXPECT_NEAR(sign * axes(1, column), x, 1e-9);
  EXPECT_NEAR(sign * axes(2, column), y, 1e-9);
  EXPECT_NEAR(sign * axes(3, column), z, 1e-9);
}

template <class T>
class CentreOfGravity : public testing::Test
{
};
TYPED_TEST_SUITE(CentreOfGravity, voxelset_test::ElementTypes);

}  // namespace

TYPED_TEST(CentreOfGravity, SingleVoxelInVoxelAndScaledCoordinates)
{
  using T = TypeParam;
  volume<T> v = zeros<T>(6, 8, 4);
  v(4, 6, 2) = T(5);
  v.setdims(2, 2, 3);
  expectColumn(calc_cog(v, false), 4, 6, 2);
  expectColumn(calc_cog(v, true), 4, 6, 2);
  // Only "scaled_mm" multiplies by the voxel sizes: 4 * 2, 6 * 2, 2 * 3. The other names give
  // voxel coordinates here, although the voxel sizes are not 1.
  expectColumn(v.cog("scaled_mm", false), 8, 12, 6);
  expectColumn(v.cog("mm", false), 4, 6, 2);
  expectColumn(v.cog("", false), 4, 6, 2);
  expectColumn(v.cog(), 4, 6, 2);
}

TYPED_TEST(CentreOfGravity, ConstantVolumeWarnsOrGivesTheGridCentre)
{
  using T = TypeParam;
  volume<T> v(5, 4, 3);
  v = T(7);
  ColumnVector c;
  // With false the minimum is subtracted, so every weight is 7 - 7 = 0 and no centre exists: a
  // warning and zeros follow. With true the weights are 7 and the centre is (size - 1) / 2 on each
  // axis.
  EXPECT_EQ(stderrOf([&] { c = calc_cog(v, false); }), "WARNING::in calculating COG, total = 0.0\n");
  expectColumn(c, 0, 0, 0);
  EXPECT_EQ(stderrOf([&] { c = calc_cog(v, true); }), "");
  expectColumn(c, 2, 1.5, 1);
}

TEST(CentreOfGravityWeights, NegativeValuesShiftOrWeighTheirMagnitude)
{
  volume<double> v = zeros<double>(4, 1, 1);
  v(0, 0, 0) = -3;
  v(3, 0, 0) = 1;
  // Shifted by the minimum -3: weights 0, 3, 3, 4.
  expectColumn(calc_cog(v, false), (3.0 + 6.0 + 12.0) / 10.0, 0, 0);
  // Magnitudes: 3 at x 0, 1 at x 3.
  expectColumn(calc_cog(v, true), 3.0 / 4.0, 0, 0);

  // Only the first frame is walked, but the minimum is the whole volume's.
  volume<float> frames = zeros<float>(3, 1, 1, 2);
  frames(2, 0, 0, 0) = 1;
  expectColumn(calc_cog(frames, false), 2, 0, 0);
  // The -1 lies in the second frame but lowers the minimum for the first: weights 0, 0, 1 become
  // 1, 1, 2, so x = (1 + 2 * 2) / 4.
  frames(0, 0, 0, 1) = -1;
  expectColumn(calc_cog(frames, false), (1.0 + 4.0) / 4.0, 0, 0);

  // An int range wider than int itself.
  volume<int> wide = zeros<int>(2, 1, 1);
  // INT_MAX - INT_MIN is 2^32 - 1, so the shift must be done in a wider type. The weights are then
  // 0 and 2^32 - 1, which puts the centre at x = 1.
  wide(0, 0, 0) = INT_MIN;
  wide(1, 0, 0) = INT_MAX;
  expectColumn(calc_cog(wide, false), 1, 0, 0);
}

TEST(CentreOfGravityWeights, ManyVoxelsAreSummedInBlocks)
{
  volume<float> v(40, 40, 20);
  double sx = 0, sy = 0, sz = 0, total = 0;
  for (int64_t z = 0; z < 20; ++z)
    for (int64_t y = 0; y < 40; ++y)
      for (int64_t x = 0; x < 40; ++x) {
        // Weights are whole numbers from 0 to 10, so the reference sums in double are exact and
        // the magnitudes equal the values.
        const float w = static_cast<float>((x * 7 + y * 3 + z) % 11);
        v(x, y, z) = w;
        sx += x * w;
        sy += y * w;
        sz += z * w;
        total += w;
      }
  expectColumn(calc_cog(v, true), sx / total, sy / total, sz / total, 1e-9);
}

TYPED_TEST(CentreOfGravity, PrincipalAxesFollowTheSpread)
{
  using T = TypeParam;
  // Voxels on a line along x.
  volume<T> line = zeros<T>(7, 5, 5);
  for (int64_t x = 1; x < 6; ++x) line(x, 2, 2) = T(3);
  // Column 3 holds the axis of greatest spread; the columns run from least to greatest.
  expectAxis(calc_principleaxes(line), 3, 1, 0, 0);

  // A cross in one slice: equal spread in voxels, more along y in millimetres.
  volume<T> cross = zeros<T>(5, 5, 3);
  cross(2, 2, 1) = cross(1, 2, 1) = cross(3, 2, 1) = cross(2, 1, 1) = cross(2, 3, 1) = T(4);
  // Doubling the y voxel size breaks the tie between x and y. The order becomes z (no spread), x,
  // then y.
  cross.setdims(1, 2, 1);
  const Matrix axes = cross.principleaxes_mat();
  expectAxis(axes, 3, 0, 1, 0);
  expectAxis(axes, 2, 1, 0, 0);
  expectAxis(axes, 1, 0, 0, 1);
  const ColumnVector third = cross.principleaxis(3);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(third(r), axes(r, 3));
  // Axis numbers run from 1 to 3; both neighbours of that range must throw.
  EXPECT_THROW(cross.principleaxis(4), std::logic_error);
  EXPECT_THROW(cross.principleaxis(0), std::logic_error);
}

TEST(CentreOfGravityWeights, FailedDecompositionRaisesTheMatrixIndexError)
{
  volume<float> v = zeros<float>(3, 3, 3);
  // One NaN voxel spoils the sums, so the decomposition has no usable result. The failure must
  // reach the caller as an exception, not as axes of NaN.
  v(1, 1, 1) = std::nanf("");
  EXPECT_THROW(calc_principleaxes(v), std::logic_error);
}

TEST(CentreOfGravityEmpty, VolumeWithoutVoxelsWarnsAndGivesZero)
{
  const volume<double> empty;
  ColumnVector c;
  EXPECT_EQ(stderrOf([&] { c = calc_cog(empty, true); }), "WARNING::in calculating COG, total = 0.0\n");
  expectColumn(c, 0, 0, 0);
  Matrix axes;
  EXPECT_EQ(stderrOf([&] { axes = calc_principleaxes(empty); }),
            "WARNING::in calculating Principle Axes, total = 0.0\n");
  // Even without voxels the result is a 3 x 3 matrix, so callers can index it.
  EXPECT_EQ(axes.Nrows(), 3);
  EXPECT_EQ(axes.Ncols(), 3);
}
