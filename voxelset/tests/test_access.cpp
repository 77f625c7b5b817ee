// Checked and unchecked voxel access, every extrapolation method, validity tests and
// index conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::expectImageError;

namespace {

// 4x4x4 volume whose voxel (x, y, z) holds 100 + x + 4y + 16z.
volume<int> cube()
{
  volume<int> v(4, 4, 4);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) v.value(x, y, z) = 100 + x + 4 * y + 16 * z;
  return v;
}

// Expected value for a position on the grid, worked out without any volume access: voxel(3, 2, 3)
// is 100 + 3 + 8 + 48 = 159.
int voxel(int x, int y, int z) { return 100 + x + 4 * y + 16 * z; }

}  // namespace

TEST(VoxelAccess, ExtrapolationMethodsOffTheGrid)
{
  const volume<int> v = cube();
  struct Case {
    extrapolation method;
    int x, y, z;
    int expected;
  };
  // extraslice repeats the border for one voxel beyond the grid and gives the pad value further
  // out. mirror repeats the border voxel itself, so its period is 8 on an axis of 4: -1 maps to 0,
  // -2 to 1, 5 to 2, 8 to 0. periodic has period 4, so -5 maps to 3 and 6 to 2.
  const Case cases[] = {
      {zeropad, -1, 0, 0, 0},
      {constpad, -1, 0, 0, 7},
      {extraslice, -1, 0, 0, voxel(0, 0, 0)},
      {extraslice, 4, 2, 3, voxel(3, 2, 3)},
      {extraslice, -1, -1, -1, voxel(0, 0, 0)},
      {extraslice, -2, 0, 0, 7},
      {extraslice, 5, 0, 0, 7},
      {mirror, -1, 0, 0, voxel(0, 0, 0)},
      {mirror, -2, 0, 0, voxel(1, 0, 0)},
      {mirror, 4, 0, 0, voxel(3, 0, 0)},
      {mirror, 5, 0, 0, voxel(2, 0, 0)},
      {mirror, 8, 0, 0, voxel(0, 0, 0)},
      {mirror, 1, -3, 9, voxel(1, 2, 1)},
      {periodic, -1, 0, 0, voxel(3, 0, 0)},
      {periodic, 4, 0, 0, voxel(0, 0, 0)},
      {periodic, 9, 0, 0, voxel(1, 0, 0)},
      {periodic, 0, -5, 6, voxel(0, 3, 2)},
  };
  for (const Case& c : cases) {
    // The setters work on a const volume, so one cube serves all cases. Both settings are made
    // anew in each round, which keeps a case independent of those before it.
    v.setextrapolationmethod(c.method);
    v.setpadvalue(7);
    EXPECT_EQ(v(c.x, c.y, c.z), c.expected) << "method " << c.method << " at " << c.x << "," << c.y << "," << c.z;
  }
}

TEST(VoxelAccess, MirrorAndPeriodicWorkInSixtyFourBits)
{
  const volume<int> v = cube();
  const int64_t far = (int64_t(1) << 40) + 1;  // beyond 32-bit coordinates
  v.setextrapolationmethod(periodic);
  // 2^40 is a multiple of 4, so far wraps to 1.
  EXPECT_EQ(v(far, 0, 0), voxel(1, 0, 0));
  v.setextrapolationmethod(mirror);
  EXPECT_EQ(v(-far, 0, 0), voxel(0, 0, 0));  // -far is -1 modulo 8
  EXPECT_EQ(mirrorclamp(-2, 0, 3), 1);
  // The bounds may come in either order: 7 mirrored over 0 to 3 is 0. Equal bounds leave a single
  // possible result.
  EXPECT_EQ(mirrorclamp(7, 3, 0), 0);
  EXPECT_EQ(mirrorclamp(12, 5, 5), 5);
}

TEST(VoxelAccess, AxisOfSizeOneAndSizeZero)
{
  volume<float> line(4, 1, 1);
  for (int x = 0; x < 4; ++x) line.value(x, 0, 0) = x + 1.0f;
  for (extrapolation method : {mirror, periodic}) {
    line.setextrapolationmethod(method);
    // On an axis of size one every index leads to 0, so y = -3 and z = 5 both fall on the line and
    // voxel 2 holds 3.
    EXPECT_EQ(line(2, -3, 5), 3.0f);
  }
  // With no voxel along y there is nothing to repeat, so each of these methods must fall back to
  // the pad value.
  volume<float> flat(4, 0, 4);
  flat.setpadvalue(2.5f);
  for (extrapolation method : {extraslice, mirror, periodic, constpad}) {
    flat.setextrapolationmethod(method);
    EXPECT_EQ(flat(1, 0, 1), 2.5f) << method;
  }
}

