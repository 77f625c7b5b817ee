/*
 * Checks the random generator against independent calculations: its integers against the
 * recurrence written out, its jumps against plain stepping, its uniforms and normals against their
 * expected moments, and a kernel's streams against the host. A curandState is a plain value, so
 * copying it forks the stream, and several tests replay the same draws from a copy by another
 * route. Drawing changes the state, so the order of draws matters.
 */
#include "device/random.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "device/launch.h"

namespace {

// The states come by value, so comparing leaves the caller's streams where they were. Only raw
// integers are compared, not a normal kept in the state.
bool sameStream(curandState a, curandState b, int draws = 64) {
  for (int i = 0; i < draws; ++i)
    if (curand(&a) != curand(&b)) return false;
  return true;
}

TEST(Xorwow, StateHasTheLibrarysSize) { EXPECT_EQ(sizeof(curandState), 48u); }

TEST(Xorwow, FollowsThePublishedRecurrence) {
  curandState s;
  curand_init(99, 0, 0, &s);
  unsigned int x[5];
  // Starting from the words as they stand after seeding keeps the test independent of how a seed
  // becomes a state.
  std::memcpy(x, s.v, sizeof(x));
  unsigned int d = s.d;
  for (int i = 0; i < 1000; ++i) {
    // t needs the oldest word before the shift overwrites it. In the last step x[4] still holds
    // the previous newest word, which x[3] has just copied.
    const unsigned int t = x[0] ^ (x[0] >> 2);
    x[0] = x[1];
    x[1] = x[2];
    x[2] = x[3];
    x[3] = x[4];
    x[4] = (x[4] ^ (x[4] << 4)) ^ (t ^ (t << 1));
    d += 362437u;
    ASSERT_EQ(curand(&s), x[4] + d) << i;
  }
}

// Skipping n draws lands where n single draws do, for offsets that use many table entries.
TEST(Xorwow, SkipaheadMatchesDrawing) {
  // 1 and 2 set a single bit of the offset, 31 its five lowest, and 65537 bits 0 and 16.
  for (unsigned long long n : {1ull, 2ull, 31ull, 1000ull, 12345ull, 65537ull}) {
    SCOPED_TRACE(n);
    curandState stepped, skipped, initialised;
    curand_init(42, 3, 0, &stepped);
    skipped = stepped;
    for (unsigned long long i = 0; i < n; ++i) curand(&stepped);
    skipahead(n, &skipped);
    curand_init(42, 3, n, &initialised);
    EXPECT_TRUE(sameStream(stepped, skipped));
    EXPECT_TRUE(sameStream(stepped, initialised));
  }
}

// A subsequence is 2^67 draws: sixteen skips of 2^63.
TEST(Xorwow, SubsequencesAre2To67DrawsApart) {
  curandState next, skipped;
  curand_init(5, 0, 0, &skipped);
  for (int i = 0; i < 16; ++i) skipahead(1ull << 63, &skipped);
  curand_init(5, 1, 0, &next);
  EXPECT_TRUE(sameStream(next, skipped));
  // Subsequence 2 + 2^40 is subsequence 2 skipped by 2^40 more.
  curand_init(5, 2, 0, &skipped);
  skipahead_sequence(1ull << 40, &skipped);
  curand_init(5, 2 + (1ull << 40), 0, &next);
  EXPECT_TRUE(sameStream(next, skipped));
}

TEST(Xorwow, SameSeedAndSubsequenceRepeatTheStream) {
  curandState a, b, c, d;
  curand_init(1234, 77, 0, &a);
  curand_init(1234, 77, 0, &b);
  curand_init(1234, 78, 0, &c);
  curand_init(1235, 77, 0, &d);
  EXPECT_TRUE(sameStream(a, b, 10000));
  // Four draws are enough: unrelated streams agree on four 32-bit words with a chance of about
  // 2^-128.
  EXPECT_FALSE(sameStream(a, c, 4));
  EXPECT_FALSE(sameStream(a, d, 4));
}

TEST(Xorwow, SeedZeroIsAUsableStream) {
  curandState s;
  curand_init(0, 0, 0, &s);
  // Each of the 32 bits must be seen both set and clear. If the xorshift words were all zero they
  // would stay zero, and only the counter d would move.
  unsigned int orBits = 0, andBits = ~0u;
  for (int i = 0; i < 256; ++i) {
    const unsigned int x = curand(&s);
    orBits |= x;
    andBits &= x;
  }
  EXPECT_EQ(orBits, ~0u);
  EXPECT_EQ(andBits, 0u);
}

struct Moments {
  double mean = 0, variance = 0, min = 1e300, max = -1e300;
};

template <typename Draw>
Moments moments(int n, Draw draw) {
  Moments m;
  double sum = 0, sumsq = 0;
  for (int i = 0; i < n; ++i) {
    const double x = draw();
    sum += x;
    sumsq += x * x;
    m.min = std::min(m.min, x);
    m.max = std::max(m.max, x);
  }
  m.mean = sum / n;
  // Mean of the squares minus the squared mean, dividing by n; the bias of 1/n is negligible at a
  // million draws.
  m.variance = sumsq / n - m.mean * m.mean;
  return m;
}

constexpr int kDraws = 1000000;

// Tolerances are about five standard errors of the estimates over 10^6 draws.
TEST(Xorwow, UniformsLieInTheHalfOpenUnitIntervalWithUniformMoments) {
  curandState s;
  curand_init(2024, 0, 0, &s);
  const Moments f = moments(kDraws, [&] { return double(curand_uniform(&s)); });
  // Zero must be excluded because making a normal takes the logarithm of a uniform; 1 may occur.
  EXPECT_GT(f.min, 0.0);
  EXPECT_LE(f.max, 1.0);
  EXPECT_NEAR(f.mean, 0.5, 5 * std::sqrt(1.0 / 12 / kDraws));
  // 1/180 is the variance of (x - 1/2)^2, from 1/80 - 1/144, so the tolerance comes to about
  // 0.00037.
  EXPECT_NEAR(f.variance, 1.0 / 12, 5 * std::sqrt(1.0 / 180 / kDraws));
  const Moments d = moments(kDraws, [&] { return curand_uniform_double(&s); });
  EXPECT_GT(d.min, 0.0);
  EXPECT_LE(d.max, 1.0);
  EXPECT_NEAR(d.mean, 0.5, 5 * std::sqrt(1.0 / 12 / kDraws));
  EXPECT_NEAR(d.variance, 1.0 / 12, 5 * std::sqrt(1.0 / 180 / kDraws));
}

TEST(Xorwow, NormalsHaveMeanZeroAndVarianceOne) {
  curandState s;
  curand_init(7, 11, 0, &s);
  for (bool single : {true, false}) {
    SCOPED_TRACE(single ? "float" : "double");
    double fourth = 0;
    const Moments m = moments(kDraws, [&] {
      const double z = single ? double(curand_normal(&s)) : curand_normal_double(&s);
      fourth += z * z * z * z;
      return z;
    });
    EXPECT_NEAR(m.mean, 0.0, 5 * std::sqrt(1.0 / kDraws));
    EXPECT_NEAR(m.variance, 1.0, 5 * std::sqrt(2.0 / kDraws));
    // The eighth moment of a standard normal is 105, so z^4 has variance 105 - 3 * 3 = 96 and the
    // tolerance is about 0.049.
    EXPECT_NEAR(fourth / kDraws, 3.0, 5 * std::sqrt(96.0 / kDraws));  // Gaussian tails, not just two moments
    EXPECT_TRUE(std::isfinite(m.min) && std::isfinite(m.max));
  }
}

// Neighbouring subsequences (the states of neighbouring voxel slots) are uncorrelated.
TEST(Xorwow, NeighbouringSubsequencesAreUncorrelated) {
  const int n = 200000;
  for (unsigned long long sub : {0ull, 1ull, 1000ull}) {
    SCOPED_TRACE(sub);
    curandState a, b;
    curand_init(31337, sub, 0, &a);
    curand_init(31337, sub + 1, 0, &b);
    double sab = 0, sa = 0, sb = 0, saa = 0, sbb = 0;
    for (int i = 0; i < n; ++i) {
      const double x = curand_normal_double(&a), y = curand_normal_double(&b);
      sab += x * y;
      sa += x;
      sb += y;
      saa += x * x;
      sbb += y * y;
    }
    const double cov = sab / n - (sa / n) * (sb / n);
    // For n = 200000 the standard error of r is about 0.0022, so the bound below is about 0.011.
    const double r = cov / std::sqrt((saa / n - sa * sa / n / n) * (sbb / n - sb * sb / n / n));
    EXPECT_LT(std::fabs(r), 5.0 / std::sqrt(double(n)));
  }
}

TEST(Xorwow, TheKeptNormalIsReturnedNext) {
  curandState s, t;
  curand_init(3, 0, 0, &s);
  t = s;
  const double z0 = curand_normal_double(&s);
  const double z1 = curand_normal_double(&s);
  // Both come from the first four draws: one Box-Muller pair.
  const double u1 = curand_uniform_double(&t), u2 = curand_uniform_double(&t);
  EXPECT_DOUBLE_EQ(z0, std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2));
  EXPECT_DOUBLE_EQ(z1, std::sqrt(-2 * std::log(u1)) * std::sin(6.283185307179586 * u2));
  // Both streams standing at the same position shows that the second normal took no draws of its
  // own.
  EXPECT_TRUE(sameStream(s, t));
}

