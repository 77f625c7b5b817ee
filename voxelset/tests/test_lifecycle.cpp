// Construction, ownership, copies, properties, shadows and the image error.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

#include "test_support.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::expectImageError;
using voxelset_test::fillIndex;

namespace {

// Compares exactly, without a tolerance, since the tests expect matrices that were set to identity
// rather than computed. The size is checked first so that the one-based element reads stay inside
// the matrix.
bool isIdentity(const Matrix& m)
{
  if (m.Nrows() != 4 || m.Ncols() != 4) return false;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c)
      if (m(r, c) != (r == c ? 1.0 : 0.0)) return false;
  return true;
}

}  // namespace

TEST(VolumeLifecycle, DefaultVolumeIsEmptyWithDefaultProperties)
{
  const volume<float> v;
  EXPECT_EQ(v.xsize(), 0);
  EXPECT_EQ(v.tsize(), 0);
  EXPECT_EQ(v.nvoxels(), 0);
  EXPECT_EQ(v.dimensionality(), 0);
  EXPECT_EQ(v.fbegin(), nullptr);
  // The sign carries the state of the spline cache: a positive order means the cache is current, a
  // negative one that it must be built before use. A new volume therefore starts at -3.
  EXPECT_EQ(v.getsplineorder(), -3);
  EXPECT_EQ(v.getextrapolationmethod(), zeropad);
  EXPECT_EQ(v.p_interpmethod, trilinear);
  EXPECT_TRUE(isIdentity(v.sform_mat()));
  EXPECT_TRUE(isIdentity(v.qform_mat()));
  EXPECT_EQ(v.sform_code(), 0);
  EXPECT_EQ(v.qform_code(), 0);
  EXPECT_TRUE(v.RadiologicalFile);
  EXPECT_EQ(v.maskThreshold(), 0.5);
  EXPECT_EQ(v.getAuxFile(), "");
  EXPECT_EQ(v.originalSizes, std::vector<int64_t>(8, -1));
}

// Dimensionality is the position of the last axis longer than 1, and at least 1 for a volume with
// voxels: 1 x 5 gives 2, and a 2 on the seventh axis gives 7 although axes four to six have size
// 1.
TEST(VolumeLifecycle, Dimensionality)
{
  struct Case {
    int64_t sizes[7];
    int expected;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1, 1}, 1}, {{4, 1, 1, 1, 1, 1, 1}, 1}, {{1, 5, 1, 1, 1, 1, 1}, 2},
      {{3, 3, 3, 1, 1, 1, 1}, 3}, {{3, 3, 3, 2, 1, 1, 1}, 4}, {{2, 2, 2, 1, 1, 1, 2}, 7},
      {{2, 1, 1, 1, 3, 1, 1}, 5},
  };
  for (const Case& c : cases) {
    const volume<char> v(c.sizes[0], c.sizes[1], c.sizes[2], c.sizes[3], c.sizes[4], c.sizes[5], c.sizes[6]);
    EXPECT_EQ(v.dimensionality(), c.expected) << c.sizes[0] << "x" << c.sizes[1] << "x" << c.sizes[2];
    EXPECT_EQ(v.totalElements(), c.sizes[0] * c.sizes[1] * c.sizes[2] * c.sizes[3] * c.sizes[4] * c.sizes[5] *
                                     c.sizes[6]);
  }
}

// A zero along one axis keeps the other sizes but allocates nothing, so there is no buffer to own
// and fbegin is null despite xsize being 4.
TEST(VolumeLifecycle, ZeroSizeKeepsSizesWithoutBuffer)
{
  volume<int> v(4, 0, 3);
  EXPECT_EQ(v.xsize(), 4);
  EXPECT_EQ(v.ysize(), 0);
  EXPECT_EQ(v.zsize(), 3);
  EXPECT_EQ(v.totalElements(), 0);
  EXPECT_EQ(v.fbegin(), nullptr);
  EXPECT_FALSE(v.data_owner);
}

