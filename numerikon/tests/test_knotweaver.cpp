/*
 * Checks B-spline interpolation from construction to evaluation. Construction validates its
 * arguments and, for order 2 and up, filters the samples into coefficients; evaluation combines
 * the coefficients in a window around the point, with indices outside the data mapped by the
 * extrapolation rule. Expected values come from the samples, from polynomials the spline must
 * reproduce, or from a second spline that takes another path through the code. Coordinates are
 * 0-based, unlike matrix indices, and the first dimension varies fastest in memory.
 */
#include "numerikon/knotweaver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

using KNOTWEAVER::ExtrapolationType;
using KNOTWEAVER::Knotweaver;
using KNOTWEAVER::KnotweaverException;

namespace {

// Fixes the exception type for the tests below, which compare the result with the full message, or
// with an empty string where the call must succeed.
template <typename F>
std::string thrown_message(F&& f)
{
  return numerikon_test::thrown_message<KnotweaverException>(std::forward<F>(f));
}

// The fixed seed makes a run repeatable. Tests should still derive their expectations from the
// returned values, because the standard does not fix the numbers a distribution produces.
std::vector<double> noisy_samples(std::size_t n, unsigned seed)
{
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  std::vector<double> v(n);
  for (auto& x : v) x = u(gen);
  return v;
}

// Sample i has the value i, so interpolation without edge effects returns the coordinate itself.
std::vector<double> ramp(int n)
{
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = i;
  return v;
}

}  // namespace

TEST(KnotweaverConstruction, ArgumentChecksInOrder)
{
  const double d[8] = {0};
  using ET = std::vector<ExtrapolationType>;
  using Dims = std::vector<unsigned>;
  // The order of the checks shows in cases that break more than one rule: the first has both a
  // null pointer and no dimensions, and the dimension message must win. The last has a null
  // pointer as its only fault, so it reaches the pointer check.
  struct Case {
    const double* data;
    Dims dim;
    ET et;
    unsigned order;
    std::string message;
  } cases[] = {
      {nullptr, {}, {}, 3, "common_construction: data has zeros dimensions"},
      {d, {1, 1, 1, 1, 1, 1}, ET(6, KNOTWEAVER::Mirror), 3, "common_construction: data cannot have more than 5 dimensions"},
      {d, {2, 2}, ET(1, KNOTWEAVER::Mirror), 3, "common_construction: dim and et must have the same size"},
      {d, {2, 0}, ET(2, KNOTWEAVER::Mirror), 3, "common_construction: data cannot have zeros size in any direction"},
      {d, {8}, ET(1, KNOTWEAVER::Mirror), 8, "common_construction: spline order must be lesst than 7"},
      {nullptr, {8}, ET(1, KNOTWEAVER::Mirror), 3, "common_construction: zero data pointer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrown_message([&] { Knotweaver<double> k(c.data, c.dim, c.et, c.order, false, 1e-8); }),
              "Knotweaver::" + c.message);
  }
  // Order 7 is the highest accepted; order 8 is refused above.
  Knotweaver<double> order7(d, {8}, {KNOTWEAVER::Mirror}, 7, false, 1e-8);
  EXPECT_TRUE(order7.Valid());
  EXPECT_EQ(order7.Order(), 7u);
}

TEST(KnotweaverConstruction, DefaultObjectRefusesEverything)
{
  Knotweaver<float> k;
  EXPECT_FALSE(k.Valid());
  float dv;
  // The gradient vector already has three entries, so its size cannot be the cause of the refusal.
  std::vector<float> g(3);
  EXPECT_EQ(thrown_message([&] { k(1.0); }), "Knotweaver::operator(): Cannot interpolate un-initialized object");
  EXPECT_EQ(thrown_message([&] { k(1.0, 0.0, 0.0, 0u, &dv); }),
            "Knotweaver::operator(): Cannot interpolate un-initialized object");
  EXPECT_EQ(thrown_message([&] { k.ValAndDerivs(1, 1, 1, g); }),
            "Knotweaver::ValAndDerivs: Cannot interpolate un-initialized object");
  EXPECT_EQ(thrown_message([&] { k.Extrapolation(0); }), "Knotweaver::Extrapolation: Invalid dimension");
}

