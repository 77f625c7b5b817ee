// Sampling between voxels by nearest neighbour, trilinear, kernel sums and user
// functions, and the trilinear derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "test_support.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::expectImageError;
using voxelset_test::fill;

namespace {

// Linear field 1 + x + 2y + 3z on a 5 x 4 x 3 grid (fits every element type).
float linear(float x, float y, float z) { return 1 + x + 2 * y + 3 * z; }

template <class T>
volume<T> linearVolume()
{
  volume<T> v(5, 4, 3);
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) v.value(x, y, z) = static_cast<T>(linear(x, y, z));
  return v;
}

// Irregular values on a 6 x 5 x 4 grid.
volume<double> irregularVolume()
{
  volume<double> v(6, 5, 4);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) v.value(x, y, z) = std::sin(1.3 * x + 0.7 * y * y - 0.4 * z) + 0.1 * x * y;
  return v;
}

// Tent kernel of full width 3: kernel sums with it are trilinear blends.
ColumnVector tent()
{
  ColumnVector k(3);
  k(1) = 0.0;
  k(2) = 1.0;
  k(3) = 0.0;
  return k;
}

float userValue(const volume<float>& vol, float x, float y, float z)
{
  return static_cast<float>(vol.xsize()) * 1000 + x + 10 * y + 100 * z;
}

}  // namespace

template <class T>
class InterpolationTyped : public testing::Test {};
TYPED_TEST_SUITE(InterpolationTyped, voxelset_test::ElementTypes);

TYPED_TEST(InterpolationTyped, VoxelCentresAndLinearFields)
{
  const volume<TypeParam> v = linearVolume<TypeParam>();
  EXPECT_EQ(v.getinterpolationmethod(), trilinear);
  for (interpolation method : {nearestneighbour, trilinear}) {
    v.setinterpolationmethod(method);
    for (int z = 0; z < 3; ++z)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          EXPECT_EQ(v.interpolate(x, y, z), linear(x, y, z)) << method << " at " << x << y << z;
          EXPECT_EQ(v.interpolatevalue(x, y, z), linear(x, y, z));
        }
  }
  v.setinterpolationmethod(trilinear);
  const float points[][3] = {{1.25f, 2.5f, 0.75f}, {0.5f, 0.125f, 1.875f}, {3.75f, 2.25f, 1.5f}};
  for (const auto& p : points) {
    EXPECT_FLOAT_EQ(v.interpolate(p[0], p[1], p[2]), linear(p[0], p[1], p[2]));
    EXPECT_FLOAT_EQ(v.interpolatevalue(p[0], p[1], p[2]), linear(p[0], p[1], p[2]));
  }
  // Trilinear derivatives of a linear field are its slopes.
  float d = 0, dx = 0, dy = 0, dz = 0;
  for (const auto& p : points) {
    for (int dir = 0; dir < 3; ++dir) {
      EXPECT_FLOAT_EQ(v.interp1partial(p[0], p[1], p[2], dir, &d), linear(p[0], p[1], p[2]));
      EXPECT_FLOAT_EQ(d, dir + 1.0f);
    }
    EXPECT_FLOAT_EQ(v.interp3partial(p[0], p[1], p[2], &dx, &dy, &dz), linear(p[0], p[1], p[2]));
    EXPECT_FLOAT_EQ(dx, 1.0f);
    EXPECT_FLOAT_EQ(dy, 2.0f);
    EXPECT_FLOAT_EQ(dz, 3.0f);
  }
}

