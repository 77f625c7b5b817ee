// B-spline sampling from the coefficient cache: polynomial reproduction, the
// currency of the cache, positions off the grid and the spline derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "test_support.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::expectImageError;
using voxelset_test::fill;

namespace {

// Polynomial of degree `degree` along x plus a slope along y (the spline's edge
// handling bends them near the faces, so they are checked in the middle only).
double poly(int degree, double x, double y)
{
  const double u = (x - 24.0) / 12.0;
  double p = 0.0;
  for (int k = degree; k >= 0; --k) p = p * u + (k % 2 ? -0.5 : 1.0) * (k + 1);
  return p + 0.125 * (y - 16.0);
}

volume<double> polyVolume(int degree)
{
  volume<double> v(48, 32, 32);
  for (int z = 0; z < 32; ++z)
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) v.value(x, y, z) = poly(degree, x, y);
  return v;
}

volume<double> irregularVolume()
{
  volume<double> v(12, 10, 9);
  for (int z = 0; z < 9; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) v.value(x, y, z) = std::sin(0.9 * x + 0.5 * y - 0.3 * z * z) + 0.05 * x * z;
  return v;
}

}  // namespace

TEST(SplineInterpolation, ReproducesVoxelsAndPolynomials)
{
  for (int order = 1; order <= 7; ++order) {
    const int degree = order < 3 ? order : 3;
    const volume<double> v = polyVolume(degree);
    v.setinterpolationmethod(spline);
    v.setsplineorder(order);
    v.setextrapolationmethod(mirror);
    // Away from the faces: an interpolating spline gives the voxels at their centres and
    // reproduces polynomials of degree up to its order between them.
    for (int x : {20, 24, 27})
      EXPECT_NEAR(v.interpolate(x, 16, 15), v.value(x, 16, 15), 1e-5) << "order " << order << " x " << x;
    for (float x : {22.25f, 23.5f, 24.75f, 25.125f})
      for (float y : {15.0f, 16.5f})
        EXPECT_NEAR(v.interpolate(x, y, 15.75f), poly(degree, x, y), 1e-4) << "order " << order << " x " << x;
    EXPECT_EQ(v.getsplineorder(), order);
  }
}

TEST(SplineInterpolation, LowOrdersAreNearestAndTrilinear)
{
  const volume<double> v = irregularVolume();
  const volume<double> s(v);
  s.setinterpolationmethod(spline);
  const float points[][3] = {{3.3f, 4.6f, 2.2f}, {0.1f, 8.9f, 7.4f}, {11, 9, 8}, {5.7f, 0.2f, 0.0f}};
  for (const auto& p : points) {
    s.setsplineorder(1);
    v.setinterpolationmethod(trilinear);
    EXPECT_NEAR(s.interpolate(p[0], p[1], p[2]), v.interpolate(p[0], p[1], p[2]), 1e-5);
    s.setsplineorder(0);
    v.setinterpolationmethod(nearestneighbour);
    EXPECT_NEAR(s.interpolate(p[0], p[1], p[2]), v.interpolate(p[0], p[1], p[2]), 1e-6);
  }
  // Orders 0 and 1 use the voxels in place.
  EXPECT_FALSE(s.splint.OwnsCoefficients());
  EXPECT_EQ(s.splint.Coefficients(), s.fbegin());
}