TEST(KnotweaverConstruction, ConstantDataGivesConstantCoefficients)
{
  const std::vector<double> c(37, 3.25);
  // Starts at order 2 because orders 0 and 1 use the samples unfiltered. B-spline weights sum to
  // 1, so constant samples need coefficients of the same constant.
  for (unsigned order = 2; order <= 7; ++order) {
    for (auto et : {KNOTWEAVER::Mirror, KNOTWEAVER::Periodic}) {
      Knotweaver<double> k(c.data(), {37}, {et}, order, false, 1e-8);
      for (int i = 0; i < 37; ++i)
        EXPECT_NEAR(k.Coefficients()[i], 3.25, 3.25 * 1e-7) << "order " << order << " et " << et << " i " << i;
    }
  }
}

TEST(KnotweaverConstruction, LowOrderUsesCallerDataUnlessCopied)
{
  std::vector<double> d = {1, 2, 3, 4};
  // With order 1 and no copy asked for, the spline reads the caller's array, which must therefore
  // outlive it.
  Knotweaver<double> shared(d.data(), {4}, {KNOTWEAVER::Mirror}, 1, false, 1e-8);
  Knotweaver<double> copied(d.data(), {4}, {KNOTWEAVER::Mirror}, 1, true, 1e-8);
  EXPECT_FALSE(shared.OwnsCoefficients());
  EXPECT_TRUE(copied.OwnsCoefficients());
  // Written after construction: the sharing spline sees the 30, the copying one keeps the 3.
  d[2] = 30;
  EXPECT_DOUBLE_EQ(shared(2.0), 30.0);
  EXPECT_DOUBLE_EQ(copied(2.0), 3.0);
}

TEST(KnotweaverConstruction, SizeOneDimensionsAreNotFiltered)
{
  // a single-slice volume is filtered along x and y only: identical to the 2-D spline
  const auto d = noisy_samples(12 * 9, 5);
  Knotweaver<double> vol(d.data(), {12, 9, 1}, std::vector<ExtrapolationType>(3, KNOTWEAVER::Mirror), 3, false, 1e-8);
  Knotweaver<double> img(d.data(), {12, 9}, std::vector<ExtrapolationType>(2, KNOTWEAVER::Mirror), 3, false, 1e-8);
  for (std::size_t i = 0; i < d.size(); ++i) EXPECT_DOUBLE_EQ(vol.Coefficients()[i], img.Coefficients()[i]);
  // A single sample has no neighbours to filter against, so the coefficient is the sample itself.
  // Order 3 still gives the object its own storage.
  const double one = 7.5;
  Knotweaver<double> single(&one, {1}, {KNOTWEAVER::Mirror}, 3, false, 1e-8);
  EXPECT_TRUE(single.OwnsCoefficients());
  EXPECT_DOUBLE_EQ(single(0.0), 7.5);
}

TEST(KnotweaverConstruction, AssignmentCopiesOwnedCoefficients)
{
  const auto d = noisy_samples(20, 3);
  Knotweaver<double> a;
  {
    Knotweaver<double> b(d.data(), {20}, {KNOTWEAVER::Mirror}, 3, false, 1e-8);
    // The inner block destroys b before a is used again. If a only held b's pointer, the reads
    // after the block would touch freed memory.
    a = b;
    EXPECT_NE(a.Coefficients(), b.Coefficients());
    EXPECT_DOUBLE_EQ(a(7.3), b(7.3));
  }
  EXPECT_TRUE(a.Valid());
  EXPECT_NEAR(a(7.0), d[7], 1e-7);
  Knotweaver<double> c(a);
  // Assigning an empty object makes a invalid, but c was copied from it earlier and keeps its own
  // coefficients.
  a = Knotweaver<double>();
  EXPECT_FALSE(a.Valid());
  EXPECT_NEAR(c(7.0), d[7], 1e-7);
}