TEST(Interpolation, PositionsAtAndBeyondTheEdges)
{
  const volume<float> v = linearVolume<float>();
  struct Case {
    interpolation method;
    extrapolation extrap;
    float x, y, z;
    float expected;
  };
  const float last = linear(4, 1, 2);
  const Case cases[] = {
      {trilinear, zeropad, 4.0f, 1, 2, last},               // corner at x = 5 has weight 0
      {trilinear, zeropad, 4.5f, 1, 2, 0.5f * last},        // half towards the zero pad
      {trilinear, zeropad, -0.25f, 1, 2, 0.75f * linear(0, 1, 2)},  // floor rounds down
      {trilinear, constpad, -0.25f, 1, 2, 0.75f * linear(0, 1, 2) + 0.25f * 7},
      {trilinear, mirror, 4.5f, 1, 2, last},                // the mirrored corner is the edge voxel
      {nearestneighbour, zeropad, 2.5f, 1, 2, linear(3, 1, 2)},  // halves away from zero
      {nearestneighbour, constpad, -0.5f, 1, 2, 7},              // voxel -1: extrapolated
      {nearestneighbour, constpad, 1e30f, 1, 2, 7},              // far off the grid
      {trilinear, constpad, -1e30f, 0, 0, 7},
  };
  for (const Case& c : cases) {
    v.setinterpolationmethod(c.method);
    v.setextrapolationmethod(c.extrap);
    v.setpadvalue(7);
    EXPECT_FLOAT_EQ(v.interpolate(c.x, c.y, c.z), c.expected) << c.method << "/" << c.extrap << " at " << c.x;
    // The unchecked form never reads beyond the buffer: off its precondition it samples as interpolate.
    EXPECT_FLOAT_EQ(v.interpolatevalue(c.x, c.y, c.z), c.expected) << c.method << "/" << c.extrap << " at " << c.x;
  }

  // A volume of size 1 along an axis samples its voxels by the extrapolating path.
  volume<float> flat(3, 3, 1);
  fill(flat, 0.0f);
  flat.value(1, 1, 0) = 8.0f;
  EXPECT_FLOAT_EQ(flat.interpolate(1.5f, 1.0f, 0.0f), 4.0f);
  EXPECT_FLOAT_EQ(flat.interpolatevalue(1.5f, 1.0f, 0.0f), 4.0f);
}

TEST(Interpolation, PositionsThatAreNotNumbers)
{
  const volume<float> v = linearVolume<float>();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  v.setextrapolationmethod(boundsexception);
  for (interpolation method : {nearestneighbour, trilinear, sinc}) {
    v.setinterpolationmethod(method);
    EXPECT_TRUE(std::isnan(v.interpolate(nan, 1, 1))) << method;
    EXPECT_TRUE(std::isnan(v.interpolatevalue(1, 1, nan))) << method;
  }
  v.setinterpolationmethod(trilinear);
  float d = 0, dx = 0, dy = 0, dz = 0;
  EXPECT_TRUE(std::isnan(v.interp1partial(1, nan, 1, 0, &d)));
  EXPECT_TRUE(std::isnan(d));
  EXPECT_TRUE(std::isnan(v.interp3partial(1, 1, nan, &dx, &dy, &dz)));
  EXPECT_TRUE(std::isnan(dx) && std::isnan(dy) && std::isnan(dz));
}

TEST(Interpolation, MethodErrors)
{
  const volume<float> v = linearVolume<float>();
  v.setinterpolationmethod(static_cast<interpolation>(9));  // stored unchecked
  EXPECT_EQ(static_cast<int>(v.getinterpolationmethod()), 9);
  expectImageError([&] { v.interpolate(1, 1, 1); }, 6, "Invalid interpolation method");
  expectImageError([&] { v.interpolatevalue(1, 1, 1); }, 6, "Invalid interpolation method");

  v.setinterpolationmethod(userinterpolation);
  expectImageError([&] { v.interpolate(1, 1, 1); }, 7, "No user interpolation method set");
  v.defineuserinterpolation(userValue);
  EXPECT_FLOAT_EQ(v.interpolate(1.5f, 2, 3), 5000 + 1.5f + 20 + 300);
  EXPECT_EQ(v.getinterpolationmethod(), userinterpolation);

  volume<float> frames(3, 3, 3, 2);
  fill(frames, 1.0f);
  for (interpolation method : {nearestneighbour, trilinear, sinc, userkernel, userinterpolation, spline}) {
    frames.setinterpolationmethod(method);
    expectImageError([&] { frames.interpolate(1, 1, 1); }, 75, "3D only method called by higher-dimensional volume.");
    expectImageError([&] { frames.interpolatevalue(1, 1, 1); }, 75,
                     "3D only method called by higher-dimensional volume.");
  }

  ShadowVolume<float> view(v);
  expectImageError([&] { view.setinterpolationmethod(nearestneighbour); }, 101, "Called private shadow method");
  EXPECT_EQ(view.getinterpolationmethod(), userinterpolation);
}

