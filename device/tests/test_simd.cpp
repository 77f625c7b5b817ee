/*
 * Checks the SIMD packs lane by lane against plain scalar results. For exp and log, the inputs are
 * gathered in a vector, padded to a multiple of W, run through packwise and compared twice: with
 * the standard library in units in the last place, and with the long double function for the error
 * against the true value. Special values take the same path but are checked one at a time. The
 * other tests cover partial loads and stores, masks, reductions and tables stored in blocks, with
 * sizes expressed through the pack width.
 */
#include "device/simd.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using device::simd::Pack;
using V = Pack<double>;
constexpr int W = V::width;

// Distance in units in the last place: the count of doubles between a and b (0 when both are the
// same NaN class or equal).
double ulpDistance(double a, double b) {
  // NaN against a number counts as infinitely far, so it fails every finite bound; two NaNs match
  // whatever their sign or payload.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INFINITY;
  if (a == b) return 0;
  // Turns the bit pattern into an integer that grows with the value. Patterns of negative doubles
  // grow with magnitude instead, so subtracting them from the minimum flips their order: -0.0
  // becomes 0, the same as 0.0, and the smallest negative subnormal becomes -1.
  auto ordered = [](double x) {
    std::int64_t i;
    std::memcpy(&i, &x, sizeof(i));
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
  };
  const std::int64_t d = ordered(a) - ordered(b);
  return static_cast<double>(d < 0 ? -d : d);
}

// Evaluates f on `x` pack by pack, each pack holding different values.
template <typename F>
std::vector<double> packwise(const std::vector<double>& x, F f) {
  std::vector<double> out(x.size());
  // Handles full packs only. Elements after the last full pack would stay 0.0, which is why the
  // callers first pad x to a multiple of W.
  for (std::size_t i = 0; i + W <= x.size(); i += W) f(V::load(&x[i])).store(&out[i]);
  return out;
}

double worstUlp(const std::vector<double>& x, const std::vector<double>& got, double (*reference)(double)) {
  double worst = 0;
  for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, ulpDistance(got[i], reference(x[i])));
  return worst;
}

// Wrappers with the exact signature that worstUlp takes; exactExp and exactLog do the same for the
// long double overloads.
double stdExp(double x) { return std::exp(x); }
double stdLog(double x) { return std::log(x); }

// Largest error in ulps of the exact value, against the long double function (11 more bits).
double worstExactError(const std::vector<double>& x, const std::vector<double>& got,
                       long double (*reference)(long double)) {
  double worst = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const long double exact = reference(x[i]);
    const double magnitude = std::fabs(static_cast<double>(exact));
    // An infinite magnitude would make ulp a NaN (inf - inf). An exact result of 0, as for log(1),
    // is skipped here too and left to worstUlp.
    if (magnitude < DBL_MIN || std::isinf(magnitude)) continue;  // subnormal and overflowing results: above
    const double ulp = std::nextafter(magnitude, INFINITY) - magnitude;
    // The subtraction runs in long double; rounding exact to double first would lose the fraction
    // of an ulp being measured.
    worst = std::max(worst, static_cast<double>(std::fabs(got[i] - exact) / ulp));
  }
  return worst;
}
long double exactExp(long double x) { return std::exp(x); }
long double exactLog(long double x) { return std::log(x); }

TEST(SimdExp, WithinOneUlpOverTheWholeRange) {
  // The fixed seed repeats the same arguments on each run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  std::vector<double> x;
  // The first range reaches just past both ends: exp overflows above about 709.78 and rounds to
  // zero below about -745.13.
  std::uniform_real_distribution<double> whole(-745.2, 709.8), near(-1.0, 1.0), tiny(-1e-6, 1e-6);
  for (int i = 0; i < 400000; ++i) x.push_back(whole(rng));
  for (int i = 0; i < 100000; ++i) x.push_back(near(rng));
  for (int i = 0; i < 20000; ++i) x.push_back(tiny(rng));
  // Arguments next to multiples of ln 2 / 2, where the reduced argument is largest.
  for (int n = -2150; n <= 2048; ++n) {
    // n = -2150 gives about -745.13 and n = 2048 about 709.78, so these points span the whole
    // range too. The doubles on either side of c are tested, not c itself.
    const double c = n * 0.34657359027997264;
    x.push_back(std::nextafter(c, -INFINITY));
    x.push_back(std::nextafter(c, INFINITY));
  }
  while (x.size() % W) x.push_back(0.0);
  const std::vector<double> got = packwise(x, [](V v) { return exp(v); });
  // This bound also covers the subnormal and overflowing results that worstExactError skips, while
  // the next one keeps the library's own rounding out of the measure.
  EXPECT_LE(worstUlp(x, got, stdExp), 1.0);
  EXPECT_LT(worstExactError(x, got, exactExp), 1.0);
}