TEST(KnotweaverConstruction, IntegerCoefficientsRoundHalfAwayFromZero)
{
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> u(-50, 50);
  std::vector<int> di(40);
  for (auto& x : di) x = u(gen);
  // The same samples as doubles give the coefficients before rounding, which serve as the
  // reference.
  const std::vector<double> dd(di.begin(), di.end());
  Knotweaver<int> ki(di.data(), {40}, {KNOTWEAVER::Mirror}, 3, false, 1e-8);
  Knotweaver<double> kd(dd.data(), {40}, {KNOTWEAVER::Mirror}, 3, false, 1e-8);
  int negative_fractions = 0;
  for (int i = 0; i < 40; ++i) {
    const double c = kd.Coefficients()[i];
    EXPECT_EQ(ki.Coefficients()[i], static_cast<int>(std::lround(c))) << i;
    // Counts coefficients such as -2.7, whose distance from the floor is 0.3. Rounding gives -3
    // where plain truncation would give -2, so at least one is needed for the test to mean
    // anything.
    if (c < 0 && c != std::floor(c) && c - std::floor(c) < 0.5) ++negative_fractions;
  }
  EXPECT_GT(negative_fractions, 0);  // the data exercise the rounding of negatives
}

TEST(KnotweaverConstruction, NarrowIntegerCoefficientsSaturate)
{
  // an alternating sequence has cubic coefficients of three times its samples
  std::vector<signed char> dc(8);
  std::vector<short> ds(8);
  for (int i = 0; i < 8; ++i) {
    // At a sample the cubic weights are 1/6, 4/6, 1/6, so alternating coefficients of size c give
    // (4 - 2) / 6 * c = c / 3. Samples of 100 thus need coefficients of 300, and 20000 needs
    // 60000, both beyond the type. Eight samples keep the alternation intact across the periodic
    // wrap.
    dc[i] = i % 2 ? -100 : 100;
    ds[i] = i % 2 ? -20000 : 20000;
  }
  // signed char and char are distinct types even where both are signed, hence the cast.
  Knotweaver<char> kc(reinterpret_cast<const char*>(dc.data()), {8}, {KNOTWEAVER::Periodic}, 3, false, 1e-8);
  Knotweaver<short> ks(ds.data(), {8}, {KNOTWEAVER::Periodic}, 3, false, 1e-8);
  for (int i = 0; i < 8; ++i) {
    // 300 and -300 are held at the limits of the type instead of wrapping around.
    EXPECT_EQ(static_cast<int>(kc.Coefficients()[i]), i % 2 ? -128 : 127);
    EXPECT_EQ(ks.Coefficients()[i], i % 2 ? -32768 : 32767);
  }
}

TEST(KnotweaverEvaluation, ReproducesSamples)
{
  const int n = 40;
  const auto d = noisy_samples(n, 1);
  for (unsigned order = 0; order <= 7; ++order) {
    Knotweaver<double> per(d.data(), {unsigned(n)}, {KNOTWEAVER::Periodic}, order, false, 1e-10);
    Knotweaver<double> mir(d.data(), {unsigned(n)}, {KNOTWEAVER::Mirror}, order, false, 1e-10);
    // Samples this close to an end are left out for Mirror, whose values there do not return the
    // samples exactly. For order 3 that is two at each end: 0, 1, 38 and 39.
    const int edge = (order + 1) / 2;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(per(i), d[i], 1e-7) << "periodic order " << order << " i " << i;
      if (i >= edge && i < n - edge) {
        EXPECT_NEAR(mir(i), d[i], 1e-7) << "mirror order " << order << " i " << i;
      }
    }
  }
}

TEST(KnotweaverEvaluation, ReproducesPolynomialsAwayFromEdges)
{
  // The points tested lie between 50 and 70, at least 49 samples from either end, so the influence
  // of the mirrored edges has died away.
  const int n = 120;
  for (unsigned order = 1; order <= 7; ++order) {
    // degree = order, scaled so that values stay of order one
    auto p = [order](double x) { return std::pow((x - 60.0) / 20.0, order) + 0.5 * (x - 60.0) / 20.0 - 1.0; };
    auto dp = [order](double x) {
      return order * std::pow((x - 60.0) / 20.0, order - 1) / 20.0 + 0.5 / 20.0;
    };
    std::vector<double> d(n);
    for (int i = 0; i < n; ++i) d[i] = p(i);
    Knotweaver<double> k(d.data(), {unsigned(n)}, {KNOTWEAVER::Mirror}, order, false, 1e-12);
    // The step of 0.37 does not divide the sample spacing, so many different fractional positions
    // are covered.
    for (double x = 50.0; x <= 70.0; x += 0.37) {
      EXPECT_NEAR(k(x), p(x), 1e-8) << "order " << order << " x " << x;
      if (order >= 2) {
        double dv = 0;
        // The unsigned argument names the direction of the derivative, 0 for x; the value is
        // returned and the derivative goes through the pointer.
        k(x, 0.0, 0.0, 0u, &dv);
        EXPECT_NEAR(dv, dp(x), 1e-8) << "order " << order << " x " << x;
      }
    }
  }
}