TEST(VoxelAccess, BoundsErrorsAndInvalidMethods)
{
  const volume<int> v = cube();
  // boundsexception and boundsassert are both expected to throw code 1 with the position in the
  // message. The invalid method and the missing user function have codes of their own, 6 and 7.
  v.setextrapolationmethod(boundsexception);
  expectImageError([&] { v(4, 0, -1); }, 1, "Out of Bounds at (4,0,-1)");
  v.setextrapolationmethod(boundsassert);
  expectImageError([&] { v(0, 9, 0); }, 1, "Out of Bounds at (0,9,0)");
  v.setextrapolationmethod(static_cast<extrapolation>(8));
  expectImageError([&] { v(-1, 0, 0); }, 6, "Invalid extrapolation method");
  v.setextrapolationmethod(userextrapolation);
  expectImageError([&] { v(-1, 0, 0); }, 7, "No user extrapolation method set");
}

namespace {
// Written by userValue and read by the checks that follow an access, so each check must come
// before the next off-grid access.
const volume<float>* seenVolume = nullptr;
int64_t seenSize = 0;
float userValue(const volume<float>& vol, int64_t x, int64_t, int64_t)
{
  seenVolume = &vol;
  seenSize = vol.tsize();
  return vol.value(0, 0, 0) + 1000.0f * x;
}
}  // namespace

TEST(VoxelAccess, UserExtrapolationReceivesVolumeOrFrame)
{
  volume<float> v(2, 2, 2, 3);
  for (int t = 0; t < 3; ++t) v.value(0, 0, 0, t) = 10.0f * t;
  v.defineuserextrapolation(userValue);
  // Defining the function does not select it; the method has to be set as well.
  EXPECT_EQ(v.getextrapolationmethod(), zeropad);
  v.setextrapolationmethod(userextrapolation);
  const volume<float>& cv = v;
  // The origin of frame 0 holds 0, so x = -1 gives 0 + 1000 * -1.
  EXPECT_EQ(cv(-1, 0, 0), -1000.0f);
  EXPECT_EQ(seenVolume, &v);
  // The callback sees only frame 2, whose origin holds 20, so x = 2 gives 20 + 2000.
  EXPECT_EQ(cv(2, 0, 0, 2), 2020.0f);
  EXPECT_EQ(seenSize, 1);  // the frame view
}

TEST(VoxelAccess, HigherDimensionalVolumes)
{
  volume<short> v(3, 3, 3, 2);
  // Every element holds its own buffer index, so an expected value is also a position.
  for (int64_t i = 0; i < v.totalElements(); ++i) v.nsfbegin()[i] = static_cast<short>(i);
  v.setextrapolationmethod(mirror);
  // mirror needs a single frame to find its voxel, so three indices off the grid are refused here,
  // whereas zeropad below answers 0 without one.
  expectImageError([&] { v(-1, 0, 0); }, 75, "3D only method called by higher-dimensional volume.");
  expectImageError([&] { v.throwsIfNot3D(); }, 75, "3D only method called by higher-dimensional volume.");
  // x = -1 mirrors to 0, and frame 1 starts after the 27 voxels of frame 0.
  EXPECT_EQ(v(-1, 0, 0, 1), 27);
  v.setextrapolationmethod(zeropad);
  EXPECT_EQ(v(-1, 0, 0), 0);
  // Extrapolation covers x, y and z only: an index beyond the frames throws even under zeropad.
  expectImageError([&] { v(0, 0, 0, 2); }, 5, "Out of Bounds (time index)");
  expectImageError([&] { v(0, 0, 0, -1); }, 5, "Out of Bounds (time index)");
  expectImageError([&] { v(0, 0, 0, 0, 0, 0, 1); }, 5, "Out of Bounds (7D index)");
}

TEST(VoxelAccess, SevenIndexOrder)
{
  volume<double> v(2, 2, 2, 3, 2, 1, 1);
  for (int64_t i = 0; i < v.totalElements(); ++i) v.nsfbegin()[i] = static_cast<double>(i);
  // x runs fastest: 1 + 2 + 4 + 2 * 8 + 1 * 24 = 47, the last of 48 elements.
  EXPECT_EQ(v(1, 1, 1, 2, 1, 0, 0), static_cast<double>(v.totalElements() - 1));
  EXPECT_EQ(v(0, 0, 0, 0, 1, 0, 0), 24.0);
  // 1 + 4 + 2 * 8 = 21.
  EXPECT_EQ(v.value(1, 0, 1, 2), 21.0);
  EXPECT_EQ(v.ptrToCoord(v.totalElements() - 1), (std::vector<int64_t>{1, 1, 1, 2, 1, 0, 0}));
  EXPECT_EQ(v.labelToCoord(v.nvoxels() - 1), (std::vector<int64_t>{1, 1, 1}));
  // Label 5 is 1 + 0 * 2 + 1 * 4 in a 2x2x2 frame.
  EXPECT_EQ(v.labelToCoord(5), (std::vector<int64_t>{1, 0, 1}));
}

