// Masked sums, moments, extrema, histograms, robust limits, background and
// percentiles, checked against computations written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "test_support.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::expectImageError;
using voxelset_test::filled;
using voxelset_test::stderrOf;

namespace {

// Deterministic values in [-range, range).
std::vector<double> pseudoRandom(size_t n, double range)
{
  std::vector<double> values(n);
  // The fixed seed gives the same sequence on every run, and the unsigned arithmetic below wraps
  // modulo 2^64 by definition.
  uint64_t state = 12345;
  for (double& v : values) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper 53 bits divided by 2^53 lie in [0, 1), which is then stretched to [-range, range).
    // A quotient of 0.25 with range 100 gives -50.
    v = (static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0) * range;
  }
  return values;
}

// The fixture holds nothing; it exists so that each typed test below runs once per element type in
// the list.
template <class T>
class Statistics : public testing::Test
{
};
TYPED_TEST_SUITE(Statistics, voxelset_test::ElementTypes);

}  // namespace

TYPED_TEST(Statistics, SumsMomentsAndExtremaAgreeWithDirectComputation)
{
  using T = TypeParam;
  // A char cannot hold 30000, so its values stay within 120 of zero.
  const double range = std::is_same<T, char>::value ? 120 : 30000;
  // 25 x 25 x 20 x 2 = 25000 elements: more than one folded run of the sums.
  const volume<T> vol = filled<T>(pseudoRandom(25000, range), 25, 25, 20, 2);
  // 12500 elements cover one of the two frames, so the mask has to be applied again to the second.
  std::vector<double> selection = pseudoRandom(12500, 1.0);
  for (double& v : selection) v = v > 0 ? 1.0 : 0.0;  // about half inside
  const volume<T> mask = filled<T>(selection, 25, 25, 20);

  long double sum = 0, sumsq = 0, msum = 0, msumsq = 0;
  long maskCount = 0;
  T largest = vol.fbegin()[0], smallest = vol.fbegin()[0], mlargest = 0, msmallest = 0;
  // The masked extrema start from the first selected value. Starting from the 0 they are
  // initialised with would be wrong if all selected values had the same sign.
  bool first = true;
  for (int64_t i = 0; i < vol.totalElements(); ++i) {
    const T v = vol.fbegin()[i];
    sum += v;
    sumsq += static_cast<long double>(v) * v;
    largest = std::max(largest, v);
    smallest = std::min(smallest, v);
    // The modulo lines each element up with its mask voxel: element 12500, the first of frame 1,
    // uses mask element 0 again.
    if (static_cast<double>(mask.fbegin()[i % mask.totalElements()]) > 0.5) {
      msum += v;
      msumsq += static_cast<long double>(v) * v;
      mlargest = first ? v : std::max(mlargest, v);
      msmallest = first ? v : std::min(msmallest, v);
      first = false;
    }
  }
  // Counted over the mask alone, so a selected voxel counts once although it adds two values, one
  // per frame, to msum.
  for (int64_t i = 0; i < mask.totalElements(); ++i) maskCount += static_cast<double>(mask.fbegin()[i]) > 0.5;
  // Guards the masked checks below against a mask that selects hardly anything; about 6000 voxels
  // are expected.
  ASSERT_GT(maskCount, 1000);

  const double n = static_cast<double>(vol.totalElements());
  const double sumTolerance = 1e-9 * range * n;  // far below any one dropped value
  EXPECT_NEAR(vol.sum(), static_cast<double>(sum), sumTolerance);
  EXPECT_NEAR(vol.sumsquares(), static_cast<double>(sumsq), 1e-12 * static_cast<double>(sumsq));
  EXPECT_NEAR(vol.mean(), static_cast<double>(sum) / n, 1e-9 * range);
  // The sample variance, divided by n - 1. The subtraction of two large, close numbers is done in
  // long double before narrowing.
  const double variance = static_cast<double>((sumsq - sum * sum / n) / (n - 1));
  EXPECT_NEAR(vol.variance(), variance, 1e-9 * variance);
  EXPECT_NEAR(vol.stddev(), std::sqrt(variance), 1e-9 * std::sqrt(variance));
  EXPECT_EQ(vol.max(), largest);
  EXPECT_EQ(vol.min(), smallest);

  EXPECT_NEAR(vol.sum(mask), static_cast<double>(msum), sumTolerance);
  EXPECT_NEAR(vol.sumsquares(mask), static_cast<double>(msumsq), 1e-12 * static_cast<double>(msumsq));
  // The mean divides by the mask's own count, not by that count times the frames.
  EXPECT_NEAR(vol.mean(mask), static_cast<double>(msum) / maskCount, 1e-9 * range);
  EXPECT_EQ(vol.max(mask), mlargest);
  EXPECT_EQ(vol.min(mask), msmallest);
}