TEST(KnotweaverEvaluation, ThreeDimensionalCubicPolynomialAndGradient)
{
  const unsigned n = 40;
  // No variable appears with a power above three, so a cubic spline reproduces the polynomial up
  // to float precision.
  auto p = [](double x, double y, double z) {
    const double u = (x - 20) / 10, v = (y - 20) / 10, w = (z - 20) / 10;
    return u * u * u - 2 * u * v + w * w * v + 1;
  };
  std::vector<float> d(n * n * n);
  for (unsigned z = 0; z < n; ++z)
    for (unsigned y = 0; y < n; ++y)
      for (unsigned x = 0; x < n; ++x) d[x + n * (y + n * z)] = static_cast<float>(p(x, y, z));
  Knotweaver<float> k(d.data(), {n, n, n}, std::vector<ExtrapolationType>(3, KNOTWEAVER::Mirror), 3, false, 1e-8);
  std::mt19937 gen(2);
  // Points stay in the middle of the 40 samples, clear of the edges.
  std::uniform_real_distribution<double> u(15.0, 25.0);
  for (int s = 0; s < 50; ++s) {
    const double x = u(gen), y = u(gen), z = u(gen);
    const double ux = (x - 20) / 10, vy = (y - 20) / 10, wz = (z - 20) / 10;
    std::vector<float> g(3);
    const float v = k.ValAndDerivs(x, y, z, g);
    EXPECT_NEAR(v, p(x, y, z), 2e-5);
    EXPECT_NEAR(k(x, y, z), v, 1e-6);
    // The division by 10 comes from the chain rule, as u, v and w are the coordinates scaled by
    // 1/10.
    EXPECT_NEAR(g[0], (3 * ux * ux - 2 * vy) / 10, 2e-5);
    EXPECT_NEAR(g[1], (-2 * ux + wz * wz) / 10, 2e-5);
    EXPECT_NEAR(g[2], (2 * wz * vy) / 10, 2e-5);
    float dz = 0;
    k(x, y, z, 2u, &dz);
    // Asking for the z derivative alone must agree with the third entry of the full gradient.
    EXPECT_FLOAT_EQ(dz, g[2]);
  }
}

TEST(KnotweaverEvaluation, CubicRampWithMirrorEdges)
{
  const auto d = ramp(10);
  Knotweaver<double> k(d.data(), {10}, {KNOTWEAVER::Mirror}, 3, false, 1e-8);
  EXPECT_NEAR(k(4.0), 4.0, 1e-7);
  EXPECT_NEAR(k(4.5), 4.5, 1e-7);
  // The ends of a mirrored ramp are not reproduced. At 9.0 the window reads coefficients 8, 9 and,
  // since index 10 mirrors to 9, coefficient 9 again: 7.845 / 6 + 9.577 * 5 / 6 = 9.289. The start
  // is the same with the sign turned, -0.289 from 0.
  EXPECT_NEAR(k(0.0), -0.289, 1e-3);
  EXPECT_NEAR(k(9.0), 9.289, 1e-3);
  Knotweaver<double> c(d.data(), {10}, {KNOTWEAVER::Constant}, 3, false, 1e-8);
  const double last = c.Coefficients()[9];
  EXPECT_NEAR(last, 9.577, 1e-3);
  // At 11 the indices with nonzero weight, 10 to 12, all clamp to 9. The weights sum to 1, so the
  // last coefficient comes back, not the last sample.
  EXPECT_DOUBLE_EQ(c(11.0), last);
  EXPECT_DOUBLE_EQ(c(1000.0), last);
}