TEST(VoxelAccess, WritingOffTheGridGoesToTheExtrapolatedValue)
{
  volume<int> v = cube();
  v(-1, 0, 0) = 5;  // zeropad: the stored extrapolated value, not a voxel
  EXPECT_EQ(v.value(0, 0, 0), voxel(0, 0, 0));
  v.setextrapolationmethod(mirror);
  // A positive order stands for a usable spline cache; the write below must turn it negative to
  // mark the cache stale.
  v.splineorder = 3;
  v(-1, 0, 0) = 5;  // mirror: the repeated voxel itself, so the cache is stale
  EXPECT_EQ(v.value(0, 0, 0), 5);
  EXPECT_EQ(v.getsplineorder(), -3);
}

TEST(VoxelAccess, NeighboursOfACell)
{
  const volume<int> v = cube();
  int n[8];
  // The eight values come with z changing fastest, then y, then x.
  v.getneighbours(1, 2, 1, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
  const int expected[8] = {voxel(1, 2, 1), voxel(1, 2, 2), voxel(1, 3, 1), voxel(1, 3, 2),
                           voxel(2, 2, 1), voxel(2, 2, 2), voxel(2, 3, 1), voxel(2, 3, 2)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(n[i], expected[i]) << i;
  int m[4];
  // The four-value form stays within slice z, so it also works on the last slice, with y changing
  // before x.
  v.getneighbours(2, 0, 3, m[0], m[1], m[2], m[3]);
  EXPECT_EQ(m[0], voxel(2, 0, 3));
  EXPECT_EQ(m[1], voxel(2, 1, 3));
  EXPECT_EQ(m[2], voxel(3, 0, 3));
  EXPECT_EQ(m[3], voxel(3, 1, 3));
  // A cell needs the next voxel on each axis, so 2 is the last valid start on an axis of 4;
  // starting at 3 would reach for 4.
  EXPECT_TRUE(in_neigh_bounds(v, 2, 2, 2));
  EXPECT_FALSE(in_neigh_bounds(v, 3, 0, 0));
  EXPECT_FALSE(in_neigh_bounds(v, 0, -1, 0));
}

TEST(VoxelAccess, ValidityAndBoundsTests)
{
  const volume<int> v = cube();
  EXPECT_FALSE(v.valid(int64_t(-1), 0, 0));
  // Validity is granted per axis: x may now leave the grid, while y = -1 is still refused.
  v.setextrapolationvalidity(true, false, false);
  EXPECT_TRUE(v.valid(int64_t(-1), 0, 0));
  EXPECT_FALSE(v.valid(int64_t(0), -1, 0));
  EXPECT_EQ(v.getextrapolationvalidity(), (std::vector<bool>{true, false, false}));
  // The flags stay with the volume, so they are cleared before the tolerance checks.
  v.setextrapolationvalidity(false, false, false);
  // A tolerance of 0.5 widens the grid 0 to 3 by half a voxel at both ends; NaN lies in no range.
  EXPECT_TRUE(v.valid(-0.4f, 0.0f, 0.0f, 0.5));
  EXPECT_FALSE(v.valid(-0.6f, 0.0f, 0.0f, 0.5));
  EXPECT_TRUE(v.valid(3.4f, 0.0f, 0.0f, 0.5));
  EXPECT_FALSE(v.valid(std::nanf(""), 0.0f, 0.0f, 0.5));

  // The four cases fit a rule on the voxel below the position, which may run from -1 to 3: both
  // neighbours then lie at most one slice off the grid.
  EXPECT_TRUE(v.in_extraslice_bounds(-0.5f, 0, 0));
  EXPECT_FALSE(v.in_extraslice_bounds(-1.5f, 0, 0));
  EXPECT_TRUE(v.in_extraslice_bounds(3.9f, 0, 0));
  EXPECT_FALSE(v.in_extraslice_bounds(4.0f, 0, 0));
  EXPECT_TRUE(v.in_bounds(3, 3, 3));
  EXPECT_FALSE(v.in_bounds(3, 4, 3));
}

TEST(VoxelAccess, TranslationToSplineExtrapolation)
{
  EXPECT_EQ(translate_extrapolation_type(zeropad), KNOTWEAVER::Zeros);
  // The spline side gets plain zeros for constpad, so the pad value is not carried over.
  EXPECT_EQ(translate_extrapolation_type(constpad), KNOTWEAVER::Zeros);
  EXPECT_EQ(translate_extrapolation_type(boundsexception), KNOTWEAVER::Zeros);
  EXPECT_EQ(translate_extrapolation_type(extraslice), KNOTWEAVER::Constant);
  EXPECT_EQ(translate_extrapolation_type(mirror), KNOTWEAVER::Mirror);
  EXPECT_EQ(translate_extrapolation_type(periodic), KNOTWEAVER::Periodic);
  // Both refusals share code 10, so only the message tells a user method from an unknown one.
  expectImageError([] { translate_extrapolation_type(userextrapolation); }, 10,
                   "translate_extrapolation_type: userextrapolation not implemented for spline interpolation");
  expectImageError([] { translate_extrapolation_type(static_cast<extrapolation>(9)); }, 10,
                   "translate_extrapolation_type: I am lost");
}