TYPED_TEST(Statistics, HistogramOfKnownValues)
{
  using T = TypeParam;
  const volume<T> vol = filled<T>({0, 1, 2, 3, 4, 5, -1}, 7, 1, 1);
  ColumnVector hist;
  // Four bins of width 1 over 0 to 4. Values outside the limits go to the end bins, so -1 joins 0
  // in the first and 3, 4 and 5 share the last. The result counts all 7 elements.
  EXPECT_EQ(imageHistogram(vol, 4, T(0), T(4), hist), 7);
  ASSERT_EQ(hist.Nrows(), 4);
  EXPECT_EQ(hist(1), 2.0);
  EXPECT_EQ(hist(2), 1.0);
  EXPECT_EQ(hist(3), 1.0);
  EXPECT_EQ(hist(4), 3.0);

  const volume<T> mask = filled<T>({1, 0}, 7, 1, 1);  // elements 0, 2, 4, 6: values 0, 2, 4, -1
  const ColumnVector masked = vol.histogram(4, T(0), T(4), mask);
  EXPECT_EQ(masked(1), 2.0);
  EXPECT_EQ(masked(3), 1.0);
  EXPECT_EQ(masked(4), 1.0);

  // Equal limits leave no bin width: the function reports -1 but still sizes hist to 4 bins, while
  // the member called with reversed limits returns an empty vector.
  EXPECT_EQ(imageHistogram(vol, 4, T(3), T(3), hist), -1);
  EXPECT_EQ(hist.Nrows(), 4);
  EXPECT_EQ(vol.histogram(4, T(3), T(2)).Nrows(), 0);
}

TEST(StatisticsRanges, IntegerExtremesDoNotOverflow)
{
  volume<int> ints(3, 1, 1);
  ints.value(0, 0, 0) = INT_MIN;
  ints.value(1, 0, 0) = 0;
  ints.value(2, 0, 0) = INT_MAX;
  ColumnVector hist;
  // INT_MAX - INT_MIN does not fit an int, so the range needs a wider type. The midpoint of the
  // limits is -0.5, which puts 0 in the upper bin.
  EXPECT_EQ(imageHistogram(ints, 2, INT_MIN, INT_MAX, hist), 3);
  EXPECT_EQ(hist(1), 1.0);
  EXPECT_EQ(hist(2), 2.0);
  const std::vector<int> limits = calc_robustlimits(ints);
  EXPECT_EQ(limits[0], INT_MIN);
  EXPECT_EQ(limits[1], INT_MAX);

  volume<char> chars(2, 1, 1);
  chars.value(0, 0, 0) = -128;
  chars.value(1, 0, 0) = 127;
  EXPECT_EQ(chars.robustmin(), -128);
  EXPECT_EQ(chars.robustmax(), 127);
}

TEST(StatisticsRanges, RobustLimits)
{
  std::vector<double> ramp(10);
  for (int i = 0; i < 10; ++i) ramp[i] = i;
  const volume<double> few = filled<double>(ramp, 10, 1, 1);
  // The limits lie 0.009, a thousandth of the range 9, outside the extremes. The integer volume
  // below shows no such margin.
  EXPECT_NEAR(few.robustmin(), -0.009, 1e-12);
  EXPECT_NEAR(few.robustmax(), 9.009, 1e-12);
  const volume<int> fewInts = filled<int>(ramp, 10, 1, 1);
  EXPECT_EQ(fewInts.robustmin(), 0);
  EXPECT_EQ(fewInts.robustmax(), 9);

  // 0 .. 999: the 2 % tails end in the bins of 19 and 980.
  std::vector<double> thousand(1000);
  for (int i = 0; i < 1000; ++i) thousand[i] = i;
  const volume<double> wide = filled<double>(thousand, 10, 10, 10);
  // The range 999 over 1000 bins gives a width of 0.999. The lower limit is the lower edge of bin
  // 19, 18.981, and the upper limit is the upper edge of bin 980, 980.019.
  EXPECT_NEAR(wide.robustmin(), 19 * 0.999, 1e-9);
  EXPECT_NEAR(wide.robustmax(), 981 * 0.999, 1e-9);

  // With minimum equal to maximum there is no range to divide: the robust limits are the value
  // itself and the histogram is empty.
  const volume<float> constant = filled<float>({2.5}, 3, 3, 3);
  EXPECT_EQ(constant.robustmin(), 2.5f);
  EXPECT_EQ(constant.robustmax(), 2.5f);
  EXPECT_EQ(constant.histogram(10).Nrows(), 0);

  const volume<double> none = filled<double>({0}, 10, 10, 10);
  std::vector<double> limits;
  // A mask that selects nothing gives a warning and a pair of zeros, not an exception.
  EXPECT_EQ(stderrOf([&] { limits = wide.robustlimits(none); }),
            "WARNING:: Empty mask image in calc_robustlimits\n");
  EXPECT_EQ(limits, (std::vector<double>{0, 0}));
}

