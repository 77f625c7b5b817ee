// Fill, scalar and voxel-wise arithmetic, binarise and threshold.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "test_support.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::expectImageError;
using voxelset_test::filled;
using voxelset_test::valuesOf;

namespace {

// The fixture holds no state. It only lets gtest run each TYPED_TEST body once per type in the
// list, so expected values are written to suit integer and floating-point elements alike.
template <class T>
class Arithmetic : public testing::Test
{
};
TYPED_TEST_SUITE(Arithmetic, voxelset_test::ElementTypes);

}  // namespace

TYPED_TEST(Arithmetic, ScalarOperatorsChangeEveryElementAndMarkTheSplineCacheOnly)
{
  using T = TypeParam;
  // Six values fill twelve elements: the list starts again for the second frame, as the expected
  // vector below shows.
  volume<T> v = filled<T>({1, 2, 3, 4, 5, 6}, 3, 2, 1, 2);
  v.setdims(2, 3, 4, 5);
  v.set_sform(2, IdentityMatrix(4) * 2.0);
  v.splineorder = 3;

  // Comparing addresses proves that the compound operator returns the volume itself and not a
  // copy.
  EXPECT_EQ(&(v += T(10)), &v);
  // The sign is the mark: order 3 reads back as -3 once voxels have changed, so the order itself
  // is not lost.
  EXPECT_EQ(v.getsplineorder(), -3);
  EXPECT_EQ(valuesOf(v), (std::vector<double>{11, 12, 13, 14, 15, 16, 11, 12, 13, 14, 15, 16}));
  // Traced for the first two elements: 11 - 1 = 10, times 2 = 20, divided by 4 = 5; 12 gives 22 /
  // 4 = 5.5, which an integer type truncates to 5. Hence the two expected lists.
  v -= T(1);
  v *= T(2);
  v /= T(4);
  const std::vector<double> quarters = std::is_integral<T>::value
                                           ? std::vector<double>{5, 5, 6, 6, 7, 7}
                                           : std::vector<double>{5, 5.5, 6, 6.5, 7, 7.5};
  for (int64_t i = 0; i < 12; ++i) EXPECT_EQ(v.fbegin()[i], T(quarters[i % 6])) << i;
  EXPECT_EQ(v.xsize(), 3);
  EXPECT_EQ(v.tsize(), 2);
  EXPECT_FLOAT_EQ(v.ydim(), 3.0f);
  EXPECT_EQ(v.sform_code(), 2);

  // The value-returning forms copy sizes and properties and leave the operand alone.
  const volume<T> doubled = v * T(2);
  EXPECT_EQ(doubled.tsize(), 2);
  EXPECT_FLOAT_EQ(doubled.zdim(), 4.0f);
  EXPECT_DOUBLE_EQ(doubled.fbegin()[0], 10.0);
  EXPECT_DOUBLE_EQ(v.fbegin()[0], 5.0);
  // The second element is 5 or 5.5 depending on T, so the expectation is taken from v instead of a
  // literal.
  EXPECT_DOUBLE_EQ((v + T(1)).fbegin()[1], valuesOf(v)[1] + 1);
  EXPECT_DOUBLE_EQ((v - T(1)).fbegin()[0], 4.0);
  EXPECT_DOUBLE_EQ((v / T(5)).fbegin()[0], 1.0);

  // Assigning a scalar fills the volume but yields the scalar, not a reference to the volume.
  EXPECT_EQ(v = T(7), T(7));
  EXPECT_EQ(valuesOf(v), std::vector<double>(12, 7.0));
}

TYPED_TEST(Arithmetic, EmptyVolumesChangeNothingButTheMark)
{
  using T = TypeParam;
  volume<T> empty;
  empty.splineorder = 2;
  // Each call must cope with a buffer of no elements: division by zero has nothing to divide, and
  // the one-bound forms have no maximum to look up. The spline mark is still set, so order 2 ends
  // as -2.
  empty = T(3);
  empty += T(1);
  empty /= T(0);
  empty.binarise(T(0), T(1));
  empty.threshold(T(1));
  empty.binarise(T(1));
  EXPECT_EQ(empty.getsplineorder(), -2);
  EXPECT_EQ(empty.totalElements(), 0);

  volume<T> other;
  // Two empty operands agree in size, so this is accepted; an empty operand against a filled one
  // is refused below.
  empty += other;
  EXPECT_EQ((empty * other).totalElements(), 0);

  volume<T> full = filled<T>({1}, 2, 1, 1);
  expectImageError([&] { full += empty; }, 3, "Attempted to add images of different sizes");
  expectImageError([&] { (void)(full / empty); }, 3, "Attempted to divide images of different sizes");
  // Sizes that match over the compared dimensions, but no element to repeat.
  volume<T> noFrames(2, 1, 1, 0);
  expectImageError([&] { full -= noFrames; }, 3, "Attempted to subtract images of different sizes");
  EXPECT_EQ(valuesOf(full), (std::vector<double>{1, 1}));
}

