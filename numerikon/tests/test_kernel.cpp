/*
 * Checks the route from window functions to interpolated values: a sinc is multiplied by a window
 * and sampled into a kernel, kernels are grouped into sets held by a shared cache, and data are
 * interpolated with them. Linear and Hermite interpolation are tested beside it, including what
 * they return outside the data. Several cases pin the exact text written to stderr, so they
 * capture that stream around the calls concerned. Sample positions are 1-based throughout.
 */
#include "numerikon/kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {
// Sample i has the value 10 * i, so a correct linear result inside the range is ten times the
// index; the mean is 30.
const ColumnVector tens = vec({10, 20, 30, 40, 50});
}  // namespace

TEST(Kernels, SincAndWindows)
{
  EXPECT_EQ(sincfn(0.0f), 1.0f);
  // sin(pi/2) / (pi/2) = 0.63662, so the argument is scaled by pi and the zeros fall on the
  // nonzero integers.
  EXPECT_NEAR(sincfn(0.5f), 0.63662f, 1e-5);
  EXPECT_NEAR(sincfn(-0.5f), 0.63662f, 1e-5);
  for (float k : {1.0f, 2.0f, -3.0f}) EXPECT_NEAR(sincfn(k), 0.0f, 1e-6) << k;
  EXPECT_NEAR(hanning(3.0f, 3), 0.0f, 1e-7);
  EXPECT_EQ(hanning(0.0f, 3), 1.0f);
  EXPECT_NEAR(blackman(0.0f, 3), 1.0f, 1e-7);
  // The rectangular window still counts its edge as inside, while hanning has already fallen to 0
  // there.
  EXPECT_EQ(rectangular(3.0f, 3), 1.0f);
  for (auto window : {hanning, blackman, rectangular}) EXPECT_EQ(window(3.01f, 3), 0.0f);
}

TEST(Kernels, SampledSincKernel)
{
  // Width 7 means half-width 3: 1201 samples run from -3 to 3 in steps of 0.005, with the centre
  // at sample 601.
  const ColumnVector k = sinckernel1D("hanning", 7, 1201);
  ASSERT_EQ(k.Nrows(), 1201);
  EXPECT_FLOAT_EQ(k(601), 1.0f);
  EXPECT_NEAR(k(1), 0.0, 1e-7);
  EXPECT_NEAR(k(1201), 0.0, 1e-7);
  for (int i : {2, 100, 450, 600, 777}) {
    const float x = -3.0f + (i - 1) * 0.005f;
    EXPECT_NEAR(k(i), sincfn(x) * hanning(x, 3), 1e-6) << i;
    // Samples i and 1202 - i lie at opposite offsets and the kernel is even.
    EXPECT_NEAR(k(i), k(1202 - i), 1e-6) << i;
  }
  EXPECT_EQ(sinckernel1D("h", 7, 11).Nrows(), 11);

  // An unknown window name is not an error: one message is written and the blackman kernel is
  // returned. Capture ends before the reference kernel is built.
  testing::internal::CaptureStderr();
  const ColumnVector g = sinckernel1D("gaussian", 7, 11);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Unrecognised sinc window type - using Blackman\n");
  const ColumnVector b = sinckernel1D("blackman", 7, 11);
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(g(i), b(i));

  // degenerate sizes give finite kernels: one sample, half-width 0
  const ColumnVector one = sinckernel1D("r", 7, 0);
  ASSERT_EQ(one.Nrows(), 1);
  EXPECT_EQ(one(1), 1.0);
  const ColumnVector narrow = sinckernel1D("hanning", 1, 5);
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(std::isfinite(narrow(i)));
}