TEST(StatisticsRanges, ExtremaCoordinatesAndNaN)
{
  const volume<float> three = filled<float>({5, 7, 7}, 3, 1, 1);
  std::vector<long> coords;
  // The volume without elements passed as the mask restricts nothing. Of the two equal maxima the
  // first, at x = 1, is reported.
  EXPECT_EQ(three.max(volume<float>(), coords), 7.0f);
  ASSERT_EQ(coords.size(), 14u);
  EXPECT_EQ(coords[0], 1);
  // Entries 0 to 6 locate the maximum and entries 7 to 13 the minimum, one per dimension; the 5
  // sits at x = 0.
  EXPECT_EQ(coords[7], 0);

  std::vector<double> ramp(24);
  for (int i = 0; i < 24; ++i) ramp[i] = i;
  const volume<int> box = filled<int>(ramp, 4, 3, 2);
  box.max(volume<int>(), coords);
  // The largest value, 23, is the last voxel (3, 2, 1); the smallest is at the origin.
  EXPECT_EQ(coords, (std::vector<long>{3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN comes first on purpose: an extremum that started from it would never be replaced, since
  // every comparison with NaN is false.
  const volume<double> withNaN = filled<double>({nan, 3, -2, nan, 8}, 5, 1, 1);
  EXPECT_EQ(withNaN.min(), -2.0);
  EXPECT_EQ(withNaN.max(), 8.0);
  EXPECT_TRUE(std::isnan(filled<double>({nan}, 2, 1, 1).max()));

  // A volume without elements gives 0 silently, whereas a mask that selects nothing also prints a
  // message.
  EXPECT_EQ(stderrOf([] { EXPECT_EQ(volume<double>().max(), 0.0); }), "");
  const volume<double> zeros = filled<double>({0}, 5, 1, 1);
  EXPECT_EQ(stderrOf([&] { EXPECT_EQ(withNaN.min(zeros), 0.0); }), "calculateExtrema: mask is empty\n");
}

TEST(StatisticsRanges, EmptySelections)
{
  const volume<double> vol = filled<double>({1, 2, 3}, 3, 1, 1);
  const volume<double> zeros = filled<double>({0}, 3, 1, 1);
  EXPECT_EQ(stderrOf([&] { EXPECT_EQ(vol.sum(zeros), 0.0); }), "ERROR:: Empty mask image\n");
  EXPECT_EQ(stderrOf([&] { EXPECT_EQ(vol.variance(zeros), 0.0); }), "ERROR:: Empty mask image\n");
  EXPECT_EQ(stderrOf([&] { EXPECT_EQ(volume<double>().mean(), 0.0); }), "ERROR:: Empty mask image\n");
  // A mask without elements restricts nothing for the sums, but counts no voxel.
  EXPECT_EQ(vol.mean(volume<double>()), 6.0);
  // With no voxel counted the variance takes the same path as an empty mask: a message and 0.
  EXPECT_EQ(stderrOf([&] { EXPECT_EQ(vol.variance(volume<double>()), 0.0); }), "ERROR:: Empty mask image\n");
  // Rounding can leave the variance of a constant volume slightly below zero.
  for (double c : {0.1, 0.3, 0.7, 1.1, 3.3, 12345.678}) {
    const volume<double> constant = filled<double>({c}, 7, 1, 1);
    // A result below zero would turn into NaN in the square root of stddev.
    EXPECT_GE(constant.variance(), 0.0) << c;
    EXPECT_NEAR(constant.stddev(), 0.0, 1e-6 * c) << c;
  }
  // One voxel makes n - 1 zero, and the variance is then defined as 0.
  EXPECT_EQ(filled<double>({4}, 1, 1, 1).variance(), 0.0);

  try {
    // Two mask voxels cannot cover a row of three, so the sizes are refused rather than repeated.
    vol.sum(filled<double>({1}, 2, 1, 1));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "calculateSums: maskedIterator: mask and volume must be the same size");
  }
}

TEST(StatisticsRanges, MaskRepeatsOverSlicesAndFrames)
{
  std::vector<double> ramp(12);
  for (int i = 0; i < 12; ++i) ramp[i] = i;
  const volume<double> vol = filled<double>(ramp, 2, 2, 3);
  volume<double> plane(2, 2, 1);
  const double planeMask[4] = {1, 0, 0, 1};
  // Selects the first and last voxel of the 2 x 2 slice, which are elements 0 and 3, then 4 and 7,
  // then 8 and 11 of the volume.
  for (int i = 0; i < 4; ++i) plane.nsfbegin()[i] = planeMask[i];
  EXPECT_EQ(vol.sum(plane), 0 + 3 + 4 + 7 + 8 + 11);
  // The sum 33 is divided by the 2 voxels of the mask, not by the 6 values it selects, giving
  // 16.5.
  EXPECT_EQ(vol.mean(plane), (0 + 3 + 4 + 7 + 8 + 11) / 2.0);
  EXPECT_EQ(vol.percentile(1.0f, plane), 11.0);
  // Voxels above the delimiter are inside. Lowering it to 0 lets the 0.3 written next count, which
  // adds 1, 5 and 9, while the mask voxel at exactly 0 stays outside.
  plane.maskDelimiter = 0.0;
  plane.nsfbegin()[1] = 0.3;
  EXPECT_EQ(vol.sum(plane), 0 + 1 + 3 + 4 + 5 + 7 + 8 + 9 + 11);
}

TEST(StatisticsRanges, Percentiles)
{
  const volume<int> four = filled<int>({4, 1, 3, 2}, 4, 1, 1);
  // The sorted values 1, 2, 3, 4 are indexed by fraction times count, truncated: 0.5 gives index
  // 2, and 0.74 gives 2.96 and so index 2 again. Fraction 1 would give index 4 and takes the last
  // value instead.
  EXPECT_EQ(four.percentile(0.5f), 3);
  EXPECT_EQ(four.percentile(0.0f), 1);
  EXPECT_EQ(four.percentile(1.0f), 4);
  EXPECT_EQ(four.percentile(0.74f), 3);
  expectImageError([&] { four.percentile(1.5f); }, 4, "Percentiles must be in the range [0.0,1.0]");
  expectImageError([&] { four.percentile(-0.1f); }, 4, "Percentiles must be in the range [0.0,1.0]");
  // An empty selection gives 0, but a mask of another size throws.
  EXPECT_EQ(four.percentile(0.5f, filled<int>({0}, 4, 1, 1)), 0);
  expectImageError([&] { four.percentile(0.5f, filled<int>({1}, 5, 1, 1)); }, 3,
                   "mask and vol have different sizes in calc_percentiles");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const volume<double> values = filled<double>({10, 20, 30, 40}, 4, 1, 1);
  const volume<double> nanMask = filled<double>({nan, 1, nan, 1}, 4, 1, 1);
  EXPECT_EQ(values.percentile(0.0f, nanMask), 20.0);  // NaN does not count here
  EXPECT_EQ(values.sum(nanMask), 100.0);            // but does for the iterator

  std::vector<double> unsorted{3, nan, 1, 2};
  // NaN is ordered behind the numbers, as 1, 2, 3, NaN, so index 2 holds 3. Fractions outside 0 to
  // 1 do not throw here as they do in percentile; both give NaN.
  const std::vector<double> p = percentile_vec(unsorted, {0.0f, 0.5f, 0.74f, 2.0f, -3.0f});
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], 3.0);
  EXPECT_EQ(p[2], 3.0);
  EXPECT_TRUE(std::isnan(p[3]));
  EXPECT_TRUE(std::isnan(p[4]));
  std::vector<double> empty;
  // Without data the result is a single 0, not one entry per requested fraction.
  EXPECT_EQ(percentile_vec(empty, {0.1f, 0.9f}), std::vector<double>{0.0});
}

