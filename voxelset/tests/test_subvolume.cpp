// Frame views and copies, appended and deleted frames, boxes in and out.
#include <gtest/gtest.h>

#include <armadillo>

#include "test_support.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::affine;
using voxelset_test::expectImageError;

namespace {

// Element i holds base + i.
volume<float> numbered(int64_t x, int64_t y, int64_t z, int64_t t = 1, int64_t d5 = 1, float base = 0.0f)
{
  // Buffer order is x fastest, then y, z, t and the 5th axis, so element numbers double as
  // expected values: in a 2x2x2 grid, frame t starts at 8 * t.
  volume<float> v(x, y, z, t, d5, 1, 1);
  for (int64_t i = 0; i < v.totalElements(); ++i) v.nsfbegin()[i] = base + static_cast<float>(i);
  return v;
}

}  // namespace

TEST(Frames, ViewsShareTheParentBuffer)
{
  volume<float> v = numbered(2, 2, 2, 4);
  v.setextrapolationmethod(mirror);
  v.setdims(2, 2, 2, 3);
  // Four frames give the valid indices 0 to 3, so 4 tests the first index past the end and -1 the
  // first one before the start.
  expectImageError([&] { v[4]; }, 61, "Invalid t index in [] operator");
  expectImageError([&] { v[-1]; }, 61, "Invalid t index in [] operator");

  ShadowVolume<float> frame = v[2];
  EXPECT_EQ(frame.tsize(), 1);
  EXPECT_EQ(frame.fbegin(), v.fbegin(2));
  EXPECT_EQ(frame.getextrapolationmethod(), mirror);
  EXPECT_EQ(frame.tdim(), 3.0f);
  // Writing through the view must reach the parent: voxel (1,1,1) of frame 2 is element 2 * 8 + 7
  // = 23 of v.
  frame(1, 1, 1) = -5.0f;
  EXPECT_EQ(v.value(1, 1, 1, 2), -5.0f);
  // x = 2 is one step past a frame of width 2. Mirroring repeats the edge voxel, so the lookup
  // folds back to x = 1.
  EXPECT_EQ(frame(2, 0, 0), frame.value(1, 0, 0));  // extrapolates with the parent's method

  // Frame 3 starts at 3 * 8 = 24. If the assignment re-pointed the temporary view instead of
  // copying values, frame 1 would still start with 8.
  v[1] = v[3];  // assignment writes values through
  EXPECT_EQ(v.value(0, 0, 0, 1), 24.0f);

  // The const reference selects the const form of operator[], which has to give the same shared
  // view.
  const volume<float>& cv = v;
  EXPECT_EQ(cv[0].fbegin(), v.fbegin());
  // The sub-volume does not own its data, so it may be used only while v keeps its buffer.
  const volume<float> sub = cv.constSubVolume(3);
  EXPECT_EQ(sub.fbegin(), v.fbegin(3));
  EXPECT_FALSE(sub.data_owner);

  // A volume without a time axis counts as one frame, so index 0 gives a view that starts at its
  // own first element.
  volume<float> three = numbered(2, 2, 2);
  EXPECT_EQ(three[0].fbegin(), three.fbegin());
}

TEST(Frames, CopyAndReplaceFrames)
{
  volume<float> v = numbered(2, 2, 2, 3);
  v.setxdim(5);
  volume<float> copy;
  // Frame 1 holds 8 to 15. The copy gets a buffer of its own and also takes over the voxel size
  // set above.
  v.copySubVolume(1, copy);
  EXPECT_TRUE(copy.data_owner);
  EXPECT_EQ(copy.tsize(), 1);
  EXPECT_EQ(copy.xdim(), 5.0f);
  EXPECT_EQ(copy.value(0, 0, 0), 8.0f);
  // Source and destination are the same object here, so frame 2 (16 to 23) has to be read out
  // before the old buffer is given up.
  v.copySubVolume(2, v);  // into itself
  EXPECT_EQ(v.tsize(), 1);
  EXPECT_EQ(v.value(1, 1, 1), 23.0f);
  EXPECT_EQ(v.xdim(), 5.0f);

  volume<float> target = numbered(2, 2, 2, 3);
  // An order set beforehand shows the effect of the replacement on it: once a frame has been
  // overwritten, the order reads back as -3.
  target.splineorder = 3;
  // Frame 0 receives 8 to 15, so its last voxel turns from 7 into 15, while frame 1 must still
  // start with its own 8.
  target.replaceSubVolume(0, copy);
  EXPECT_EQ(target.value(1, 1, 1, 0), 15.0f);
  EXPECT_EQ(target.value(0, 0, 0, 1), 8.0f);
  EXPECT_EQ(target.getsplineorder(), -3);
  expectImageError([&] { target.replaceSubVolume(0, numbered(2, 2, 2, 2)); }, 2,
                   "Attempted to replaceSubVolume with non-3D input");
  expectImageError([&] { target.replaceSubVolume(0, numbered(2, 3, 2)); }, 2,
                   "Attempted to replaceSubVolume with non-matching sizes");
  // A 2-D frame passes the size test over two dimensions but holds too few values.
  expectImageError([&] { target.replaceSubVolume(0, numbered(2, 2, 1)); }, 2,
                   "Attempted to replaceSubVolume with non-matching sizes");
  expectImageError([&] { target.replaceSubVolume(3, copy); }, 61, "Invalid t index in replaceSubVolume");
  expectImageError([&] { target.copySubVolume(-1, copy); }, 61, "Invalid t index in copySubVolume");
  expectImageError([&] { target.constSubVolume(3); }, 61, "Invalid t index in constSubVolume");
}