TEST(KnotweaverEvaluation, ExtrapolationRules)
{
  const auto d = noisy_samples(8, 4);
  const unsigned n = 8;
  Knotweaver<double> per(d.data(), {n}, {KNOTWEAVER::Periodic}, 3, false, 1e-8);
  // The period is the number of samples: -1.3 + 8 = 6.7 and 17.25 - 16 = 1.25.
  EXPECT_NEAR(per(-1.3), per(6.7), 1e-12);
  EXPECT_NEAR(per(17.25), per(1.25), 1e-12);

  Knotweaver<double> zer(d.data(), {n}, {KNOTWEAVER::Zeros}, 3, false, 1e-8);
  Knotweaver<double> mir(d.data(), {n}, {KNOTWEAVER::Mirror}, 3, false, 1e-8);
  // Zeros cuts off sharply outside [0, 7]; at the two ends it still equals the mirrored spline.
  EXPECT_EQ(zer(-0.0001), 0.0);
  EXPECT_EQ(zer(7.0001), 0.0);
  EXPECT_DOUBLE_EQ(zer(0.0), mir(0.0));
  EXPECT_DOUBLE_EQ(zer(7.0), mir(7.0));
  // Starts at a nonzero value so that the test notices if the derivative is not written.
  double dv = 5;
  EXPECT_EQ(zer(8.0, 0.0, 0.0, 0u, &dv), 0.0);
  EXPECT_EQ(dv, 0.0);

  // Mirror at -1.3 reads indices -3..0 as 2, 1, 0, 0
  const double* c = mir.Coefficients();
  double expect = 0;
  const int idx[4] = {2, 1, 0, 0};
  // The second argument is the distance from the point to index -3 + j: 1.7, 0.7, -0.3 and -1.3.
  for (int j = 0; j < 4; ++j) expect += c[idx[j]] * KNOTWEAVER::detail::bspline(3, -1.3 - (-3 + j));
  EXPECT_NEAR(mir(-1.3), expect, 1e-12);

  // The mirror lies half a sample outside the data, so the edge sample is repeated and the pattern
  // has period 2 * 5 = 10. Index 5 maps to 9 - 5 = 4, and -11 becomes 9 after adding 20, then 0.
  struct Map {
    int in, out;
  } mirror_map[] = {{-1, 0}, {-2, 1}, {-5, 4}, {-6, 4}, {5, 4}, {9, 0}, {10, 0}, {-11, 0}, {23, 3}};
  const double five[5] = {0, 1, 2, 3, 4};
  Knotweaver<double> m5(five, {5}, {KNOTWEAVER::Mirror}, 3, false, 1e-8);
  Knotweaver<double> c5(five, {5}, {KNOTWEAVER::Constant}, 3, false, 1e-8);
  Knotweaver<double> p5(five, {5}, {KNOTWEAVER::Periodic}, 3, false, 1e-8);
  for (const auto& m : mirror_map) EXPECT_EQ(m5.indx2indx(m.in, 0), m.out) << m.in;
  EXPECT_EQ(c5.indx2indx(-7, 0), 0);
  EXPECT_EQ(c5.indx2indx(9, 0), 4);
  // Periodic wraps by 5: -7 + 10 = 3 and 12 - 10 = 2.
  EXPECT_EQ(p5.indx2indx(-7, 0), 3);
  EXPECT_EQ(p5.indx2indx(12, 0), 2);
}