TEST(SimdExp, SpecialValuesAreThoseOfTheStandardLibrary) {
  // Neighbouring cases straddle the limits: 709.78 stays finite and 709.79 overflows, -708 gives a
  // normal result and -708.5 a subnormal one, -745.13 gives the smallest subnormal and -745.14
  // zero.
  const double cases[] = {0.0,     -0.0,    1e-300,  -1e-300,   1.0,          -1.0,        709.0,        709.78,
                          709.79,  710.0,   1000.0,  1e300,     -708.0,       -708.5,      -720.0,       -740.0,
                          -745.0,  -745.13, -745.14, -746.0,    -1000.0,      -1e300,      HUGE_VAL,     -HUGE_VAL,
                          NAN,     -NAN,    DBL_MAX, -DBL_MAX,  DBL_MIN,      7.09782712893383973e2,
                          -7.45133219101941108e2,   -7.0839641853226408e2};
  std::vector<double> x(std::begin(cases), std::end(cases));
  while (x.size() % W) x.push_back(0.0);
  const std::vector<double> got = packwise(x, [](V v) { return exp(v); });
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double expected = std::exp(x[i]);
    if (std::isnan(expected)) {
      // NaN never compares equal, not even to itself, so it needs its own check.
      EXPECT_TRUE(std::isnan(got[i])) << x[i];
    } else if (std::isinf(expected) || expected == 0 || expected == 1) {
      EXPECT_EQ(got[i], expected) << x[i];  // overflow, underflow and exp(0) are exact
    } else {
      EXPECT_LE(ulpDistance(got[i], expected), 1.0) << x[i];  // includes subnormal results
    }
  }
}

TEST(SimdLog, WithinOneUlpOverTheWholeRange) {
  std::mt19937_64 rng(11);
  std::vector<double> x;
  // Random bit patterns of positive finite doubles: every binade alike, subnormals included.
  std::uniform_int_distribution<std::uint64_t> patterns(1, 0x7fefffffffffffffULL);
  for (int i = 0; i < 400000; ++i) {
    // Pattern 1 is the smallest subnormal and the upper limit is DBL_MAX, so zero, infinity and
    // NaN are never drawn.
    const std::uint64_t b = patterns(rng);
    double v;
    std::memcpy(&v, &b, sizeof(v));
    x.push_back(v);
  }
  // Near 1, where the result is small and relative errors show.
  std::uniform_real_distribution<double> nearOne(0.5, 2.0), closeToOne(1 - 1e-6, 1 + 1e-6);
  for (int i = 0; i < 100000; ++i) x.push_back(nearOne(rng));
  for (int i = 0; i < 20000; ++i) x.push_back(closeToOne(rng));
  while (x.size() % W) x.push_back(1.0);
  const std::vector<double> got = packwise(x, [](V v) { return log(v); });
  EXPECT_LE(worstUlp(x, got, stdLog), 1.0);
  EXPECT_LT(worstExactError(x, got, exactLog), 1.0);
}

TEST(SimdLog, SpecialValuesAreThoseOfTheStandardLibrary) {
  // Zeros of either sign give -inf and negative numbers NaN. 4.9e-324 and 1e-310 are subnormal,
  // and the last two entries are the doubles next to 1.
  const double cases[] = {1.0,     0.0,      -0.0,          -1.0,     -1e-300,  -HUGE_VAL, HUGE_VAL,
                          NAN,     -NAN,     DBL_MIN,       DBL_MAX,  4.9e-324, 1e-310,    2.0,
                          0.5,     M_SQRT2,  M_SQRT1_2,     std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0)};
  std::vector<double> x(std::begin(cases), std::end(cases));
  while (x.size() % W) x.push_back(1.0);
  const std::vector<double> got = packwise(x, [](V v) { return log(v); });
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double expected = std::log(x[i]);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got[i])) << x[i];
    } else if (std::isinf(expected) || expected == 0) {
      EXPECT_EQ(got[i], expected) << x[i];
    } else {
      EXPECT_LE(ulpDistance(got[i], expected), 1.0) << x[i];
    }
  }
}

TEST(SimdFloat, ExpAndLogFollowTheStandardLibraryLaneByLane) {
  using F = Pack<float>;
  float x[F::width];
  // i = 3 gives the first positive input, about 0.11. The log of the negative lanes is NaN, which
  // EXPECT_EQ would reject, so those lanes are left out below.
  for (int i = 0; i < F::width; ++i) x[i] = 0.37f * static_cast<float>(i) - 1.0f;
  const F e = exp(F::load(x)), l = log(F::load(x));
  for (int i = 0; i < F::width; ++i) {
    EXPECT_EQ(e[i], std::exp(x[i]));
    if (x[i] > 0) {
      EXPECT_EQ(l[i], std::log(x[i]));
    }
  }
}