TEST(KernelInterpolation, TentKernelIsTrilinearAndWindowsRenormalise)
{
  const volume<double> v = irregularVolume();
  const volume<double> k(v);
  k.definekernelinterpolation(tent(), tent(), tent(), 3, 3, 3);
  k.setinterpolationmethod(userkernel);
  const float points[][3] = {{1.3f, 2.6f, 0.2f}, {4.9f, 0.1f, 2.5f}, {0, 0, 0}, {5, 4, 3}, {2.5f, 3.75f, 1}};
  for (const auto& p : points)
    EXPECT_NEAR(k.interpolate(p[0], p[1], p[2]), v.interpolate(p[0], p[1], p[2]), 1e-5);

  // Past the last voxel the window keeps only in-grid voxels and renormalises:
  // the edge voxel's value, where trilinear blends towards the zero pad.
  EXPECT_NEAR(k.interpolate(5.5f, 2, 1), v.value(5, 2, 1), 1e-6);

  // A window with no voxel in the grid falls back to the extrapolated value.
  k.setextrapolationmethod(constpad);
  k.setpadvalue(-4);
  EXPECT_FLOAT_EQ(k.interpolate(-2.0f, 1, 1), -4.0f);
}

TEST(KernelInterpolation, SincKernelsAndTheirCache)
{
  const volume<double> v = irregularVolume();
  EXPECT_EQ(v.interpkernel.kernelvals(), nullptr);
  v.setinterpolationmethod(sinc);  // installs the default windowed sinc
  const NUMERIKON::kernelstorage* installed = v.interpkernel.kernelvals();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->widthx(), 3);
  EXPECT_EQ(installed->kernelx().Nrows(), 1201);
  // The sinc vanishes at whole offsets: voxel centres give the voxels.
  for (int x = 0; x < 6; ++x) EXPECT_NEAR(v.interpolate(x, 2, 1), v.value(x, 2, 1), 1e-5) << x;

  // An explicitly defined equal kernel is the same cached storage; a kept kernel stays.
  const volume<double> other(v, TEMPLATE);
  other.definesincinterpolation("b", 7, 1201);
  EXPECT_EQ(other.interpkernel.kernelvals(), installed);
  other.definesincinterpolation("hanning", 5, 3, 5, 601);
  const NUMERIKON::kernelstorage* hann = other.interpkernel.kernelvals();
  EXPECT_NE(hann, installed);
  EXPECT_EQ(hann->widthy(), 1);
  other.setinterpolationmethod(sinc);
  EXPECT_EQ(other.interpkernel.kernelvals(), hann);
  const volume<double> sharer(v, TEMPLATE);
  sharer.definekernelinterpolation(other);
  EXPECT_EQ(sharer.interpkernel.kernelvals(), hann);

  // An unknown window falls back to Blackman, once per axis kernel.
  testing::internal::CaptureStderr();
  other.definesincinterpolation("triangle", 7, 1201);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: Unrecognised sinc window type - using Blackman\n"
                "ERROR: Unrecognised sinc window type - using Blackman\n"
                "ERROR: Unrecognised sinc window type - using Blackman\n");
  EXPECT_EQ(other.interpkernel.kernelvals(), installed);

  // Widths that leave no voxel to weight are refused before the kernel changes.
  expectImageError([&] { other.definesincinterpolation("b", 0, 1201); }, 10,
                   "Kernel widths must be at least one voxel");
  expectImageError([&] { other.definekernelinterpolation(tent(), tent(), tent(), 3, -1, 3); }, 10,
                   "Kernel widths must be at least one voxel");
  EXPECT_EQ(other.interpkernel.kernelvals(), installed);
}