TEST(StatisticsRanges, BackgroundValueIsTenthPercentileOfTheBorder)
{
  // Ten slices have a border in z as well; a single slice has one only in x and y.
  for (int64_t z : {10, 1}) {
    std::vector<double> values = pseudoRandom(1000, 100.0);
    const volume<double> vol = filled<double>(values, 10, 10, z);
    std::vector<double> border;
    for (int64_t k = 0; k < z; ++k)
      for (int64_t j = 0; j < 10; ++j)
        for (int64_t i = 0; i < 10; ++i) {
          const bool edge = i < 2 || i >= 8 || j < 2 || j >= 8 || (z > 1 && (k < 2 || k >= z - 2));
          if (edge) border.push_back(vol.value(i, j, k));
        }
    // The border is two voxels thick, leaving an interior of 6 per axis: 1000 - 216 = 784 voxels,
    // or 100 - 36 = 64 for one slice.
    ASSERT_EQ(border.size(), z == 10 ? 784u : 64u);
    std::sort(border.begin(), border.end());
    // Integer division picks the zero-based element: 784 / 10 is 78 and 64 / 10 is 6.
    EXPECT_EQ(vol.backgroundval(), border[border.size() / 10]) << z;
  }
  // A single voxel is its own border, and a volume without voxels gives 0.
  EXPECT_EQ(filled<float>({6}, 1, 1, 1).backgroundval(), 6.0f);
  EXPECT_EQ(volume<float>().backgroundval(), 0.0f);
}