TEST(SplineCache, BuiltOnceAndRebuiltAfterWritesAndSettings)
{
  volume<double> v = irregularVolume();
  v.setinterpolationmethod(spline);
  EXPECT_EQ(v.getsplineorder(), -3);
  const float first = v.interpolate(4.5f, 4.5f, 4.5f);
  EXPECT_EQ(v.getsplineorder(), 3);
  ASSERT_TRUE(v.splint.Valid());
  const double* coefficients = v.splint.Coefficients();
  EXPECT_EQ(v.interpolate(4.5f, 4.5f, 4.5f), first);
  EXPECT_EQ(v.splint.Coefficients(), coefficients);  // no rebuild without a write

  // Every method that maps onto zero continuation keeps the cache.
  for (extrapolation method : {constpad, boundsassert, boundsexception, zeropad}) {
    v.setextrapolationmethod(method);
    EXPECT_EQ(v.interpolate(4.5f, 4.5f, 4.5f), first);
    EXPECT_EQ(v.splint.Coefficients(), coefficients) << method;
  }
  v.setextrapolationmethod(mirror);
  v.interpolate(4.5f, 4.5f, 4.5f);
  EXPECT_EQ(v.splint.Extrapolation(0), KNOTWEAVER::Mirror);
  v.setextrapolationmethod(zeropad);

  // A marking write makes the next sample see the new voxel.
  v(4, 4, 4) += 10.0;
  EXPECT_EQ(v.getsplineorder(), -3);
  const float after = v.interpolate(4.5f, 4.5f, 4.5f);
  EXPECT_GT(after - first, 0.5f);
  EXPECT_EQ(v.getsplineorder(), 3);

  // Setting the order the cache was built with does not make a stale cache current.
  v.value(4, 4, 4) -= 10.0;
  v.setsplineorder(3);
  EXPECT_NEAR(v.interpolate(4.5f, 4.5f, 4.5f), first, 1e-6);
}

TEST(SplineCache, OrderSetting)
{
  volume<float> v(6, 6, 6);
  fill(v, 1.0f);
  expectImageError([&] { v.setsplineorder(8); }, 10, "setsplineorder: Only splines of order up to 7 allowed");
  EXPECT_EQ(v.getsplineorder(), -3);
  v.setsplineorder(7);
  EXPECT_EQ(v.getsplineorder(), 7);
  v.setsplineorder(-2);
  EXPECT_EQ(v.getsplineorder(), -2);
  v.forcesplinecoefcalculation();
  EXPECT_EQ(v.getsplineorder(), 2);
  EXPECT_EQ(v.splint.Order(), 2u);
  v.setsplineorder(-9);
  expectImageError([&] { v.forcesplinecoefcalculation(); }, 10, "setsplineorder: Only splines of order up to 7 allowed");
}

TEST(SplineCache, NeverReadsAReplacedBuffer)
{
  // An order-1 cache refers to the voxels in place; the buffer then goes away.
  volume<float> v(8, 8, 8);
  fill(v, 2.0f);
  v.setinterpolationmethod(spline);
  v.setsplineorder(1);
  EXPECT_FLOAT_EQ(v.interpolate(3.5f, 3.5f, 3.5f), 2.0f);
  v.reinitialize(8, 8, 8);
  fill(v, 5.0f);
  v.setinterpolationmethod(spline);
  v.setsplineorder(1);
  EXPECT_FLOAT_EQ(v.interpolate(3.5f, 3.5f, 3.5f), 5.0f);

  // Properties copied from a volume with a current cache leave this one stale.
  volume<float> w(8, 8, 8);
  fill(w, 9.0f);
  w.copyproperties(v);
  EXPECT_EQ(w.getsplineorder(), -1);
  EXPECT_FLOAT_EQ(w.interpolate(3.5f, 3.5f, 3.5f), 9.0f);
}

