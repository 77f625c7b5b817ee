/*
 * Checks the geometry helpers: cross products, conversion of directions to two angles, and the
 * naming of voxel axes from a 4 by 4 matrix. Hand-worked tables cover the special cases, and a
 * random test rebuilds each direction from its angles. Where a function has several overloads, the
 * same data goes through them and the results are compared.
 */
#include "numerikon/orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {
ColumnVector vec(double x, double y, double z)
{
  ColumnVector v(3);
  v << x << y << z;
  return v;
}
// Fills the upper left 3 by 3 block row by row. The list must hold at least nine numbers, as the
// iterator is not checked against its end.
Matrix affine(std::initializer_list<double> rows_of_three)
{
  Matrix m(4, 4);
  auto it = rows_of_three.begin();
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) m(r, c) = *it++;
  m(4, 4) = 1;
  return m;
}
}  // namespace

TEST(Orientation, CrossProduct)
{
  struct Case {
    double a[3], b[3], want[3];
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{1, 2, 3}, {2, 4, 6}, {0, 0, 0}},
      {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
  };
  for (const auto& c : cases) {
    const ColumnVector v = cross(vec(c.a[0], c.a[1], c.a[2]), vec(c.b[0], c.b[1], c.b[2]));
    // This overload takes plain arrays, which count from 0, while the result counts from 1.
    const ColumnVector w = cross(c.a, c.b);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(v(i + 1), c.want[i]);
      EXPECT_EQ(w(i + 1), c.want[i]);
    }
  }
  EXPECT_THROW(cross(ColumnVector(2), vec(1, 2, 3)), std::out_of_range);
}

TEST(Orientation, SphericalAnglesByQuadrant)
{
  // The first angle is measured from +z, the second from +x towards +y. For (1, 1, sqrt 2) the
  // length is 2, so the first is acos(sqrt 2 / 2) = pi/4. On the z axis the second angle is
  // undefined and pi/2 is expected; a zero or tiny vector gives pi/2 for both. The -x direction
  // gives -pi, not pi.
  struct Case {
    double x, y, z, th, ph;
  } cases[] = {
      {0, 0, 0, pi / 2, pi / 2},      {1e-50, 0, 0, pi / 2, pi / 2}, {0, 0, 1, 0, pi / 2},
      {0, 0, -1, pi, pi / 2},         {1, 0, 0, pi / 2, 0},          {-1, 0, 0, pi / 2, -pi},
      {-1, 1, 0, pi / 2, 3 * pi / 4}, {0, -1, 0, pi / 2, -pi / 2},   {1, 1, std::sqrt(2.0), pi / 4, pi / 4},
      {-1, -1, -std::sqrt(2.0), 3 * pi / 4, -3 * pi / 4},
  };
  Matrix dirs(3, 10);
  std::vector<ColumnVector> list;
  int i = 1;
  for (const auto& c : cases) {
    float th, ph;
    cart2sph(vec(c.x, c.y, c.z), th, ph);
    EXPECT_FLOAT_EQ(th, static_cast<float>(c.th)) << c.x << " " << c.y << " " << c.z;
    EXPECT_FLOAT_EQ(ph, static_cast<float>(c.ph)) << c.x << " " << c.y << " " << c.z;
    dirs(1, i) = c.x;
    dirs(2, i) = c.y;
    dirs(3, i) = c.z;
    list.push_back(vec(c.x, c.y, c.z));
    ++i;
  }
  // The outputs start with a wrong size, stale values or no elements, so the calls must resize and
  // overwrite them.
  ColumnVector th(2), ph(10), th2, ph2;
  ph = 99.0;
  cart2sph(dirs, th, ph);
  cart2sph(list, th2, ph2);
  ASSERT_EQ(th.Nrows(), 10);
  ASSERT_EQ(ph2.Nrows(), 10);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_NEAR(th(k), cases[k - 1].th, 1e-12);
    EXPECT_NEAR(ph(k), cases[k - 1].ph, 1e-12);
    EXPECT_EQ(th2(k), th(k));
    EXPECT_EQ(ph2(k), ph(k));
  }
  cart2sph(Matrix(3, 0), th, ph);
  EXPECT_EQ(th.Nrows(), 0);
  EXPECT_EQ(ph.Nrows(), 0);
}