TEST(SimdPack, PartialLoadsSelectsAndSums) {
  double source[W], target[W];
  for (int i = 0; i < W; ++i) source[i] = i + 1.0;
  for (int count = 0; count <= W; ++count) {
    const V p = V::loadPartial(source, count, -5.0);
    for (int i = 0; i < W; ++i) EXPECT_EQ(p[i], i < count ? source[i] : -5.0);
    // Refilled for each count, so a lane that storePartial must leave alone is recognised by its
    // 99.
    for (int i = 0; i < W; ++i) target[i] = 99.0;
    p.storePartial(target, count);
    for (int i = 0; i < W; ++i) EXPECT_EQ(target[i], i < count ? source[i] : 99.0);
    // Masking the lanes past `count`: a NaN there never reaches the sum.
    const V padded = V::loadPartial(source, count, NAN);
    // Without the select, one padded lane would turn the sum into NaN. For count = 3 the lanes are
    // 1, 2, 3 and zeros, giving 3 * 4 / 2 = 6, which is exact in any order of addition.
    const double sum = horizontalSum(select(device::simd::Mask<double>::firstLanes(count), padded, V(0.0)));
    EXPECT_EQ(sum, count * (count + 1) / 2.0);
  }
  const V a = V::load(source);
  const V b = V(2.5);
  const V low = min(a, b), high = max(a, b);
  for (int i = 0; i < W; ++i) {
    EXPECT_EQ(low[i], std::min(source[i], 2.5));
    EXPECT_EQ(high[i], std::max(source[i], 2.5));
  }
  EXPECT_EQ(abs(V(-3.0))[0], 3.0);
  EXPECT_EQ(sqrt(V(6.25))[W - 1], 2.5);
  EXPECT_EQ(fma(V(3.0), V(4.0), V(1.0))[0], 13.0);
  EXPECT_TRUE(all(isFinite(a)));
  EXPECT_FALSE(any(isFinite(V(NAN)) | isFinite(V(HUGE_VAL))));
}

// A partial load or store at the very end of readable memory touches nothing past its lanes.
template <typename T>
void partialAccessAtTheEndOfAPage() {
  using P = Pack<T>;
  // Maps two pages and forbids access to the second, so a read or write that runs past the first
  // one faults.
  const long page = sysconf(_SC_PAGESIZE);
  void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(mapping) + page, page, PROT_NONE), 0);
  T* end = reinterpret_cast<T*>(static_cast<char*>(mapping) + page);
  for (int count = 0; count <= P::width; ++count) {
    // Puts the last used lane right before the forbidden page. For count = 0 the pointer is the
    // start of that page, so neither the load nor the store may touch memory at all.
    T* first = end - count;
    for (int i = 0; i < count; ++i) first[i] = T(i + 1);
    const P p = P::loadPartial(first, count, T(-1));
    for (int i = 0; i < P::width; ++i) EXPECT_EQ(p[i], i < count ? T(i + 1) : T(-1)) << count;
    P(T(7)).storePartial(first, count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(first[i], T(7));
  }
  munmap(mapping, 2 * page);
}

TEST(SimdPack, PartialAccessStopsAtItsLastLane) {
  partialAccessAtTheEndOfAPage<double>();
  partialAccessAtTheEndOfAPage<float>();
}

template <typename T>
void anyAndAllOfFirstLanes() {
  using M = device::simd::Mask<T>;
  for (int count = 0; count <= M::width; ++count) {
    const M m = M::firstLanes(count);
    for (int i = 0; i < M::width; ++i) EXPECT_EQ(m[i], i < count);
    EXPECT_EQ(any(m), count > 0) << count;
    EXPECT_EQ(all(m), count == M::width) << count;
    // The complement has width - count lanes set, so it must have one unless count covers the
    // whole pack; stray bits beyond the last lane would show here.
    EXPECT_EQ(any(!m), count < M::width) << count;
  }
}

TEST(SimdPack, AnyAndAllSeeEveryLane) {
  anyAndAllOfFirstLanes<double>();
  anyAndAllOfFirstLanes<float>();
}

TEST(SimdPack, BlockedTableHoldsEveryRowOnceWhateverTheRowCount) {
  const int columns = 3;
  for (int rows : {0, 1, W - 1, W, W + 1, 3 * W, 3 * W + W - 1, 66}) {
    // NaN marks entries that toPackBlocks failed to write. blocked has exactly rows * columns
    // elements, so a partial last block has to fit without padding.
    std::vector<double> table(rows * columns), blocked(rows * columns, NAN);
    // Each value names its place: row 6, column 1 holds 601.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) table[r * columns + c] = 100.0 * r + c;
    device::simd::toPackBlocks(blocked.data(), table.data(), rows, columns);
    const device::simd::PackBlocks<double> view{blocked.data(), rows, columns};
    int seen = 0;
    for (int b = 0; b < view.blocks(); ++b) {
      V scratch[columns];
      const V* column = view.load(b, scratch);
      // Lane l of block b is row b * W + l; with W = 4, lane 2 of block 1 is row 6. Lanes past the
      // block's row count must read as 0.0.
      for (int l = 0; l < W; ++l)
        for (int c = 0; c < columns; ++c)
          EXPECT_EQ(column[c][l], l < view.count(b) ? table[(b * W + l) * columns + c] : 0.0) << rows;
      seen += view.count(b);
    }
    EXPECT_EQ(seen, rows);
  }
}

}  // namespace
