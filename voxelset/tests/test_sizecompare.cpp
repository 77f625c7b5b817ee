// Size and voxel-size comparison of two volumes.
#include <gtest/gtest.h>

#include <cmath>

#include "voxelset/voxelset.h"

using namespace VOXELSET;

TEST(SizeCompare, SizesOverTheComparedDimensions)
{
  // Against series, single lacks the 10 frames, plane has one slice instead of 30, and other has
  // one slice more.
  const volume<float> series(64, 64, 30, 10), single(64, 64, 30), plane(64, 64, 1), other(64, 64, 31, 10);
  EXPECT_TRUE(samesize(series, single, 3, false));
  EXPECT_FALSE(samesize(series, single, 4, false));
  EXPECT_TRUE(samesize(series, plane, -1, false));  // lower dimensionality 2: x and y
  EXPECT_FALSE(samesize(series, other));
  EXPECT_TRUE(samesize(series, other, 2));
  EXPECT_TRUE(samesize(series, other, 0));  // below 2 compares x only
  // These two differ in the seventh size alone, so a count of 9, beyond the seven that exist, must
  // still reach the last one.
  EXPECT_FALSE(samesize(volume<float>(2, 1, 1, 1, 1, 1, 3), volume<float>(2, 1, 1, 1, 1, 1, 4), 9));
  EXPECT_TRUE(samesize(series, volume<char>(64, 64, 30), 3));
}

TEST(SizeCompare, VoxelSizes)
{
  volume<double> a(4, 4, 4, 2), b(4, 4, 4, 2);
  a.setdims(2.0f, 1.0f, 1.0f, 3.0f);
  // A difference of 0.001 in x is already enough to count as a different voxel size.
  b.setdims(2.001f, 1.0f, 1.0f, 3.0f);
  EXPECT_FALSE(samedim(a, b, 3));
  EXPECT_FALSE(samesize(a, b, -1, true));
  EXPECT_TRUE(samesize(a, b, -1, false));
  b.setxdim(2.0f);
  EXPECT_TRUE(samedim(a, b, 4));
  // Only the fourth voxel size differs now, so comparing three passes and comparing four fails.
  b.settdim(3.5f);
  EXPECT_TRUE(samedim(a, b, 3));
  EXPECT_FALSE(samedim(a, b, 4));
  EXPECT_TRUE(samedim(a, b, -1));  // x only
  b.setd5dim(std::nanf(""));
  EXPECT_FALSE(samedim(a, b, 5));
}