TEST(Kernels, CacheSharesEqualKernelSets)
{
  // The cache may already hold sets from other tests, so only the growth is compared.
  const std::size_t before = kernel::cached_count();
  kernel a = sinckernel("blackman", 5, 201);
  // The form with one width uses it for all three axes. Both calls must reach the same stored
  // object, hence the pointer comparison.
  kernel b = sinckernel("blackman", 5, 5, 5, 201);
  EXPECT_EQ(a.kernelvals(), b.kernelvals());
  EXPECT_EQ(kernel::cached_count(), before + 1);
  kernel c = sinckernel("blackman", 7, 201);
  kernel d = sinckernel("hanning", 5, 201);
  EXPECT_NE(c.kernelvals(), a.kernelvals());
  EXPECT_NE(d.kernelvals(), a.kernelvals());
  EXPECT_NE(d.kernelvals(), c.kernelvals());
  // Three distinct sets were added: the one shared by a and b, then c and d.
  EXPECT_EQ(kernel::cached_count(), before + 3);

  // within the tolerance counts as equal; beyond it does not
  const kernelstorage* s = a.kernelvals();
  ColumnVector nudged = s->kernelx();
  nudged(10) += 1e-10;
  kernel e;
  // The last three arguments are half-widths; 2 matches a kernel of width 5.
  e.setkernel(nudged, s->kernely(), s->kernelz(), 2, 2, 2);
  EXPECT_EQ(e.kernelvals(), s);
  // The shifts add up, so the sample is now about 1.0001e-6 away from the cached one.
  nudged(10) += 1e-6;
  e.setkernel(nudged, s->kernely(), s->kernelz(), 2, 2, 2);
  EXPECT_NE(e.kernelvals(), s);
  EXPECT_EQ(a.kernelvals(), s);  // earlier handles keep theirs

  kernel copy(a);
  EXPECT_EQ(copy.kernelvals(), s);
  EXPECT_EQ(kernel().kernelvals(), nullptr);
  EXPECT_EQ(s->widthx(), 2);
  EXPECT_EQ(s->widthz(), 2);
  EXPECT_EQ(s->kernelz().Nrows(), 201);
  // The scratch row has 2 * 2 + 1 = 5 entries. It belongs to the cached set, so a write through
  // one handle is seen through b as well.
  for (int i = 0; i < 2 * s->widthx() + 1; ++i) s->storex[i] = static_cast<float>(i);  // scratch is writable
  EXPECT_EQ(b.kernelvals()->storex[4], 4.0f);
  // By the same size rule a half-width of -1 would need -1 scratch entries.
  EXPECT_THROW(e.setkernel(nudged, nudged, nudged, -1, 2, 2), std::bad_alloc);
}