TEST(Frames, AddVolume)
{
  // Sizes of the two volumes along t and the 5th axis, then the sizes expected after appending.
  struct Case {
    int64_t firstT, firstD5, secondT, secondD5;
    int64_t t, d5;
  };
  // The first three cases grow along t. In the last, a series of 2 frames joins a 5-D volume of 3
  // such series, so the 5th axis grows from 3 to 4 and t stays 2.
  const Case cases[] = {
      {1, 1, 1, 1, 2, 1}, {10, 1, 1, 1, 11, 1}, {10, 1, 5, 1, 15, 1}, {2, 3, 2, 1, 2, 4},
  };
  for (const Case& c : cases) {
    volume<float> first = numbered(2, 2, 2, c.firstT, c.firstD5);
    first.setxdim(3);
    // The base of 1000 lies above the largest value in any first volume (79 for 10 frames), so a
    // value shows which volume it came from.
    const volume<float> second = numbered(2, 2, 2, c.secondT, c.secondD5, 1000.0f);
    first.addvolume(second);
    EXPECT_EQ(first.tsize(), c.t);
    EXPECT_EQ(first.size5(), c.d5);
    // Appending must leave the first volume's elements in place and start the second right behind
    // them. For the last case that is element 8 * 2 * 3 = 48.
    const int64_t firstCount = 8 * c.firstT * c.firstD5;
    EXPECT_EQ(first.fbegin()[firstCount - 1], static_cast<float>(firstCount - 1));
    EXPECT_EQ(first.fbegin()[firstCount], 1000.0f);
    EXPECT_EQ(first.fend()[-1], 1000.0f + static_cast<float>(second.totalElements() - 1));
    EXPECT_EQ(first.xdim(), 3.0f);
  }

  // Appending to an empty volume has no sizes to match: it takes on the source's frames together
  // with its dimensions.
  volume<float> empty;
  volume<float> source = numbered(2, 2, 2, 2);
  source.setdims(4, 4, 4, 2);
  empty.addvolume(source);
  EXPECT_EQ(empty.tsize(), 2);
  EXPECT_EQ(empty.tdim(), 2.0f);

  // Against a 5-D volume with t = 2, a series of 3 frames fits neither axis. The second call
  // differs in its x size and gets the other error.
  volume<float> five = numbered(2, 2, 2, 2, 3);
  expectImageError([&] { five.addvolume(numbered(2, 2, 2, 3)); }, 60,
                   "Attempted to addvolume with inconsistent dimensions");
  expectImageError([&] { five.addvolume(numbered(3, 2, 2, 2, 3)); }, 2,
                   "Attempted to addvolume when 3D sizes were not the same");

  // The volume is both source and target, so the values must survive its own growth: 0 1 2 3
  // becomes 0 1 2 3 0 1 2 3, and voxel (1,0,0,3) is element 7.
  volume<float> self = numbered(2, 1, 1, 2);
  self.addvolume(self);
  EXPECT_EQ(self.tsize(), 4);
  EXPECT_EQ(self.value(1, 0, 0, 3), 3.0f);
}

TEST(Frames, DeleteVolume)
{
  // Deleting the sole frame leaves an empty volume and raises no error.
  volume<float> single = numbered(2, 2, 2);
  single.deletevolume(0);
  EXPECT_EQ(single.totalElements(), 0);

  // Each frame has two elements. Without frame 4 (8 and 9), frame 3 still ends with 7 and the next
  // one starts with 10.
  volume<float> ten = numbered(1, 1, 2, 10);
  ten.deletevolume(4);
  EXPECT_EQ(ten.tsize(), 9);
  EXPECT_EQ(ten.value(0, 0, 1, 3), 7.0f);
  EXPECT_EQ(ten.value(0, 0, 0, 4), 10.0f);
  // Index 8 is now the last frame (18 and 19), a deletion with nothing behind it to move up.
  ten.deletevolume(8);
  EXPECT_EQ(ten.tsize(), 8);
  EXPECT_EQ(ten.fend()[-1], 17.0f);
  expectImageError([&] { ten.deletevolume(8); }, 61, "Invalid t index in deletevolume");

  // Along the 5th axis, each of its frames is one contiguous run.
  volume<float> five = numbered(1, 1, 2, 1, 3);
  five.deletevolume(1);
  EXPECT_EQ(five.size5(), 2);
  EXPECT_EQ(five.fbegin()[2], 4.0f);
  // With more than one entry along both t and the 5th axis, a single index is refused.
  volume<float> mixed = numbered(1, 1, 2, 2, 3);
  expectImageError([&] { mixed.deletevolume(0); }, 60, "Attempted to deletevolume with inconsistent dimensions");
}