TEST(KnotweaverEvaluation, LowOrders)
{
  const double d[6] = {10, 11, 13, 16, 20, 25};
  Knotweaver<double> k0(d, {6}, {KNOTWEAVER::Mirror}, 0, false, 1e-8);
  // Order 0 takes the nearest sample, and a tie goes to the higher index: 2.5 reads sample 3.
  EXPECT_EQ(k0(2.5), 16.0);
  EXPECT_EQ(k0(2.49), 13.0);
  double dv;
  // A piecewise constant spline has no derivative weights, so the request throws even though the
  // value alone is available.
  EXPECT_EQ(thrown_message([&] { k0(2.0, 0.0, 0.0, 0u, &dv); }), "Knotweaver::get_dwgts: invalid order spline");

  Knotweaver<double> k1(d, {6}, {KNOTWEAVER::Mirror}, 1, false, 1e-8);
  EXPECT_DOUBLE_EQ(k1(3.4), 16.0 + 0.4 * 4.0);
  EXPECT_DOUBLE_EQ(k1(3.4, 0.0, 0.0, 0u, &dv), 17.6);
  EXPECT_DOUBLE_EQ(dv, 4.0);
  // Exactly on a sample the slope is that of the interval to its left, 16 - 13 = 3, not the 4 of
  // the interval to its right.
  k1(3.0, 0.0, 0.0, 0u, &dv);
  EXPECT_DOUBLE_EQ(dv, 3.0);
}

TEST(KnotweaverEvaluation, DimensionalityChecks)
{
  const auto d = noisy_samples(4 * 4 * 4 * 4, 9);
  using ET = std::vector<ExtrapolationType>;
  // The same array feeds all three objects; the smaller ones use its first 8 and 16 values.
  Knotweaver<double> k1(d.data(), {8}, ET(1, KNOTWEAVER::Mirror), 3, false, 1e-8);
  Knotweaver<double> k2(d.data(), {4, 4}, ET(2, KNOTWEAVER::Mirror), 3, false, 1e-8);
  Knotweaver<double> k4(d.data(), {4, 4, 4, 4}, ET(4, KNOTWEAVER::Mirror), 3, false, 1e-8);
  double dv;
  std::vector<double> g3(3), g4(4);
  const std::string wrong = "Knotweaver::operator(): input has wrong dimensionality";
  const std::string invalid_dir = "Knotweaver::operator(): derivative specified for invalid direction";
  const std::string vad = "Knotweaver::ValAndDerivs: input has wrong dimensionality";
  // A coordinate beyond the object's dimensions must be 0. NaN does not compare equal to 0, so it
  // is refused there too, but it is accepted in a dimension the object has.
  EXPECT_EQ(thrown_message([&] { k1(1.0, 1.0); }), wrong);
  EXPECT_EQ(thrown_message([&] { k2(1.0, 1.0, 1.0); }), wrong);
  EXPECT_EQ(thrown_message([&] { k2(1.0, std::nan("")); }), "");
  EXPECT_EQ(thrown_message([&] { k1(1.0, std::nan("")); }), wrong);
  EXPECT_EQ(thrown_message([&] { k2(1.0, 1.0, 0.0, 2u, &dv); }), invalid_dir);
  EXPECT_EQ(thrown_message([&] { k1(1.0, 0.0, 0.0, 1u, &dv); }), invalid_dir);
  // The gradient form takes three-dimensional objects only; a 2-D one is refused even with z = 0,
  // and so is a 4-D one.
  EXPECT_EQ(thrown_message([&] { k2.ValAndDerivs(1, 1, 0, g3); }), vad);
  EXPECT_EQ(thrown_message([&] { k4(1.0, 1.0, 1.0, 0u, &dv); }), wrong);
  EXPECT_EQ(thrown_message([&] { k4.ValAndDerivs(1, 1, 1, g3); }), vad);
  EXPECT_EQ(thrown_message([&] { k4(1.0, 1.0, 1.0, 1.0); }), "");
  EXPECT_EQ(thrown_message([&] { k1.Extrapolation(1); }), "Knotweaver::Extrapolation: Invalid dimension");
  EXPECT_EQ(k2.Extrapolation(1), KNOTWEAVER::Mirror);
}