TEST(Kernels, KernelValueAtOffsets)
{
  const ColumnVector k = vec({1, 2, 3, 4, 5});  // half-width 2: offsets -2, -1, 0, 1, 2
  struct Case {
    // Values between samples are linear, so 1.75 gives 4 + 0.75 = 4.75. The lower end is included
    // and the upper is not: -2 reads 1, but 2 already gives 0.
    float x, want;
  } cases[] = {{-2, 1}, {-1, 2}, {0, 3}, {0.5f, 3.5f}, {1.75f, 4.75f}, {2, 0}, {2.5f, 0}, {-2.01f, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(kernelval(c.x, 2, k), c.want) << c.x;
  // With half-width 0 only the offset 0 is inside, and it reads the middle sample.
  EXPECT_EQ(kernelval(0.0f, 0, k), 3.0f);
  EXPECT_EQ(kernelval(0.5f, 0, k), 0.0f);
}

TEST(Kernels, OneDimensionalInterpolation)
{
  struct Extra {
    int index;
    float want;
  } extra[] = {{3, 30}, {6, 50}, {0, 10}, {-1, 30}, {7, 30}, {1, 10}, {5, 50}};
  for (const auto& c : extra) EXPECT_FLOAT_EQ(extrapolate_1d(tens, c.index), c.want) << c.index;

  struct Lin {
    // Between 0 and 1 and between 5 and 6 the end sample is held, while -3 gets the mean.
    float index, want;
  } lin[] = {{2.25f, 22.5f}, {0.7f, 10}, {5.5f, 50}, {3.0f, 30}, {1.0f, 10}, {5.0f, 50}, {-3.0f, 30}, {4.9f, 49}};
  for (const auto& c : lin) EXPECT_FLOAT_EQ(interpolate_1d(tens, c.index), c.want) << c.index;
  EXPECT_TRUE(std::isnan(interpolate_1d(tens, NAN)));
}

TEST(Kernels, HermiteInterpolation)
{
  EXPECT_FLOAT_EQ(hermiteinterpolation_1d(tens, 2, 3, 0.0f), 20);
  EXPECT_FLOAT_EQ(hermiteinterpolation_1d(tens, 2, 3, 1.0f), 30);
  EXPECT_FLOAT_EQ(hermiteinterpolation_1d(tens, 2, 3, 0.5f), 25);  // linear data stay linear
  const ColumnVector sq = vec({0, 1, 4, 9, 16});
  // The tangents at samples 2 and 3 are (4 - 0) / 2 = 2 and (9 - 1) / 2 = 4, so the midpoint is
  // 0.5 * 1 + 0.5 * 4 + 0.125 * 2 - 0.125 * 4 = 2.25.
  EXPECT_FLOAT_EQ(hermiteinterpolation_1d(sq, 2, 3, 0.5f), 2.25f);  // central-difference tangents fit x^2
  // at the first sample the backward difference is 0: tangent 0.5 instead of 0
  EXPECT_FLOAT_EQ(hermiteinterpolation_1d(sq, 1, 2, 0.5f), 0.5f * 0 + 0.5f * 1 + 0.125f * 0.5f - 0.125f * 2.0f);

  // A bad fraction or sample index returns 0 and writes one line for the call; the expected text
  // follows the call order.
  testing::internal::CaptureStderr();
  EXPECT_EQ(hermiteinterpolation_1d(tens, 2, 3, 1.5f), 0.0f);
  EXPECT_EQ(hermiteinterpolation_1d(tens, 0, 3, 0.5f), 0.0f);
  EXPECT_EQ(hermiteinterpolation_1d(tens, 2, 6, 0.5f), 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Hermite Interpolation - ERROR: Interpolation index must lie between 0 and 1. Returning ZERO\n"
            "Hermite Interpolation - ERROR: One or more indicies lie outside the data range. Returning ZERO\n"
            "Hermite Interpolation - ERROR: One or more indicies lie outside the data range. Returning ZERO\n");
}

TEST(Kernels, KernelInterpolation)
{
  const ColumnVector data = vec({3, -1, 4, 1, -5, 9, 2, 6});
  // On a sample the sinc is zero at the other integers, so the sample itself comes back.
  for (int i = 1; i <= 8; ++i) EXPECT_NEAR(kernelinterpolation_1d(data, static_cast<float>(i)), data(i), 1e-5) << i;

  // weights are renormalised near the ends: constant data stay constant everywhere inside
  const ColumnVector flat = vec({2.5, 2.5, 2.5, 2.5, 2.5, 2.5});
  for (float x : {1.0f, 1.3f, 2.7f, 5.5f, 6.0f}) EXPECT_NEAR(kernelinterpolation_1d(flat, x), 2.5f, 1e-5) << x;

  RowVector as_row = data.t();
  EXPECT_EQ(kernelinterpolation_1d(as_row, 4.4f), kernelinterpolation_1d(data, 4.4f));
  // Three samples at -1, 0 and 1 give about {0, 1, 0}, which picks out the sample at the position
  // asked for.
  const ColumnVector box = sinckernel1D("rectangular", 3, 3);
  EXPECT_FLOAT_EQ(kernelinterpolation_1d(data, 2.0f, box, 3), -1.0f);
  // The samples sum to 19, so the value wanted is 2.375.
  EXPECT_FLOAT_EQ(kernelinterpolation_1d(data, 100.0f), static_cast<float>(data.Sum() / 8));  // nothing near: the mean
  EXPECT_THROW(kernelinterpolation_1d(data, 2.0f, box, -1), std::bad_alloc);
}