TEST(SplineInterpolation, OffTheGrid)
{
  volume<float> v(5, 4, 4);
  fill(v, 5.0f);
  v.setinterpolationmethod(spline);
  v.setpadvalue(-1.0f);
  struct Case {
    extrapolation method;
    float x;
    float expected;
  };
  const Case cases[] = {
      {zeropad, 4.5f, 0.0f},       // beyond the last voxel is outside
      {zeropad, 4.0f, 5.0f},       // the last voxel itself is inside
      {constpad, 4.5f, -1.0f},
      {extraslice, -0.5f, 5.0f},   // served by the constant continuation
      {extraslice, -1.5f, -1.0f},  // beyond one voxel: the pad value
      {mirror, 4.5f, 5.0f},
      {periodic, -0.5f, 5.0f},
  };
  for (const Case& c : cases) {
    v.setextrapolationmethod(c.method);
    v.extrapval = 99.0f;
    // (short lines leave the prefilter of a constant slightly off the constant)
    EXPECT_NEAR(v.interpolate(c.x, 1.0f, 1.0f), c.expected, 0.02) << c.method << " at " << c.x;
    if (c.method == zeropad && c.x > 4.0f) {
      EXPECT_EQ(v.extrapval, 0.0f);
    }
  }

  // Beyond the last voxel mirror and periodic take the spline's own continuation.
  const volume<double> w = irregularVolume();
  w.setinterpolationmethod(spline);
  const std::vector<unsigned int> dims{12, 10, 9};
  for (extrapolation method : {mirror, periodic}) {
    w.setextrapolationmethod(method);
    const KNOTWEAVER::ExtrapolationType type = method == mirror ? KNOTWEAVER::Mirror : KNOTWEAVER::Periodic;
    const KNOTWEAVER::Knotweaver<double> direct(w.fbegin(), dims, {type, type, type}, 3, false, 1e-8);
    EXPECT_NEAR(w.interpolate(11.4f, 3.3f, 2.0f), direct(11.4f, 3.3f, 2.0f), 1e-6) << method;
    EXPECT_NEAR(w.interpolate(-0.7f, 3.3f, 9.5f), direct(-0.7f, 3.3f, 9.5f), 1e-6) << method;
  }

  for (extrapolation method : {boundsexception, boundsassert}) {
    v.setextrapolationmethod(method);
    expectImageError([&] { v.interpolate(-0.25f, 1, 1); }, 1, "splineinterpolate: Out of bounds");
  }
  v.setextrapolationmethod(userextrapolation);
  expectImageError([&] { v.interpolate(1, 1, 1); }, 10,
                   "translate_extrapolation_type: userextrapolation not implemented for spline interpolation");
  v.setextrapolationmethod(static_cast<extrapolation>(8));
  expectImageError([&] { v.interpolate(1, 1, 1); }, 10, "translate_extrapolation_type: I am lost");

  // Not-a-number positions are outside the grid.
  v.setextrapolationmethod(zeropad);
  EXPECT_EQ(v.interpolate(std::numeric_limits<float>::quiet_NaN(), 1, 1), 0.0f);
}

TEST(SplineInterpolation, VolumesItCannotServe)
{
  volume<float> frames(4, 4, 4, 2);
  fill(frames, 1.0f);
  frames.setinterpolationmethod(spline);
  expectImageError([&] { frames.splineinterpolate(1, 1, 1); }, 75, "3D only method called by higher-dimensional volume.");
  expectImageError([&] { frames.forcesplinecoefcalculation(); }, 75,
                   "3D only method called by higher-dimensional volume.");

  const volume<float> empty;
  empty.setinterpolationmethod(spline);
  empty.setextrapolationmethod(mirror);
  try {
    empty.interpolate(0, 0, 0);
    ADD_FAILURE() << "expected a spline error";
  } catch (const KNOTWEAVER::KnotweaverException& e) {
    EXPECT_EQ(std::string(e.what()), "Knotweaver::common_construction: data cannot have zeros size in any direction");
  }
  EXPECT_FALSE(empty.splint.Valid());

  // An axis longer than the spline's 32-bit sizes is refused before any voxel is read
  // (the buffer here is never touched).
  char never_read = 0;
  volume<char> huge;
  huge.initialize(int64_t(1) << 32, 1, 1, &never_read, false);
  expectImageError([&] { huge.forcesplinecoefcalculation(); }, 10,
                   "forcesplinecoefcalculation: volume too large for spline interpolation");
}