TEST(KnotweaverEvaluation, FiveDimensionsAgreeWithSeparableProduct)
{
  // separable data: the interpolant is the product of the 1-D interpolants
  const unsigned s[5] = {6, 5, 4, 3, 7};
  std::vector<std::vector<double>> f(5);
  for (int d = 0; d < 5; ++d) f[d] = noisy_samples(s[d], 20 + d);
  std::vector<double> data(6 * 5 * 4 * 3 * 7);
  // The running index i relies on the loop nesting: dimension 0 is innermost and so varies
  // fastest.
  std::size_t i = 0;
  for (unsigned a4 = 0; a4 < s[4]; ++a4)
    for (unsigned a3 = 0; a3 < s[3]; ++a3)
      for (unsigned a2 = 0; a2 < s[2]; ++a2)
        for (unsigned a1 = 0; a1 < s[1]; ++a1)
          for (unsigned a0 = 0; a0 < s[0]; ++a0) data[i++] = f[0][a0] * f[1][a1] * f[2][a2] * f[3][a3] * f[4][a4];
  const std::vector<ExtrapolationType> et = {KNOTWEAVER::Mirror, KNOTWEAVER::Periodic, KNOTWEAVER::Constant,
                                             KNOTWEAVER::Mirror, KNOTWEAVER::Periodic};
  Knotweaver<double> k(data.data(), {s[0], s[1], s[2], s[3], s[4]}, et, 4, false, 1e-10);
  std::vector<Knotweaver<double>> k1;
  for (int d = 0; d < 5; ++d) k1.emplace_back(f[d].data(), std::vector<unsigned>{s[d]}, std::vector<ExtrapolationType>{et[d]}, 4, false, 1e-10);
  // Several coordinates lie outside the samples on purpose, so that Mirror (-1.5), Periodic (5.5
  // and -2.3) and Constant (-0.4 and 3.9) are all exercised.
  const double pts[3][5] = {{1.2, 3.7, -0.4, 2.5, 6.1}, {4.9, 0.0, 2.2, 1.1, -2.3}, {-1.5, 5.5, 3.9, 0.5, 3.0}};
  // One flag per dimension. Derivatives are written packed, in order of dimension, so two set
  // flags fill dval[0] for dimension 1 and dval[1] for dimension 3.
  const unsigned flags[5] = {0, 1, 0, 1, 0};
  for (const auto& p : pts) {
    double expect = 1, d1 = 1, d3 = 1;
    for (int d = 0; d < 5; ++d) {
      // The 1-D splines read their coordinate from entry 0; the other entries are padding and stay
      // 0.
      const double c[5] = {p[d], 0, 0, 0, 0};
      const double v = k1[d].value_at(c);
      double dv = 0;
      const unsigned fl[5] = {1, 0, 0, 0, 0};
      k1[d].value_and_derivatives_at(c, fl, &dv);
      expect *= v;
      // The derivative of a product along one axis replaces only that axis's factor by its
      // derivative.
      d1 *= d == 1 ? dv : v;
      d3 *= d == 3 ? dv : v;
    }
    double dval[2];
    // The tolerance has a relative part because a product of five samples up to 10 can reach 1e5.
    EXPECT_NEAR(k.value_at(p), expect, 1e-9 * (1 + std::fabs(expect)));
    EXPECT_NEAR(k.value_and_derivatives_at(p, flags, dval), expect, 1e-9 * (1 + std::fabs(expect)));
    EXPECT_NEAR(dval[0], d1, 1e-9 * (1 + std::fabs(d1)));
    EXPECT_NEAR(dval[1], d3, 1e-9 * (1 + std::fabs(d3)));
  }
}

TEST(KnotweaverEvaluation, IntegerResultsTruncateTowardZero)
{
  const short d[4] = {-1, -3, -1, -3};
  Knotweaver<short> k(d, {4}, {KNOTWEAVER::Mirror}, 1, false, 1e-8);
  // Linear interpolation gives -1 + 0.45 * (-2) = -1.9. Evaluated values are truncated, unlike
  // coefficients, which are rounded.
  EXPECT_EQ(k(0.45), -1);  // -1.9 truncates to -1
  const char c[2] = {-1, -3};
  Knotweaver<char> kc(c, {2}, {KNOTWEAVER::Mirror}, 1, false, 1e-8);
  EXPECT_EQ(static_cast<int>(kc(0.45)), -1);
}

