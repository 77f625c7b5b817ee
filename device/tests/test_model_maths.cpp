// The <cmath> functions of the SIMD packs, as a model written once for T and for packs calls them
// (using std::f; f(x)), against the standard library lane by lane; select in place of a branch.
#include "device/model_maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using device::simd::Pack;

bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }
bool sameValue(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

template <typename T>
std::vector<T> arguments() {
  const T inf = std::numeric_limits<T>::infinity();
  return {T(0),    T(-0.0), T(0.5),  T(-0.5), T(1),   T(-1),    T(1.5),  T(2.5),   T(-2.5), T(0.3),
          T(0.99), T(3.7),  T(-3.7), T(10),   T(-12), T(1e-8),  T(1e-30), T(700),  T(-700), T(45.25),
          inf,     -inf,    T(NAN),  T(2.0) - std::numeric_limits<T>::epsilon()};
}

// Every lane of f(pack) is the standard library's value at that lane's argument, bit for bit.
template <typename T, typename PackF, typename ScalarF>
void expectLaneByLane(const std::string& name, PackF packF, ScalarF scalarF) {
  using P = Pack<T>;
  std::vector<T> x = arguments<T>();
  while (x.size() % P::width) x.push_back(T(0.25));
  for (std::size_t i = 0; i < x.size(); i += P::width) {
    const P got = packF(P::load(&x[i]));
    for (int l = 0; l < P::width; ++l)
      EXPECT_TRUE(sameValue(got[l], scalarF(x[i + l]))) << name << "(" << x[i + l] << "): " << got[l];
  }
}

template <typename T>
void unaryFunctions() {
  using P = Pack<T>;
#define CHECK_UNARY(f) \
  expectLaneByLane<T>(#f, [](P x) { using std::f; return f(x); }, [](T x) -> T { return std::f(x); })
  CHECK_UNARY(sin);
  CHECK_UNARY(cos);
  CHECK_UNARY(tan);
  CHECK_UNARY(asin);
  CHECK_UNARY(acos);
  CHECK_UNARY(atan);
  CHECK_UNARY(sinh);
  CHECK_UNARY(cosh);
  CHECK_UNARY(tanh);
  CHECK_UNARY(asinh);
  CHECK_UNARY(acosh);
  CHECK_UNARY(atanh);
  CHECK_UNARY(exp2);
  CHECK_UNARY(expm1);
  CHECK_UNARY(log2);
  CHECK_UNARY(log10);
  CHECK_UNARY(log1p);
  CHECK_UNARY(cbrt);
  CHECK_UNARY(erf);
  CHECK_UNARY(erfc);
  CHECK_UNARY(tgamma);
  CHECK_UNARY(lgamma);
  CHECK_UNARY(floor);
  CHECK_UNARY(ceil);
  CHECK_UNARY(trunc);
  CHECK_UNARY(round);
#undef CHECK_UNARY
}

template <typename T>
void binaryFunctions() {
  using P = Pack<T>;
  const T y = T(1.75);
#define CHECK_BINARY(f)                                                                                         \
  expectLaneByLane<T>(#f "(x, y)", [y](P x) { using std::f; return f(x, P(y)); },                             \
                      [y](T x) -> T { return std::f(x, y); });                                                 \
  expectLaneByLane<T>(#f "(x, number)", [y](P x) { using std::f; return f(x, y); },                           \
                      [y](T x) -> T { return std::f(x, y); });                                                 \
  expectLaneByLane<T>(#f "(number, x)", [y](P x) { using std::f; return f(y, x); },                           \
                      [y](T x) -> T { return std::f(y, x); })
  CHECK_BINARY(pow);
  CHECK_BINARY(atan2);
  CHECK_BINARY(hypot);
  CHECK_BINARY(fmod);
  CHECK_BINARY(copysign);
#undef CHECK_BINARY
  // Bessel functions of order nu at min(|x|, 30) (NaN stays NaN; the standard library throws for
  // an infinite x), order as a number or a pack.
#define CHECK_BESSEL(f)                                                                                         \
  expectLaneByLane<T>(#f, [](P x) { using std::f; return f(T(0), min(abs(x), P(T(30)))); },                   \
                      [](T x) -> T { return std::f(T(0), std::min(std::fabs(x), T(30))); });                  \
  expectLaneByLane<T>(#f " of order 1.5", [](P x) { using std::f; return f(P(T(1.5)), min(abs(x), P(T(30)))); }, \
                      [](T x) -> T { return std::f(T(1.5), std::min(std::fabs(x), T(30))); })
  CHECK_BESSEL(cyl_bessel_i);
  CHECK_BESSEL(cyl_bessel_j);
#undef CHECK_BESSEL
}

TEST(SimdModelMaths, UnaryFunctionsAreTheStandardLibrarysInEveryLane) {
  unaryFunctions<double>();
  unaryFunctions<float>();
}

TEST(SimdModelMaths, BinaryAndBesselFunctionsAreTheStandardLibrarysInEveryLane) {
  binaryFunctions<double>();
  binaryFunctions<float>();
}

// A model function written once, with select in place of a branch at small arguments.
template <typename T>
T sincOrOne(T x) {
  using device::select;
  using std::fabs;
  using std::sin;
  return select(fabs(x) < T(1e-6), T(1) - x * x / T(6), sin(x) / x);
}

TEST(SimdModelMaths, SelectReplacesABranchForNumbersAndPacks) {
  using P = Pack<double>;
  double x[P::width];
  for (int i = 0; i < P::width; ++i) x[i] = i % 2 ? 1e-9 * i : 0.7 * i + 0.1;
  const P got = sincOrOne(P::load(x));
  for (int i = 0; i < P::width; ++i) {
    EXPECT_EQ(got[i], sincOrOne(x[i])) << x[i];
    EXPECT_EQ(sincOrOne(x[i]), std::fabs(x[i]) < 1e-6 ? 1 - x[i] * x[i] / 6 : std::sin(x[i]) / x[i]);
  }
  EXPECT_EQ(sincOrOne(0.0f), 1.0f);
}

}  // namespace