TEST(SplineInterpolation, IntegerVolumesTruncate)
{
  volume<int> v(10, 10, 10);
  volume<double> d(10, 10, 10);
  for (int z = 0; z < 10; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) d.value(x, y, z) = v.value(x, y, z) = (x * 7 + y * 3 + z * z) % 11 - 5;
  v.setinterpolationmethod(spline);
  d.setinterpolationmethod(spline);
  for (float x : {2.3f, 4.5f, 6.8f}) {
    const float iv = v.interpolate(x, 5.5f, 4.2f);
    EXPECT_EQ(iv, std::trunc(iv));
    EXPECT_NEAR(iv, d.interpolate(x, 5.5f, 4.2f), 2.0);
    float deriv = 0.5f;
    v.interp1partial(x, 5.5f, 4.2f, 1, &deriv);
    EXPECT_EQ(deriv, std::trunc(deriv));
  }
}

TEST(SplineDerivatives, AgainstFiniteDifferences)
{
  const volume<double> v = irregularVolume();
  v.setinterpolationmethod(spline);
  const float h = 1.0f / 128;
  const float points[][3] = {{3.3f, 4.6f, 2.2f}, {6.75f, 1.5f, 5.1f}, {8.2f, 7.7f, 3.9f}};
  for (int order : {2, 3, 5}) {
    v.setsplineorder(order);
    for (const auto& p : points) {
      float dx = 0, dy = 0, dz = 0, d = 0;
      const float value = v.interp3partial(p[0], p[1], p[2], &dx, &dy, &dz);
      EXPECT_NEAR(value, v.interpolate(p[0], p[1], p[2]), 1e-6);
      const float analytic[3] = {dx, dy, dz};
      for (int dir = 0; dir < 3; ++dir) {
        float lo[3] = {p[0], p[1], p[2]}, hi[3] = {p[0], p[1], p[2]};
        lo[dir] -= h;
        hi[dir] += h;
        const double fd = (v.interpolate(hi[0], hi[1], hi[2]) - v.interpolate(lo[0], lo[1], lo[2])) / (2.0 * h);
        EXPECT_NEAR(analytic[dir], fd, 2e-3) << "order " << order << " dir " << dir;
        EXPECT_NEAR(v.interp1partial(p[0], p[1], p[2], dir, &d), value, 1e-6);
        EXPECT_NEAR(d, analytic[dir], 1e-6);
      }
    }
  }
}

TEST(SplineDerivatives, OffTheGrid)
{
  volume<float> v(6, 6, 6);
  fill(v, 5.0f);
  v.setinterpolationmethod(spline);
  v.setpadvalue(2.0f);
  float d = 7, dx = 7, dy = 7, dz = 7;
  for (extrapolation method : {zeropad, constpad}) {
    v.setextrapolationmethod(method);
    const float expected = method == zeropad ? 0.0f : 2.0f;
    EXPECT_EQ(v.interp1partial(-0.5f, 1, 1, 0, &d), expected);
    EXPECT_EQ(d, 0.0f);
    EXPECT_EQ(v.interp3partial(1, 5.5f, 1, &dx, &dy, &dz), expected);
    EXPECT_EQ(dx + dy + dz, 0.0f);
  }
  // Under extraslice every outside position is the constant continuation, however far.
  v.setextrapolationmethod(extraslice);
  EXPECT_NEAR(v.interp1partial(-3.5f, 1, 1, 0, &d), 5.0f, 0.02);
  EXPECT_NEAR(d, 0.0f, 1e-6);
  EXPECT_NEAR(v.interp3partial(-3.5f, 1, 1, &dx, &dy, &dz), 5.0f, 0.02);

  d = dx = 7;
  v.setextrapolationmethod(boundsexception);
  expectImageError([&] { v.interp1partial(-0.5f, 1, 1, 0, &d); }, 1, "splineinterpolate: Out of bounds");
  expectImageError([&] { v.interp3partial(-0.5f, 1, 1, &dx, &dy, &dz); }, 1, "splineinterpolate: Out of bounds");
  EXPECT_EQ(d, 7);
  EXPECT_EQ(dx, 7);
  v.setextrapolationmethod(boundsassert);
  expectImageError([&] { v.interp1partial(-0.5f, 1, 1, 0, &d); }, 1, "splineinterpolate: Out of bounds");
  EXPECT_EQ(d, 0.0f);
}