TEST(Regions, RoiShiftsTheFormsAndExtrapolates)
{
  volume<float> v = numbered(12, 14, 15);
  v.set_sform(2, affine({{-2, 0, 0, 90}, {0, 2, 0, -126}, {0, 0, 2, -72}}));
  const Matrix qform = affine({{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}});
  v.set_qform(0, qform);
  // The arguments are the lower corner x, y, z, t and then the upper corner, both inclusive: x
  // from 2 to 11 gives 10 voxels.
  const volume<float> roi = v.ROI(2, 3, 4, 0, 11, 13, 14, 0);
  EXPECT_EQ(roi.xsize(), 10);
  EXPECT_EQ(roi.ysize(), 11);
  EXPECT_EQ(roi.zsize(), 11);
  EXPECT_EQ(roi.tsize(), 1);
  EXPECT_EQ(roi.value(0, 0, 0), v.value(2, 3, 4));
  EXPECT_EQ(roi.value(9, 10, 10), v.value(11, 13, 14));
  // Voxel (0,0,0) of the box must land where the parent puts (2,3,4), here (86, -120, -64), so the
  // translation has to move with the corner.
  const arma::vec corner = static_cast<const arma::mat&>(roi.sform_mat()) * arma::vec{0, 0, 0, 1};
  const arma::vec parent = static_cast<const arma::mat&>(v.sform_mat()) * arma::vec{2, 3, 4, 1};
  EXPECT_LT(arma::abs(corner - parent).max(), 1e-12);
  EXPECT_EQ(roi.qform_mat()(1, 4), 1.0);  // code 0: copied unshifted

  // x = -1 lies outside and reads 0 under the volume's untouched extrapolation setting; the box's
  // own x = 1 is the parent's x = 0.
  const volume<float> beyond = v.ROI(-1, 0, 0, 0, 1, 0, 0, 0);
  EXPECT_EQ(beyond.value(0, 0, 0), 0.0f);
  EXPECT_EQ(beyond.value(1, 0, 0), v.value(0, 0, 0));
  // Space may run over the edge, but time may not: a single frame has no index 1.
  expectImageError([&] { v.ROI(0, 0, 0, 0, 1, 1, 1, 1); }, 5, "Out of Bounds (time index)");
  expectImageError([&] { v.ROI(3, 0, 0, 0, 2, 1, 1, 0); }, 3, "ROI: maximum below minimum");
}

TEST(Regions, CopyRoiWritesOnlyFittingBoxes)
{
  volume<float> target = numbered(12, 12, 12, 2);
  const volume<float> source = numbered(10, 10, 10, 1, 1, -100.0f);
  // The 10x10x10 source goes into frame 1 at x 1 to 10, y 2 to 11, z 0 to 9. Voxel (0,0,0) of that
  // frame keeps 12 * 12 * 12 = 1728, and frame 0 stays as it was.
  target.copyROI(source, 1, 2, 0, 1, 10, 11, 9, 1);
  EXPECT_EQ(target.value(1, 2, 0, 1), -100.0f);
  EXPECT_EQ(target.value(10, 11, 9, 1), -100.0f + 999.0f);
  EXPECT_EQ(target.value(0, 0, 0, 1), 1728.0f);
  EXPECT_EQ(target.value(1, 2, 0, 0), 1.0f + 12.0f * 2);

  // State before the refused calls, compared element by element at the end; it needs a buffer of
  // its own for that to mean anything.
  volume<float> unchanged(target);
  expectImageError([&] { target.copyROI(source, 0, 0, 0, 0, 9, 9, 8, 0); }, 3,
                   "copyROI source must match requested dimensions");
  // This box has the source's size, but x = 12 is one past the last voxel of a 12-wide volume.
  expectImageError([&] { target.copyROI(source, 3, 0, 0, 0, 12, 9, 9, 0); }, 3,
                   "copyROI box must lie inside the volume");
  // Two source frames match the range 1 to 2, but the target's last frame is 1.
  expectImageError([&] { target.copyROI(numbered(10, 10, 10, 2), 0, 0, 0, 1, 9, 9, 9, 2); }, 5,
                   "Out of Bounds (time index)");
  for (int64_t i = 0; i < target.totalElements(); ++i) ASSERT_EQ(target.fbegin()[i], unchanged.fbegin()[i]);
}