TEST(KnotweaverEvaluation, FarAndNotANumberCoordinates)
{
  const auto d = noisy_samples(8, 6);
  Knotweaver<double> per(d.data(), {8}, {KNOTWEAVER::Periodic}, 3, false, 1e-8);
  Knotweaver<double> mir(d.data(), {8}, {KNOTWEAVER::Mirror}, 3, false, 1e-8);
  Knotweaver<double> con(d.data(), {8}, {KNOTWEAVER::Constant}, 3, false, 1e-8);
  // 8e12 is a whole number of periods but far beyond the range of a 32-bit int, so the coordinate
  // has to be reduced before it becomes an index. The tolerance is wider because the reduction
  // happens at that magnitude.
  EXPECT_NEAR(per(8e12 + 1.25), per(1.25), 1e-6);
  // The mirrored pattern repeats after 2 * 8 = 16 samples, which divides 16e12.
  EXPECT_NEAR(mir(-16e12 + 2.5), mir(2.5), 1e-6);
  EXPECT_NEAR(mir(-16e12 - 1.5), mir(0.5), 1e-6);  // -1.5 reflects about -0.5 onto 0.5
  // Constant has an answer at any distance, infinity included: the coefficient at the nearer end.
  EXPECT_DOUBLE_EQ(con(1e300), con.Coefficients()[7]);
  EXPECT_DOUBLE_EQ(con(-HUGE_VAL), con.Coefficients()[0]);
  EXPECT_TRUE(std::isnan(mir(std::nan(""))));
  // An infinite coordinate has no position within a period, so the result is NaN.
  EXPECT_TRUE(std::isnan(per(HUGE_VAL)));
  double dv = 0;
  EXPECT_TRUE(std::isnan(mir(std::nan(""), 0.0, 0.0, 0u, &dv)));
  EXPECT_TRUE(std::isnan(dv));
  const int di[4] = {1, 2, 3, 4};
  Knotweaver<int> ki(di, {4}, {KNOTWEAVER::Mirror}, 3, false, 1e-8);
  // An integer type cannot hold NaN; 0 is returned in its place.
  EXPECT_EQ(ki(std::nan("")), 0);
}

TEST(KnotweaverEvaluation, ThreeDimensionalPathAgreesWithGeneralWindow)
{
  // a 4-D object with a single sample along t has the same spline, through the general window
  const unsigned s[3] = {7, 6, 5};
  const auto d = noisy_samples(7 * 6 * 5, 30);
  std::mt19937 gen(31);
  // The range reaches past both ends of all three axes, so inside and outside points are mixed.
  std::uniform_real_distribution<double> u(-4.0, 11.0);
  for (unsigned order = 0; order <= 7; ++order) {
    for (auto et : {KNOTWEAVER::Zeros, KNOTWEAVER::Constant, KNOTWEAVER::Mirror, KNOTWEAVER::Periodic}) {
      Knotweaver<double> k3(d.data(), {s[0], s[1], s[2]}, std::vector<ExtrapolationType>(3, et), order, false, 1e-8);
      Knotweaver<double> k4(d.data(), {s[0], s[1], s[2], 1}, std::vector<ExtrapolationType>(4, et), order, false,
                            1e-8);
      for (int p = 0; p < 40; ++p) {
        // Entry 3 is the t coordinate of the 4-D object; 0 is its only sample.
        const double c[5] = {u(gen), u(gen), u(gen), 0, 0};
        const double general = k4.value_at(c);
        const double tol = 1e-9 * (1 + std::fabs(general));
        const std::string where = "order " + std::to_string(order) + " et " + std::to_string(et) + " at " +
                                  std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
        EXPECT_NEAR(k3(c[0], c[1], c[2]), general, tol) << where;
        // Order 0 has no derivatives, and asking for them would throw.
        if (order == 0) continue;
        // With only the y flag set, the single derivative lands in the first output slot, so dy is
        // compared with g3[1].
        const unsigned all[5] = {1, 1, 1, 0, 0}, y_only[5] = {0, 1, 0, 0, 0};
        double g3[3], g4[3], dy = 0;
        EXPECT_NEAR(k3.value_and_derivatives_at(c, all, g3), general, tol) << where;
        k4.value_and_derivatives_at(c, all, g4);
        k3.value_and_derivatives_at(c, y_only, &dy);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(g3[a], g4[a], 1e-9 * (1 + std::fabs(g4[a]))) << where << " axis " << a;
        EXPECT_DOUBLE_EQ(dy, g3[1]) << where;
      }
    }
  }
}