// The last argument of initialize decides who releases the buffer. The same allocation is first
// lent to a volume and then handed over to another.
TEST(VolumeLifecycle, CallerBufferOwnership)
{
  // Not owned: the buffer survives the volume (ASan would report a double free otherwise).
  float* buffer = new float[8];
  {
    volume<float> v;
    v.initialize(2, 2, 2, buffer, false);
    EXPECT_EQ(v.fbegin(), buffer);
    EXPECT_FALSE(v.data_owner);
  }
  // This write needs the buffer to have outlived the first volume. After the next block it belongs
  // to nobody here and must be neither used nor deleted.
  buffer[7] = 1.0f;
  // Owned: the volume frees it (ASan would report a leak otherwise).
  {
    volume<float> v;
    v.initialize(2, 2, 2, buffer, true);
    EXPECT_TRUE(v.data_owner);
  }
}

// Sizes, matrices and codes are first moved off their defaults, so that the expectations can tell
// a reset from values that were never changed.
TEST(VolumeLifecycle, ReinitialiseBySizesResetsGeometry)
{
  volume<double> v(3, 3, 3);
  v.setdims(2, 3, 4);
  v.set_sform(2, voxelset_test::affine({{2, 0, 0, 5}, {0, 3, 0, 6}, {0, 0, 4, 7}}));
  v.set_qform(1, v.sform_mat());
  v.reinitialize(2, 2, 2);
  EXPECT_TRUE(isIdentity(v.sform_mat()));
  EXPECT_TRUE(isIdentity(v.qform_mat()));
  EXPECT_EQ(v.sform_code(), 0);
  EXPECT_EQ(v.qform_code(), 0);
  EXPECT_EQ(v.xdim(), 1.0f);
  EXPECT_EQ(v.zdim(), 1.0f);
}

TEST(VolumeLifecycle, SizesWhoseByteCountOverflowAreOutOfMemory)
{
  volume<double> v(2, 2, 2);
  // Three axes of 2^31 make 2^93 elements. Wrapped to 64 bits that product is 0, which would pass
  // for an empty volume, so overflow has to be detected while the count is formed.
  const int64_t huge = int64_t(1) << 31;
  expectImageError([&] { v.reinitialize(huge, huge, huge); }, 99, "Out of memory");
  // This failure leaves an empty volume: the former 2 x 2 x 2 contents are gone, unlike after a
  // negative size.
  EXPECT_EQ(v.xsize(), 0);
  EXPECT_EQ(v.totalElements(), 0);
  EXPECT_EQ(v.fbegin(), nullptr);
}

// Negative sizes are rejected before anything is released, so the volume keeps its 24 elements.
// The code 99 is shared with the out of memory error, and only the message tells them apart.
TEST(VolumeLifecycle, NegativeSizesAreRefusedWithoutChange)
{
  volume<short> v(2, 3, 4);
  expectImageError([&] { v.reinitialize(2, -1, 4); }, 99, "Negative size given to initialize");
  EXPECT_EQ(v.ysize(), 3);
  EXPECT_EQ(v.totalElements(), 24);
}

// Elements are copied in storage order and shapes are ignored as long as the counts agree. Element
// 5 sits at (1, 2, 0) in the 2 x 3 source and at (2, 1, 0) in the 3 x 2 destination, because 2 + 1
// * 3 = 5.
TEST(VolumeLifecycle, CopydataComparesCountsOnly)
{
  volume<int> source(2, 3, 1), dest(3, 2, 1);
  fillIndex(source);
  dest.copydata(source);
  EXPECT_EQ(dest.xsize(), 3);
  EXPECT_EQ(dest.value(2, 1, 0), 5);

  volume<int> small(2, 2, 1), other(2, 3, 1);
  fillIndex(small);
  for (int64_t i = 0; i < 6; ++i) other.nsfbegin()[i] = 42;
  expectImageError([&] { other.copydata(small); }, 2, "Attempted to copydata with non-matching sizes");
  EXPECT_EQ(other.value(1, 2, 0), 42);
}