TEST(KernelInterpolation, MissingKernelReportsOnEverySample)
{
  const volume<short> v(4, 4, 4);
  v.setinterpolationmethod(userkernel);
  EXPECT_EQ(v.interpkernel.kernelvals(), nullptr);
  for (extrapolation method : {zeropad, constpad}) {
    v.setextrapolationmethod(method);
    v.setpadvalue(3);
    testing::internal::CaptureStderr();
    const float a = v.interpolate(1.5f, 1, 1);
    const float b = v.interpolate(2.5f, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Must set kernel parameters before using interpolation!\n"
              "ERROR: Must set kernel parameters before using interpolation!\n");
    EXPECT_EQ(a, method == zeropad ? 0.0f : 3.0f);
    EXPECT_EQ(b, a);
  }
}

TEST(TrilinearDerivatives, FiniteDifferencesAndForwardDifferences)
{
  const volume<double> v = irregularVolume();
  const float h = 1.0f / 64;
  const float points[][3] = {{1.3f, 1.6f, 0.2f}, {4.4f, 3.1f, 2.7f}, {0.6f, 0.3f, 1.45f}};
  for (const auto& p : points) {
    float dx = 0, dy = 0, dz = 0, d = 0;
    const float value = v.interp3partial(p[0], p[1], p[2], &dx, &dy, &dz);
    EXPECT_NEAR(value, v.interpolate(p[0], p[1], p[2]), 1e-5);
    // Inside one cell trilinear is linear along each axis: central differences are exact.
    const float fd[3] = {
        (v.interpolate(p[0] + h, p[1], p[2]) - v.interpolate(p[0] - h, p[1], p[2])) / (2 * h),
        (v.interpolate(p[0], p[1] + h, p[2]) - v.interpolate(p[0], p[1] - h, p[2])) / (2 * h),
        (v.interpolate(p[0], p[1], p[2] + h) - v.interpolate(p[0], p[1], p[2] - h)) / (2 * h)};
    const float analytic[3] = {dx, dy, dz};
    for (int dir = 0; dir < 3; ++dir) {
      EXPECT_NEAR(analytic[dir], fd[dir], 2e-4) << dir;
      EXPECT_NEAR(v.interp1partial(p[0], p[1], p[2], dir, &d), value, 1e-5);
      EXPECT_NEAR(d, analytic[dir], 1e-5);
    }
  }
  float d = 0;
  v.interp1partial(2, 3, 1, 0, &d);
  EXPECT_NEAR(d, v.value(3, 3, 1) - v.value(2, 3, 1), 1e-6);
  // Corners off the grid come from the extrapolation (zero pad here).
  v.interp1partial(5, 3, 1, 0, &d);
  EXPECT_NEAR(d, -v.value(5, 3, 1), 1e-6);
}

TEST(TrilinearDerivatives, Errors)
{
  const volume<float> v = linearVolume<float>();
  float d = 42, dx = 42, dy = 42, dz = 42;
  for (int dir : {3, -1})
    expectImageError([&] { v.interp1partial(1, 1, 1, dir, &d); }, 11, "Ivalid derivative direction");
  for (interpolation method : {nearestneighbour, sinc, userkernel, userinterpolation}) {
    v.setinterpolationmethod(method);
    expectImageError([&] { v.interp1partial(1, 1, 1, 5, &d); }, 10,
                     "Derivatives only implemented for tri-linear and spline interpolation");
    expectImageError([&] { v.interp3partial(1, 1, 1, &dx, &dy, &dz); }, 10,
                     "interp3partial: Derivatives only implemented for tri-linear and spline interpolation");
  }
  EXPECT_EQ(d, 42);
  EXPECT_EQ(dx, 42);
}