TEST(ArithmeticIntegers, WrapTruncateAndRefuseZeroDivisors)
{
  volume<char> c = filled<char>({100, -7, 7}, 3, 1, 1);
  c += char(100);
  // 200 does not fit a signed 8-bit element: 200 - 256 = -56. Likewise 60000 - 65536 = -5536 for
  // short below.
  EXPECT_EQ(c.fbegin()[0], -56);
  volume<short> s = filled<short>({30000}, 1, 1, 1);
  s += short(30000);
  EXPECT_EQ(s.fbegin()[0], -5536);
  volume<int> i = filled<int>({0}, 3, 1, 1);
  i.nsfbegin()[0] = INT_MAX;
  i.nsfbegin()[1] = INT_MIN;
  i.nsfbegin()[2] = 65536;
  // Signed overflow is undefined in C++, so a plain int addition could not promise this result;
  // the operators have to wrap modulo 2^32 explicitly.
  volume<int> wrapped = i + 1;
  EXPECT_EQ(wrapped.fbegin()[0], INT_MIN);
  EXPECT_EQ((i - 1).fbegin()[1], INT_MAX);
  // 65536 * 65536 is 2^32, whose low 32 bits are all zero.
  EXPECT_EQ((i * 65536).fbegin()[2], 0);
  // The true quotient 2^31 does not fit an int, and the plain division can trap on some
  // processors. The expected result is the wrapped value, INT_MIN again.
  EXPECT_EQ((i / -1).fbegin()[1], INT_MIN);

  // Truncating division, the same in every integer type, and 0 for a zero divisor.
  volume<char> c2 = filled<char>({7, -7, 5}, 3, 1, 1);
  volume<short> s2 = filled<short>({7, -7, 5}, 3, 1, 1);
  volume<int> i2 = filled<int>({7, -7, 5}, 3, 1, 1);
  const std::vector<double> halves{3, -3, 2};
  EXPECT_EQ(valuesOf(c2 / char(2)), halves);
  EXPECT_EQ(valuesOf(s2 / short(2)), halves);
  EXPECT_EQ(valuesOf(i2 / 2), halves);
  EXPECT_EQ(valuesOf(i2 / 0), (std::vector<double>{0, 0, 0}));
  const volume<int> divisors = filled<int>({2, 0, -5}, 3, 1, 1);
  // Element by element: 7 / 2 = 3, a zero divisor gives 0, and 5 / -5 = -1. Only the element with
  // the zero divisor is affected.
  EXPECT_EQ(valuesOf(i2 / divisors), (std::vector<double>{3, 0, -1}));
  c2 /= filled<char>({0, -1, 1}, 3, 1, 1);
  EXPECT_EQ(valuesOf(c2), (std::vector<double>{0, 7, 5}));
}