TEST(VolumeLifecycle, CloneIsDeepWithSourcePropertiesButOwnMaskThreshold)
{
  volume<float> source(2, 2, 2);
  fillIndex(source);
  source.setdims(2, 3, 4, 5);
  source.setextrapolationmethod(mirror);
  source.setpadvalue(3.5f);
  source.setAuxFile("aux");
  // Neither this threshold nor the extension added next reaches the clone, which starts with 0.5
  // and an empty list. Code that needs them has to copy them itself.
  source.maskDelimiter = 0.9;
  source.extensions.push_back(NiftiIO::NiftiExtension(16, 4, std::vector<char>(8, 'a')));

  volume<float> copy(source, CLONE);
  EXPECT_NE(copy.fbegin(), source.fbegin());
  EXPECT_EQ(copy.value(1, 1, 1), 7.0f);
  EXPECT_EQ(copy.ydim(), 3.0f);
  EXPECT_EQ(copy.tdim(), 5.0f);
  EXPECT_EQ(copy.getextrapolationmethod(), mirror);
  EXPECT_EQ(copy.getpadvalue(), 3.5f);
  EXPECT_EQ(copy.getAuxFile(), "aux");
  EXPECT_EQ(copy.maskThreshold(), 0.5);
  EXPECT_TRUE(copy.extensions.empty());

  // Changing the source after the copy shows that the clone has voxels of its own.
  source.value(0, 0, 0) = 99.0f;
  EXPECT_EQ(copy.value(0, 0, 0), 0.0f);

  volume<float> assigned;
  assigned = source;
  EXPECT_EQ(assigned.value(0, 0, 0), 99.0f);
  EXPECT_TRUE(assigned.data_owner);
}

// TEMPLATE gives a volume its own buffer with the source's sizes and properties. ALIAS shares the
// source's buffer without owning it, so the source must outlive the alias.
TEST(VolumeLifecycle, TemplateAndAliasModes)
{
  volume<short> source(2, 2, 1);
  fillIndex(source);
  source.setxdim(4);
  const volume<short> shape(source, TEMPLATE);
  EXPECT_EQ(shape.totalElements(), 4);
  EXPECT_NE(shape.fbegin(), source.fbegin());
  EXPECT_EQ(shape.xdim(), 4.0f);

  volume<short> alias(source, ALIAS);
  EXPECT_EQ(alias.fbegin(), source.fbegin());
  EXPECT_FALSE(alias.data_owner);

  // Aliasing itself changes nothing; aliasing a view of its own owned buffer would
  // leave it pointing at released memory.
  source.reinitialize(source, ALIAS);
  EXPECT_TRUE(source.data_owner);
  EXPECT_EQ(source.value(1, 1, 0), 3);
  expectImageError([&] { source.reinitialize(source[0], ALIAS); }, 2,
                   "Attempted to alias a buffer that the volume is about to release");
  // The refusal comes before the release, so the voxels are still there.
  EXPECT_EQ(source.value(1, 1, 0), 3);
}

TEST(VolumeLifecycle, SelfAssignmentAndAssignmentFromOwnFrame)
{
  volume<double> v(2, 1, 1, 3);
  fillIndex(v);
  // The threshold is set off its default because a clone would not carry it over; finding 0.25
  // afterwards shows that self-assignment leaves the volume untouched.
  v.maskDelimiter = 0.25;
  v = v;
  EXPECT_EQ(v.tsize(), 3);
  EXPECT_EQ(v.value(1, 0, 0, 2), 5.0);
  EXPECT_EQ(v.maskThreshold(), 0.25);

  // The source is a view of the destination's own buffer.
  v = v[2];
  // Frame 2 holds elements 4 and 5 of the six. They arrive intact only if they are read before the
  // old buffer is released.
  EXPECT_EQ(v.tsize(), 1);
  EXPECT_EQ(v.value(0, 0, 0), 4.0);
  EXPECT_EQ(v.value(1, 0, 0), 5.0);
}

TEST(VolumeLifecycle, MoveTakesTheBufferAsItIs)
{
  volume<int> owner(2, 2, 2);
  fillIndex(owner);
  owner.setxdim(3);
  // The pointer is saved before the move, since the moved-from volume reports null afterwards. It
  // has to give the buffer up, or both destructors would release it.
  const int* buffer = owner.fbegin();
  volume<int> moved(std::move(owner));
  EXPECT_EQ(moved.fbegin(), buffer);
  EXPECT_TRUE(moved.data_owner);
  EXPECT_EQ(moved.xdim(), 3.0f);
  EXPECT_EQ(moved.value(1, 1, 1), 7);
  EXPECT_EQ(owner.totalElements(), 0);
  EXPECT_EQ(owner.fbegin(), nullptr);

  // Moving a view yields another view. If the move granted ownership, the buffer would be released
  // by both moved and movedView.
  volume<int> view(moved, ALIAS);
  volume<int> movedView(std::move(view));
  EXPECT_EQ(movedView.fbegin(), buffer);
  EXPECT_FALSE(movedView.data_owner);
}