TEST(Orientation, SphericalAnglesRecoverUnitVectors)
{
  std::mt19937 gen(12);
  std::normal_distribution<double> n(0, 1);
  Matrix dirs(3, 100);
  for (int c = 1; c <= 100; ++c) {
    // Normal draws divided by their length give directions spread evenly over the sphere.
    const double x = n(gen), y = n(gen), z = n(gen), r = std::sqrt(x * x + y * y + z * z);
    dirs(1, c) = x / r;
    dirs(2, c) = y / r;
    dirs(3, c) = z / r;
  }
  ColumnVector th, ph;
  cart2sph(dirs, th, ph);
  for (int c = 1; c <= 100; ++c) {
    ASSERT_GE(th(c), 0.0);
    ASSERT_LE(th(c), pi);
    ASSERT_GE(ph(c), -pi);
    ASSERT_LE(ph(c), pi);
    // These are the inverse formulas for unit length, so they catch swapped angles or a wrong
    // quadrant that the range checks above would let through.
    EXPECT_NEAR(std::sin(th(c)) * std::cos(ph(c)), dirs(1, c), 1e-12);
    EXPECT_NEAR(std::sin(th(c)) * std::sin(ph(c)), dirs(2, c), 1e-12);
    EXPECT_NEAR(std::cos(th(c)), dirs(3, c), 1e-12);
  }
}

TEST(Orientation, AxisOrientationCodes)
{
  enum { L2R = 1, R2L = 2, P2A = 3, A2P = 4, I2S = 5, S2I = 6 };
  const Matrix radiological = affine({-2, 0, 0, 0, 2, 0, 0, 0, 2});
  const Matrix identity = affine({1, 0, 0, 0, 1, 0, 0, 0, 1});
  // Each column belongs to one voxel axis. Column 1 has 1.5 in row 2, so i runs along +y (P2A);
  // column 2 gives +z (I2S); column 3 has -1.5 in row 1, so k is R2L.
  const Matrix permuted = affine({0, 0, -1.5, 1.5, 0, 0, 0, 1.5, 0});
  const Matrix garbage(2, 2);  // not looked at
  // A nonzero scode selects sform, otherwise a nonzero qcode selects qform. With both zero the
  // fixed answer R2L, P2A, I2S comes back whatever the matrices hold.
  struct Case {
    const char* name;
    Matrix sform;
    int scode;
    Matrix qform;
    int qcode;
    int i, j, k;
  } cases[] = {
      {"neither set", identity, 0, permuted, 0, R2L, P2A, I2S},
      {"sform first", identity, 2, garbage, 1, L2R, P2A, I2S},
      {"qform when sform unset", garbage, 0, radiological, 1, R2L, P2A, I2S},
      {"permuted axes", permuted, 1, identity, 1, P2A, I2S, R2L},
      {"flipped", affine({1, 0, 0, 0, -1, 0, 0, 0, -1}), 4, garbage, 0, L2R, A2P, S2I},
  };
  for (const auto& c : cases) {
    // No code is -1, so an output left unwritten fails the comparison.
    int i = -1, j = -1, k = -1;
    get_axis_orientations(c.sform, c.scode, c.qform, c.qcode, i, j, k);
    EXPECT_EQ(i, c.i) << c.name;
    EXPECT_EQ(j, c.j) << c.name;
    EXPECT_EQ(k, c.k) << c.name;
  }
  int i, j, k;
  // The selected matrix has to be large enough, unlike the unused 2 by 2 one above.
  EXPECT_THROW(get_axis_orientations(Matrix(3, 3), 1, identity, 0, i, j, k), std::out_of_range);
}