TEST(ArithmeticFloats, DivisionDividesEachElementInSinglePrecision)
{
  std::vector<double> values;
  // The values have no short binary form, so multiplying by a rounded 1 / divisor would differ
  // from a true division in the last bit for some of them. The exact EXPECT_EQ below would catch
  // that.
  for (int k = 1; k <= 200; ++k) values.push_back(k * 0.37 + 1.0 / k);
  volume<float> v = filled<float>(values, 200, 1, 1);
  const float divisor = 3.1f;
  const volume<float> q = v / divisor;
  const volume<float> byVolume = v / filled<float>({divisor}, 200, 1, 1);
  for (int k = 0; k < 200; ++k) {
    const float expected = static_cast<float>(values[k]) / divisor;
    EXPECT_EQ(q.fbegin()[k], expected);
    EXPECT_EQ(byVolume.fbegin()[k], expected);
  }
  volume<double> zeros = filled<double>({1, -1, 0}, 3, 1, 1);
  // Floating-point elements follow IEEE rules, unlike the integers, where a zero divisor gives 0:
  // 1 / 0 is infinity, -1 / 0 is minus infinity and 0 / 0 is NaN.
  zeros /= 0.0;
  EXPECT_EQ(zeros.fbegin()[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(zeros.fbegin()[1], -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(zeros.fbegin()[2]));
}

TYPED_TEST(Arithmetic, LowerDimensionalOperandRepeatsOverTheBuffer)
{
  using T = TypeParam;
  volume<T> frames = filled<T>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 2, 2, 2, 2);
  frames.setdims(2, 2, 2, 3);
  const volume<T> cube = filled<T>({1, 1, 1, 1, 2, 2, 2, 2}, 2, 2, 2);
  // The cube's eight values are used again for the second frame: element 4 becomes 5 + 2 = 7, and
  // element 8 starts over with 9 + 1 = 10.
  frames += cube;
  EXPECT_EQ(valuesOf(frames), (std::vector<double>{2, 3, 4, 5, 7, 8, 9, 10, 10, 11, 12, 13, 15, 16, 17, 18}));
  EXPECT_FLOAT_EQ(frames.tdim(), 3.0f);

  // A single slice multiplies every slice of every frame (only x and y compared).
  const volume<T> slice = filled<T>({1, 0, 2, 1}, 2, 2, 1);
  frames *= slice;
  EXPECT_EQ(valuesOf(frames), (std::vector<double>{2, 0, 8, 5, 7, 0, 18, 10, 10, 0, 24, 13, 15, 0, 34, 18}));

  volume<T> cubeCopy(cube);
  const std::vector<double> before = valuesOf(frames);
  // A compound operator cannot grow its left side, so the order of the operands matters: frames +=
  // cube works while cube += frames is refused.
  expectImageError([&] { cubeCopy += frames; }, 3, "Attempted to add images of different sizes");
  // Repetition applies only to dimensions the right side lacks. Three frames against two is a
  // mismatch, not a partial repeat.
  const volume<T> fewerFrames = filled<T>({1}, 2, 2, 2, 3);
  expectImageError([&] { frames *= fewerFrames; }, 3, "Attempted to multiply images of different sizes");
  const volume<T> otherX = filled<T>({1}, 3, 2, 2);
  expectImageError([&] { frames /= otherX; }, 3, "Attempted to divide images of different sizes");
  // The size check comes before the first write, so refused operations leave both volumes as they
  // were.
  EXPECT_EQ(valuesOf(frames), before);
  EXPECT_EQ(valuesOf(cubeCopy), valuesOf(cube));
}

TYPED_TEST(Arithmetic, ValueOperatorsTakeTheHigherDimensionalOperandsShape)
{
  using T = TypeParam;
  const volume<T> a = filled<T>({20, 30}, 2, 1, 1);
  volume<T> b = filled<T>({1, 2, 4, 5, 10, 6}, 2, 1, 1, 3);
  b.setdims(4, 4, 4, 2);
  b.setextrapolationmethod(mirror);

  // The left operand has one frame, yet the result takes three frames, voxel sizes and
  // extrapolation from b. Operand order is kept: 20 - 1, 30 - 2, then a repeats with 20 - 4, 30 -
  // 5 and so on.
  const volume<T> difference = a - b;
  EXPECT_EQ(difference.tsize(), 3);
  EXPECT_FLOAT_EQ(difference.xdim(), 4.0f);
  EXPECT_EQ(difference.getextrapolationmethod(), mirror);
  EXPECT_EQ(valuesOf(difference), (std::vector<double>{19, 28, 16, 25, 10, 24}));
  EXPECT_EQ(valuesOf(a / b), (std::vector<double>{20, 15, 5, 6, 2, 5}));
  EXPECT_EQ(valuesOf(a + b), valuesOf(b + a));
  // 20 * 10 = 200 wraps in an 8-bit element, so the two orders are compared with each other and
  // not with literals.
  EXPECT_EQ(valuesOf(a * b), valuesOf(b * a));
  EXPECT_EQ(valuesOf(b - a), (std::vector<double>{-19, -28, -16, -25, -10, -24}));
  EXPECT_EQ(valuesOf(a), (std::vector<double>{20, 30}));

  const volume<T> wide = filled<T>({1}, 3, 1, 1);
  expectImageError([&] { (void)(a - wide); }, 3, "Attempted to subtract images of different sizes");
  expectImageError([&] { (void)(a * wide); }, 3, "Attempted to multiply images of different sizes");
  expectImageError([&] { (void)(wide + b); }, 3, "Attempted to add images of different sizes");
}

TYPED_TEST(Arithmetic, OperandsSharingTheBufferReadTheirOriginalValues)
{
  using T = TypeParam;
  volume<T> v = filled<T>({1, 2, 3, 4, 5, 6}, 2, 1, 1, 3);
  v += v;
  EXPECT_EQ(valuesOf(v), (std::vector<double>{2, 4, 6, 8, 10, 12}));
  // Frame 0 viewed inside the same buffer: every frame receives its old values.
  v += v[0];
  EXPECT_EQ(valuesOf(v), (std::vector<double>{4, 8, 8, 12, 12, 16}));
  v -= v;
  EXPECT_EQ(valuesOf(v), std::vector<double>(6, 0.0));
}

TEST(ArithmeticFloats, NonFiniteElementsSubtractedFromThemselvesBecomeNaN)
{
  volume<float> v = filled<float>({1, std::numeric_limits<double>::infinity(), std::nan("")}, 3, 1, 1);
  // Infinity minus infinity is NaN, so self-subtraction cannot be replaced by filling with zeros.
  v -= v;
  EXPECT_EQ(v.fbegin()[0], 0.0f);
  EXPECT_TRUE(std::isnan(v.fbegin()[1]));
  EXPECT_TRUE(std::isnan(v.fbegin()[2]));
}

TYPED_TEST(Arithmetic, BinariseAndThresholdByRange)
{
  using T = TypeParam;
  const std::vector<double> values{3, 5, 7, 5, 9, 1};
  struct Case {
    double lower, upper;
    threshtype tt;
    bool invert;
    std::vector<double> binary, thresholded;
  };
  // With equal bounds only the inclusive form selects anything, and reversed bounds (8, 2) select
  // nothing, so inverting gives all ones. The invert flag is passed to binarise only, which is why
  // an inverted row has the same thresholded list as its plain counterpart.
  const Case cases[] = {
      {5, 5, inclusive, false, {0, 1, 0, 1, 0, 0}, {0, 5, 0, 5, 0, 0}},
      {5, 5, exclusive, false, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {5, 5, inclusive, true, {1, 0, 1, 0, 1, 1}, {0, 5, 0, 5, 0, 0}},
      {3, 7, inclusive, false, {1, 1, 1, 1, 0, 0}, {3, 5, 7, 5, 0, 0}},
      {3, 7, exclusive, false, {0, 1, 0, 1, 0, 0}, {0, 5, 0, 5, 0, 0}},
      {8, 2, inclusive, false, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {8, 2, inclusive, true, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    volume<T> b = filled<T>(values, 3, 2, 1);
    b.splineorder = 3;
    b.binarise(T(c.lower), T(c.upper), c.tt, c.invert);
    EXPECT_EQ(valuesOf(b), c.binary) << c.lower << " " << c.upper << " " << c.tt << " " << c.invert;
    EXPECT_EQ(b.getsplineorder(), -3);
    volume<T> t = filled<T>(values, 3, 2, 1);
    t.threshold(T(c.lower), T(c.upper), c.tt);
    EXPECT_EQ(valuesOf(t), c.thresholded) << c.lower << " " << c.upper << " " << c.tt;
  }

  // One bound: up to the volume's maximum, taken before the change.
  volume<T> b = filled<T>(values, 3, 2, 1);
  // The maximum is 9, so the range is 5 to 9. Looking it up again while elements turn into 0 and 1
  // would lower the upper bound.
  b.binarise(T(5));
  EXPECT_EQ(valuesOf(b), (std::vector<double>{0, 1, 1, 1, 1, 0}));
  volume<T> t = filled<T>(values, 3, 2, 1);
  t.threshold(T(5));
  EXPECT_EQ(valuesOf(t), (std::vector<double>{0, 5, 7, 5, 9, 0}));
}

TEST(ArithmeticFloats, NaNIsNeverInsideARange)
{
  const double nan = std::nan("");
  volume<double> b = filled<double>({nan, 1}, 2, 1, 1);
  // NaN fails every comparison, so it counts as outside and the inverted result is 1. A test
  // written as "below lower or above upper" would wrongly place it inside.
  b.binarise(-10, 10, inclusive, true);
  EXPECT_EQ(valuesOf(b), (std::vector<double>{1, 0}));
  volume<double> t = filled<double>({nan, 1}, 2, 1, 1);
  t.threshold(-10, 10, inclusive);
  EXPECT_EQ(valuesOf(t), (std::vector<double>{0, 1}));
}