// With equal counts, 6 and 6, the destination keeps its 3 x 2 shape and takes only voxels and
// properties such as xdim. With 1 element against 6 it is resized to the source's shape.
TEST(VolumeLifecycle, CopyconvertKeepsEqualCountDestinationShape)
{
  volume<int> source(2, 3, 1);
  fillIndex(source);
  source.setdims(2, 2, 2);
  volume<float> dest(3, 2, 1);
  copyconvert(source, dest);
  EXPECT_EQ(dest.xsize(), 3);
  EXPECT_EQ(dest.xdim(), 2.0f);
  EXPECT_EQ(dest.value(2, 1, 0), 5.0f);

  volume<float> resized(1, 1, 1);
  copyconvert(source, resized);
  EXPECT_EQ(resized.xsize(), 2);
  EXPECT_EQ(resized.ysize(), 3);
}

TEST(VolumeLifecycle, PropertySetters)
{
  volume<char> v(1, 1, 1);
  // The first three voxel sizes and TR are stored as absolute values, while those of axes five to
  // seven keep their sign.
  v.setxdim(-2);
  v.setd5dim(-2);
  EXPECT_EQ(v.xdim(), 2.0f);
  EXPECT_EQ(v.pixdim5(), -2.0f);
  v.setdims(-1, -2, -3, -4, -5, -6, -7);
  EXPECT_EQ(v.zdim(), 3.0f);
  EXPECT_EQ(v.TR(), 4.0f);
  EXPECT_EQ(v.pixdim7(), -7.0f);

  // The name has 30 characters and is cut to 24, the size of the aux_file field in a NIfTI header.
  v.setAuxFile("abcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(v.getAuxFile(), "abcdefghijklmnopqrstuvwx");

  v.set_intent(5, 1.5f, 2.5f, 3.5f);
  EXPECT_EQ(v.intent_code(), 5);
  EXPECT_EQ(v.intent_param(3), 3.5f);
  // Intent parameters are numbered from 1 to 3 and axes from 1 to 7; an index outside its range
  // reads as 0 and raises no error.
  EXPECT_EQ(v.intent_param(0), 0.0f);
  EXPECT_EQ(v.intent_param(4), 0.0f);
  EXPECT_EQ(v.size(0), 0);
  EXPECT_EQ(v.size(8), 0);

  v.setDisplayMaximumMinimum(10, -1);
  EXPECT_EQ(v.getDisplayMaximum(), 10.0f);
  EXPECT_EQ(v.getDisplayMinimum(), -1.0f);
}

// Copying a positive order along with the other properties would claim a current cache for a
// volume that never built one. Each way of copying therefore has to arrive at -3, even when the
// source is at 3.
TEST(VolumeLifecycle, CopiedPropertiesNeverMakeAStaleCacheCurrent)
{
  volume<float> source(3, 3, 3), dest(3, 3, 3);
  source.splineorder = 3;  // as after a cache build on the source
  dest.copyproperties(source);
  EXPECT_EQ(dest.getsplineorder(), -3);
  const volume<float> clone(source);
  EXPECT_EQ(clone.getsplineorder(), -3);
  volume<double> converted;
  copyconvert(source, converted);
  EXPECT_EQ(converted.getsplineorder(), -3);
}

// Most of these calls hand out a writable reference or pointer, and the volume cannot see what is
// later stored through it. It must therefore mark the cache stale when access is given, which is
// why merely making a shadow counts as a write.
TEST(VolumeLifecycle, WritersMarkTheSplineCacheStale)
{
  volume<double> v(2, 2, 2, 2);
  const auto writers = std::vector<std::function<void(volume<double>&)>>{
      [](volume<double>& w) { w(1, 1, 1) = 1; },
      [](volume<double>& w) { w(1, 1, 1, 1) = 1; },
      [](volume<double>& w) { w(1, 1, 1, 1, 0, 0, 0) = 1; },
      [](volume<double>& w) { w.value(0, 0, 0) = 1; },
      [](volume<double>& w) { w.value(0, 0, 0, 1) = 1; },
      [](volume<double>& w) { *w.basicptr(0, 0, 0) = 1; },
      [](volume<double>& w) { *w.nsfbegin() = 1; },
      [](volume<double>& w) { w.copydata(volume<double>(w)); },
      [](volume<double>& w) { w[1](0, 0, 0) = 1; },
      [](volume<double>& w) { ShadowVolume<double> s(w); },
  };
  for (size_t i = 0; i < writers.size(); ++i) {
    // The previous writer left -3 behind, so the order is set back to 3 before each one; otherwise
    // only the first would be tested.
    v.splineorder = 3;
    writers[i](v);
    EXPECT_EQ(v.getsplineorder(), -3) << "writer " << i;
  }
}

TEST(ShadowVolume, WritesThroughAndRefusesReshaping)
{
  volume<int> v(2, 2, 2);
  fillIndex(v);
  {
    ShadowVolume<int> s(v);
    EXPECT_EQ(s.fbegin(), v.fbegin());
    s(1, 0, 0) = 50;
    EXPECT_EQ(v.value(1, 0, 0), 50);
    expectImageError([&] { s.reinitialize(2, 2, 2); }, 99, "Attempted to reinitialise shadow volume");
    // Assigning to a shadow copies voxels into the buffer it looks at and never resizes it, so 3
    // elements against 8 are refused.
    expectImageError([&] { s = volume<int>(3, 1, 1); }, 2, "Attempted to copydata with non-matching sizes");
    expectImageError([&] { s.setextrapolationmethod(mirror); }, 101, "Called private shadow method");
    expectImageError([&] { s.setinterpolationmethod(spline); }, 101, "Called private shadow method");
    // Through a volume reference the base setter changes the shadow's own setting.
    static_cast<volume<int>&>(s).setextrapolationmethod(periodic);
    EXPECT_EQ(s.getextrapolationmethod(), periodic);
    EXPECT_EQ(v.getextrapolationmethod(), zeropad);

    volume<int> replacement(2, 2, 2);
    for (int i = 0; i < 8; ++i) replacement.nsfbegin()[i] = -i;
    // The counts match here, so the values go through to v, where element 7 is found as -7 once
    // the shadows are gone.
    s = replacement;
    // A shadow made from a shadow refers to the original buffer, not to a copy.
    ShadowVolume<int> second(s);
    EXPECT_EQ(second.fbegin(), v.fbegin());
  }
  // Destroying the shadows left the buffer alone.
  EXPECT_EQ(v.value(1, 1, 1), -7);
}

TEST(ImageError, PrintsUnlessQuiet)
{
  expectImageError([] { imthrow("x", 7); }, 7, "x");
  testing::internal::CaptureStderr();
  try {
    // Quiet drops only the printed line; the exception is still thrown with the plain message.
    // ADD_FAILURE is reached only if nothing was thrown.
    imthrow("quiet one", 3, true);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "quiet one");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(pval_index_end(), -1);
}

// Converting an out-of-range or NaN double to an integer type is undefined in C++, so the value
// has to be limited before the cast. NaN compares false with both limits and needs its own case,
// which gives 0. Fractions are cut towards zero, so -2.7 becomes -2, not -3.
TEST(StoreValue, IntegerTypesTruncateClampAndZeroNaN)
{
  EXPECT_EQ(store_as<int>(2.7), 2);
  EXPECT_EQ(store_as<int>(-2.7), -2);
  EXPECT_EQ(store_as<int>(1e300), std::numeric_limits<int>::max());
  EXPECT_EQ(store_as<int>(-1e300), std::numeric_limits<int>::min());
  EXPECT_EQ(store_as<char>(200.0), 127);
  EXPECT_EQ(store_as<short>(-40000.0), -32768);
  EXPECT_EQ(store_as<short>(std::nan("")), 0);
  EXPECT_EQ(store_as<float>(0.1), 0.1f);
}