__global__ void setup_and_draw_kernel(curandState* states, unsigned long long seed, int draws, double* out) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  curand_init(seed, i, 0, &states[i]);
  curandState local = states[i];
  double sum = 0;
  // The weight k + 1 makes the sum depend on the order: draws a, b give a + 2b, but swapped they
  // give b + 2a.
  for (int k = 0; k < draws; ++k) sum += curand_normal_double(&local) * (k + 1);
  states[i] = local;
  out[i] = sum;
}

// One state per slot, seeded from (seed, slot): a thread-count independent stream per slot.
TEST(Xorwow, KernelStreamsDoNotDependOnTheThreadCount) {
  const int slots = 4 * 256;
  auto run = [&](int threads) {
    omp_set_num_threads(threads);
    std::vector<curandState> states(slots);
    std::vector<double> out(slots);
    // One warp per block on the CPU runs one lane, so use blocks of one thread here.
    DEVICE_LAUNCH(setup_and_draw_kernel, dim3(slots), dim3(1), 0)(states.data(), 2718ull, 50, out.data());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    omp_set_num_threads(omp_get_num_procs());
    return out;
  };
  const std::vector<double> one = run(1);
  EXPECT_EQ(run(2), one);
  EXPECT_EQ(run(omp_get_num_procs()), one);
  // Recomputes slot 513 on the host. With one thread per block the slot is the block index, so the
  // same seed and subsequence, summed in the same order, must give the very same double.
  curandState s;
  curand_init(2718ull, 513, 0, &s);
  double sum = 0;
  for (int k = 0; k < 50; ++k) sum += curand_normal_double(&s) * (k + 1);
  EXPECT_EQ(one[513], sum);
}

}  // namespace
