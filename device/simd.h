// SIMD packs for the CPU backend: a small value type holding kPackWidth<T> lanes, with arithmetic,
// comparisons, selects, a vectorised exp and log and the other <cmath> functions models use (lane by
// lane, see below), so that templated device functions written for a scalar T run unchanged on a
// block of measurements.
//
//   using V = device::simd::Pack<double>;
//   V x = V::loadPartial(values, count);          // lanes past `count` are 0
//   V y = V(2) * exp(-x) + log(x + V(1));          // exp, log found by argument-dependent lookup
//   double total = horizontalSum(select(x > V(0), y, V(0)));
//
// Width: 4 doubles (8 floats) where the compiler targets AVX, 2 doubles (4 floats) otherwise.
//
// Accuracy of exp and log for double (exp reduces its argument by ln 2 in two parts, log to a
// mantissa in [sqrt(1/2), sqrt(2)); polynomials by Estrin's scheme with fused multiply-adds where the
// target has them, exponents assembled from bits, special cases by selects; exp takes a shorter path,
// with the same results, when every lane's result is a normal number). Over the whole double range the error is below 1 ulp of the exact value
// (measured worst case 0.83 ulp for exp and 0.79 ulp for log against long double, with and without
// fused multiply-adds; device/tests/test_simd.cpp checks it), and the special values are those of
// std::exp and std::log:
//   exp: +inf for x > 709.78 (overflow), 0 below -745.13, subnormal results rounded once, NaN -> NaN,
//        exp(-inf) = 0, exp(+inf) = +inf;
//   log: subnormal arguments exact in the exponent, log(+-0) = -inf, log(x < 0) = NaN, NaN -> NaN,
//        log(+inf) = +inf.
// Float packs evaluate exp and log lane by lane with the standard library.
//
// CPU backend only: device code compiled by nvcc keeps its lane-strided scalar loops.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// Marks a loop over packs whose callees (the model's functions, exp, log) must all be inlined into it:
// called as functions, each would pass its packs through memory.
#if defined(__GNUC__)
#define DEVICE_SIMD_FLATTEN __attribute__((flatten))
#else
#define DEVICE_SIMD_FLATTEN
#endif

namespace device {
namespace simd {

#if defined(__AVX__)
constexpr int kVectorBytes = 32;
#else
constexpr int kVectorBytes = 16;
#endif

// Lanes of a pack of T on this target.
template <typename T>
constexpr int kPackWidth = kVectorBytes / static_cast<int>(sizeof(T));

namespace detail {

// Vector types of the target's width: the lanes of a pack, of its mask, and unsigned integers. A
// pack's lanes need only the alignment of one lane, and may alias arrays of T, so that a pack can be
// read in place from any array of T (unaligned vector moves cost nothing extra on aligned data).
template <typename T>
struct Vectors;
template <>
struct Vectors<double> {
  using Integer = std::int64_t;
  typedef double Value __attribute__((vector_size(kVectorBytes), aligned(alignof(double)), may_alias));
  typedef std::int64_t Signed __attribute__((vector_size(kVectorBytes)));
  typedef std::uint64_t Unsigned __attribute__((vector_size(kVectorBytes)));
};
template <>
struct Vectors<float> {
  using Integer = std::int32_t;
  typedef float Value __attribute__((vector_size(kVectorBytes), aligned(alignof(float)), may_alias));
  typedef std::int32_t Signed __attribute__((vector_size(kVectorBytes)));
  typedef std::uint32_t Unsigned __attribute__((vector_size(kVectorBytes)));
};

}  // namespace detail

// Result of a lane-wise comparison: every bit of a lane set (true) or clear (false).
template <typename T>
struct Mask {
  using Integer = typename detail::Vectors<T>::Integer;
  using Vector = typename detail::Vectors<T>::Signed;
  static constexpr int width = kPackWidth<T>;
  Vector v;

  friend Mask operator&(Mask a, Mask b) { return Mask{a.v & b.v}; }
  friend Mask operator|(Mask a, Mask b) { return Mask{a.v | b.v}; }
  friend Mask operator!(Mask a) { return Mask{~a.v}; }
  bool operator[](int lane) const { return v[lane] != 0; }

  // Lanes below `count` true, the others false: one comparison with the lanes' indices.
  static Mask firstLanes(int count) {
    alignas(kVectorBytes) static constexpr Integer kLaneIndex[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    static_assert(width <= 16, "lane indices for up to 16 lanes");
    const Vector index = *reinterpret_cast<const Vector*>(kLaneIndex);
    return Mask{index < (Vector{} + Integer(count))};
  }
};

namespace detail {

// One bit per lane, from the lanes' sign bits (every bit of a lane is set or clear).
template <typename T>
inline int laneBits(Mask<T> m) {
#if defined(__AVX__)
  if constexpr (std::is_same<T, double>::value)
    return _mm256_movemask_pd((__m256d)m.v);
  else
    return _mm256_movemask_ps((__m256)m.v);
#elif defined(__SSE2__)
  if constexpr (std::is_same<T, double>::value)
    return _mm_movemask_pd((__m128d)m.v);
  else
    return _mm_movemask_ps((__m128)m.v);
#else
  int bits = 0;
  for (int i = 0; i < Mask<T>::width; ++i) bits |= (m.v[i] != 0) << i;
  return bits;
#endif
}

}  // namespace detail

template <typename T>
inline bool any(Mask<T> m) {
  return detail::laneBits(m) != 0;
}

template <typename T>
inline bool all(Mask<T> m) {
  return detail::laneBits(m) == (1 << Mask<T>::width) - 1;
}

template <typename T>
struct __attribute__((may_alias)) Pack {
  static_assert(std::is_same<T, double>::value || std::is_same<T, float>::value, "packs hold float or double");
  using Vector = typename detail::Vectors<T>::Value;
  using value_type = T;
  static constexpr int width = kPackWidth<T>;
  Vector v;

  Pack() = default;
  // Every lane `value` (also from an integer literal, as in T(2) in templated code).
  template <typename S, typename = std::enable_if_t<std::is_arithmetic<S>::value>>
  Pack(S value) : v(static_cast<T>(value) - Vector{}) {}  // x - 0 is x, also for -0
  explicit Pack(Vector vector) : v(vector) {}

  // Loads and stores at any address aligned for T: one vector move each.
  static Pack load(const T* source) { return Pack(*reinterpret_cast<const Vector*>(source)); }
  // The first `count` lanes from `source` (0 <= count <= width), the others `fill`. With AVX one
  // masked move, which reads nothing of the masked lanes.
  static Pack loadPartial(const T* source, int count, T fill = T(0)) {
#if defined(__AVX__)
    const Mask<T> m = Mask<T>::firstLanes(count);
    Pack p;
    if constexpr (std::is_same<T, double>::value)
      p.v = (Vector)_mm256_maskload_pd(source, (__m256i)m.v);
    else
      p.v = (Vector)_mm256_maskload_ps(source, (__m256i)m.v);
    return fill != T(0) ? select(m, p, Pack(fill)) : p;  // masked lanes read as 0
#else
    Pack p(fill);
    for (int i = 0; i < count; ++i) p.v[i] = source[i];
    return p;
#endif
  }
  void store(T* target) const { *reinterpret_cast<Vector*>(target) = v; }
  void storePartial(T* target, int count) const {
#if defined(__AVX__)
    const Mask<T> m = Mask<T>::firstLanes(count);
    if constexpr (std::is_same<T, double>::value)
      _mm256_maskstore_pd(target, (__m256i)m.v, (__m256d)v);
    else
      _mm256_maskstore_ps(target, (__m256i)m.v, (__m256)v);
#else
    for (int i = 0; i < count; ++i) target[i] = v[i];
#endif
  }

  T operator[](int lane) const { return v[lane]; }
  void set(int lane, T value) { v[lane] = value; }

  friend Pack operator+(Pack a, Pack b) { return Pack(a.v + b.v); }
  friend Pack operator-(Pack a, Pack b) { return Pack(a.v - b.v); }
  friend Pack operator*(Pack a, Pack b) { return Pack(a.v * b.v); }
  friend Pack operator/(Pack a, Pack b) { return Pack(a.v / b.v); }
  friend Pack operator-(Pack a) { return Pack(-a.v); }
  friend Pack operator+(Pack a) { return a; }
  Pack& operator+=(Pack b) { return *this = *this + b; }
  Pack& operator-=(Pack b) { return *this = *this - b; }
  Pack& operator*=(Pack b) { return *this = *this * b; }
  Pack& operator/=(Pack b) { return *this = *this / b; }

  friend Mask<T> operator<(Pack a, Pack b) { return Mask<T>{a.v < b.v}; }
  friend Mask<T> operator<=(Pack a, Pack b) { return Mask<T>{a.v <= b.v}; }
  friend Mask<T> operator>(Pack a, Pack b) { return Mask<T>{a.v > b.v}; }
  friend Mask<T> operator>=(Pack a, Pack b) { return Mask<T>{a.v >= b.v}; }
  friend Mask<T> operator==(Pack a, Pack b) { return Mask<T>{a.v == b.v}; }
  friend Mask<T> operator!=(Pack a, Pack b) { return Mask<T>{a.v != b.v}; }
};

namespace detail {

template <typename T>
using IntegerVector = typename Mask<T>::Vector;

template <typename T>
using UnsignedVector = typename Vectors<T>::Unsigned;

// The lanes' bit patterns (vector casts between types of one size keep the bits).
template <typename T>
inline IntegerVector<T> bits(Pack<T> p) {
  return (IntegerVector<T>)p.v;
}

template <typename T>
inline Pack<T> fromBits(IntegerVector<T> i) {
  return Pack<T>((typename Pack<T>::Vector)i);
}

// Each lane shifted left by `count` bits, as unsigned integers.
template <typename T>
inline IntegerVector<T> shiftLeft(IntegerVector<T> i, int count) {
  return (IntegerVector<T>)((UnsignedVector<T>)i << count);
}

}  // namespace detail

// Lane-wise `ifTrue` where the mask is set, else `ifFalse`.
template <typename T>
inline Pack<T> select(Mask<T> m, Pack<T> ifTrue, Pack<T> ifFalse) {
  return detail::fromBits<T>((detail::bits(ifTrue) & m.v) | (detail::bits(ifFalse) & ~m.v));
}

// a * b + c, rounded once where the target has fused multiply-adds.
template <typename T>
inline Pack<T> fma(Pack<T> a, Pack<T> b, Pack<T> c) {
#if defined(__FMA__) && defined(__AVX__)
  if constexpr (std::is_same<T, double>::value)
    return Pack<T>(_mm256_fmadd_pd(a.v, b.v, c.v));
  else
    return Pack<T>(_mm256_fmadd_ps(a.v, b.v, c.v));
#elif defined(__FMA__)
  if constexpr (std::is_same<T, double>::value)
    return Pack<T>(_mm_fmadd_pd(a.v, b.v, c.v));
  else
    return Pack<T>(_mm_fmadd_ps(a.v, b.v, c.v));
#else
  return a * b + c;
#endif
}

template <typename T>
inline Pack<T> abs(Pack<T> x) {
  return detail::fromBits<T>(detail::bits(x) & ~detail::bits(Pack<T>(T(-0.0))));
}
template <typename T>
inline Pack<T> fabs(Pack<T> x) {
  return abs(x);
}

template <typename T>
inline Pack<T> min(Pack<T> a, Pack<T> b) {
  return select(b < a, b, a);
}
template <typename T>
inline Pack<T> max(Pack<T> a, Pack<T> b) {
  return select(b > a, b, a);
}

template <typename T>
inline Pack<T> sqrt(Pack<T> x) {
#if defined(__AVX__)
  if constexpr (std::is_same<T, double>::value)
    return Pack<T>(_mm256_sqrt_pd(x.v));
  else
    return Pack<T>(_mm256_sqrt_ps(x.v));
#elif defined(__SSE2__)
  if constexpr (std::is_same<T, double>::value)
    return Pack<T>(_mm_sqrt_pd(x.v));
  else
    return Pack<T>(_mm_sqrt_ps(x.v));
#else
  for (int i = 0; i < Pack<T>::width; ++i) x.v[i] = std::sqrt(x.v[i]);
  return x;
#endif
}

// True lanes: finite values (neither NaN nor infinite).
template <typename T>
inline Mask<T> isFinite(Pack<T> x) {
  return (x - x) == Pack<T>(T(0));
}

// Sum of the lanes, always in lane order (so results do not depend on anything but the values).
template <typename T>
inline T horizontalSum(Pack<T> x) {
  T total = x.v[0];
  for (int i = 1; i < Pack<T>::width; ++i) total += x.v[i];
  return total;
}

namespace detail {

// x limited to [lo, hi], and lo for NaN (one instruction each way where the target has them).
inline Pack<double> clampNumber(Pack<double> x, Pack<double> lo, Pack<double> hi) {
#if defined(__AVX__)
  return Pack<double>(_mm256_min_pd(_mm256_max_pd(x.v, lo.v), hi.v));  // max(NaN, lo) is lo
#elif defined(__SSE2__)
  return Pack<double>(_mm_min_pd(_mm_max_pd(x.v, lo.v), hi.v));
#else
  return select(x == x, min(max(x, lo), hi), lo);
#endif
}

// 2^n for integer-valued n in [-1022, 1023], held as double lanes.
inline Pack<double> powerOfTwo(IntegerVector<double> n) { return fromBits<double>(shiftLeft<double>(n + 1023, 52)); }

// exp(x) = p 2^n with n = round(x / ln 2) and p = exp(x - n ln 2), for x in [-746, 710].
inline Pack<double> expMantissa(Pack<double> x, IntegerVector<double>& n) {
  using V = Pack<double>;
  // n through the rounding of a large constant; its low bits hold n.
  const V shifter(6755399441055744.0);  // 1.5 * 2^52
  const V shifted = fma(x, V(1.4426950408889634), shifter);
  const V nd = shifted - shifter;
  n = bits(shifted) - bits(shifter);
  // r = x - n ln 2, with ln 2 in two parts (the first exact when multiplied by |n| < 2^21).
  V r = fma(-nd, V(6.93147180369123816490e-01), x);
  r = fma(-nd, V(1.90821492927058770002e-10), r);
  // exp(r) = 1 + r + r^2 q(r) for |r| <= ln 2 / 2, Taylor terms to r^13 (truncation < 2^-57); q by
  // Estrin's scheme, whose short dependency chains let neighbouring packs overlap.
  const V r2 = r * r;
  const V r4 = r2 * r2;
  const V r8 = r4 * r4;
  const V q01 = fma(r, V(1.0 / 6.0), V(0.5));
  const V q23 = fma(r, V(1.0 / 120.0), V(1.0 / 24.0));
  const V q45 = fma(r, V(1.0 / 5040.0), V(1.0 / 720.0));
  const V q67 = fma(r, V(1.0 / 362880.0), V(1.0 / 40320.0));
  const V q89 = fma(r, V(1.0 / 39916800.0), V(1.0 / 3628800.0));
  const V q1011 = fma(r, V(1.0 / 6227020800.0), V(1.0 / 479001600.0));
  const V q0to3 = fma(r2, q23, q01);
  const V q4to7 = fma(r2, q67, q45);
  const V q8to11 = fma(r2, q1011, q89);
  const V q = fma(r8, q8to11, fma(r4, q4to7, q0to3));
  // 1 + r as a rounded sum and its exact error, so that only the last addition rounds at full size.
  const V head = V(1.0) + r;
  const V headError = (V(1.0) - head) + r;
  return head + fma(r2, q, headError);
}

}  // namespace detail

inline Pack<double> exp(Pack<double> x) {
  using V = Pack<double>;
  using I = detail::IntegerVector<double>;
  I n;
  // Where every result is a normal number (and no lane NaN), p 2^n is exact in one product.
  if (all(abs(x) < V(708.0))) {
    const V p = detail::expMantissa(x, n);
    return p * detail::powerOfTwo(n);
  }
  // Beyond these every result is +inf or 0; clamping keeps the exponent arithmetic in range (and
  // NaN lanes, whose result is chosen at the end, out of it).
  const V p = detail::expMantissa(detail::clampNumber(x, V(-746.0), V(710.0)), n);
  // 2^n in two factors, so that overflow and subnormal results round once, at the last product.
  const I half = (I)(((detail::UnsignedVector<double>)(n + 2048)) >> 1) - 1024;  // floor(n / 2), n >= -2048
  const V result = (p * detail::powerOfTwo(half)) * detail::powerOfTwo(n - half);
  return select(x != x, x, result);
}

inline Pack<double> log(Pack<double> x) {
  using V = Pack<double>;
  using I = detail::IntegerVector<double>;
  // Subnormal arguments are scaled into the normal range first.
  const Mask<double> subnormal = x < V(2.2250738585072014e-308);
  const V scaled = select(subnormal, x * V(18014398509481984.0), x);  // 2^54
  const V extraExponent = select(subnormal, V(-54.0), V(0.0));
  // x = 2^k m with m in [sqrt(2)/2, sqrt(2)); bit arithmetic in unsigned lanes, so that any pattern
  // (negative, NaN, infinite lanes, replaced at the end) wraps instead of overflowing.
  using U = detail::UnsignedVector<double>;
  const U xBits = (U)detail::bits(scaled);
  const U offset = (U)detail::bits(V(0.70710678118654752440));
  const I k = ((I)(xBits - offset)) >> 52;  // arithmetic shift
  const V m = detail::fromBits<double>((I)(xBits - ((U)k << 52)));
  // k as a double, exactly, through the low bits of 1.5 * 2^52 + k.
  const V kShifter(6755399441055744.0);
  const V kd = detail::fromBits<double>((I)((U)detail::bits(kShifter) + (U)k)) - kShifter + extraExponent;
  // log(1 + f) = f - f^2/2 + s (f^2/2 + R), s = f / (2 + f), R = sum_{j>=1} 2 s^(2j) / (2j + 1).
  const V f = m - V(1.0);
  const V s = f / (V(2.0) + f);
  const V z = s * s;
  // R by Estrin's scheme in z.
  const V z2 = z * z;
  const V z4 = z2 * z2;
  const V z8 = z4 * z4;
  const V R01 = fma(z, V(2.0 / 5.0), V(2.0 / 3.0));
  const V R23 = fma(z, V(2.0 / 9.0), V(2.0 / 7.0));
  const V R45 = fma(z, V(2.0 / 13.0), V(2.0 / 11.0));
  const V R67 = fma(z, V(2.0 / 17.0), V(2.0 / 15.0));
  const V R89 = fma(z, V(2.0 / 21.0), V(2.0 / 19.0));
  const V R = z * fma(z8, R89, fma(z4, fma(z2, R67, R45), fma(z2, R23, R01)));
  const V halfSquare = V(0.5) * f * f;
  const V ln2Hi(6.93147180369123816490e-01);
  const V ln2Lo(1.90821492927058770002e-10);
  const V result = kd * ln2Hi - ((halfSquare - fma(s, halfSquare + R, kd * ln2Lo)) - f);
  // Special values: NaN and negative arguments give NaN, zero -inf, +inf itself.
  const V inf(HUGE_VAL);
  V out = select(x == inf, inf, result);
  out = select(x == V(0.0), -inf, out);
  out = select((x < V(0.0)) | (x != x), V(NAN), out);
  return out;
}

inline Pack<float> exp(Pack<float> x) {
  for (int i = 0; i < Pack<float>::width; ++i) x.v[i] = std::exp(x.v[i]);
  return x;
}

inline Pack<float> log(Pack<float> x) {
  for (int i = 0; i < Pack<float>::width; ++i) x.v[i] = std::log(x.v[i]);
  return x;
}

// The other <cmath> functions that models use. Lane by lane with the standard library (so each lane
// is exactly std::f of its value) but floor, ceil and trunc, which are single exact instructions
// with AVX. Two-argument functions take packs, or a pack and a number:
//   pow(x, 2.5), atan2(y, x), hypot(x, y), fmod(x, y), copysign(x, y)
//   cyl_bessel_i(0, x), cyl_bessel_j(nu, x), cyl_bessel_k(nu, x), cyl_neumann(nu, x)  (C++17)
namespace detail {

template <typename T, typename F>
inline Pack<T> eachLane(Pack<T> x, F f) {
  for (int i = 0; i < Pack<T>::width; ++i) x.v[i] = f(x.v[i]);
  return x;
}
template <typename T, typename F>
inline Pack<T> eachLane(Pack<T> x, Pack<T> y, F f) {
  for (int i = 0; i < Pack<T>::width; ++i) x.v[i] = f(x.v[i], y.v[i]);
  return x;
}

template <typename S>
using IfNumber = std::enable_if_t<std::is_arithmetic<S>::value, int>;

}  // namespace detail

#define DEVICE_SIMD_LANEWISE(name)                                             \
  template <typename T>                                                        \
  inline Pack<T> name(Pack<T> x) {                                             \
    return detail::eachLane(x, [](T a) -> T { return std::name(a); });         \
  }
DEVICE_SIMD_LANEWISE(sin)
DEVICE_SIMD_LANEWISE(cos)
DEVICE_SIMD_LANEWISE(tan)
DEVICE_SIMD_LANEWISE(asin)
DEVICE_SIMD_LANEWISE(acos)
DEVICE_SIMD_LANEWISE(atan)
DEVICE_SIMD_LANEWISE(sinh)
DEVICE_SIMD_LANEWISE(cosh)
DEVICE_SIMD_LANEWISE(tanh)
DEVICE_SIMD_LANEWISE(asinh)
DEVICE_SIMD_LANEWISE(acosh)
DEVICE_SIMD_LANEWISE(atanh)
DEVICE_SIMD_LANEWISE(exp2)
DEVICE_SIMD_LANEWISE(expm1)
DEVICE_SIMD_LANEWISE(log2)
DEVICE_SIMD_LANEWISE(log10)
DEVICE_SIMD_LANEWISE(log1p)
DEVICE_SIMD_LANEWISE(cbrt)
DEVICE_SIMD_LANEWISE(erf)
DEVICE_SIMD_LANEWISE(erfc)
DEVICE_SIMD_LANEWISE(tgamma)
DEVICE_SIMD_LANEWISE(lgamma)
DEVICE_SIMD_LANEWISE(round)
#undef DEVICE_SIMD_LANEWISE

#define DEVICE_SIMD_LANEWISE2(name)                                                       \
  template <typename T>                                                                   \
  inline Pack<T> name(Pack<T> x, Pack<T> y) {                                             \
    return detail::eachLane(x, y, [](T a, T b) -> T { return std::name(a, b); });        \
  }                                                                                       \
  template <typename T, typename S, detail::IfNumber<S> = 0>                              \
  inline Pack<T> name(Pack<T> x, S y) {                                                   \
    return name(x, Pack<T>(y));                                                           \
  }                                                                                       \
  template <typename T, typename S, detail::IfNumber<S> = 0>                              \
  inline Pack<T> name(S x, Pack<T> y) {                                                   \
    return name(Pack<T>(x), y);                                                           \
  }
DEVICE_SIMD_LANEWISE2(pow)
DEVICE_SIMD_LANEWISE2(atan2)
DEVICE_SIMD_LANEWISE2(hypot)
DEVICE_SIMD_LANEWISE2(fmod)
DEVICE_SIMD_LANEWISE2(copysign)
DEVICE_SIMD_LANEWISE2(cyl_bessel_i)
DEVICE_SIMD_LANEWISE2(cyl_bessel_j)
DEVICE_SIMD_LANEWISE2(cyl_bessel_k)
DEVICE_SIMD_LANEWISE2(cyl_neumann)
#undef DEVICE_SIMD_LANEWISE2

namespace detail {

// x rounded by `mode` (1 down, 2 up, 3 towards 0: the _MM_FROUND_TO_ modes), or lane by lane by `f`
// without AVX.
template <int mode, typename T, typename F>
inline Pack<T> roundedTo(Pack<T> x, [[maybe_unused]] F f) {
#if defined(__AVX__)
  if constexpr (std::is_same<T, double>::value)
    return Pack<T>(_mm256_round_pd(x.v, mode | _MM_FROUND_NO_EXC));
  else
    return Pack<T>(_mm256_round_ps(x.v, mode | _MM_FROUND_NO_EXC));
#else
  return eachLane(x, f);
#endif
}

}  // namespace detail

template <typename T>
inline Pack<T> floor(Pack<T> x) {
  return detail::roundedTo<0x01>(x, [](T a) -> T { return std::floor(a); });
}
template <typename T>
inline Pack<T> ceil(Pack<T> x) {
  return detail::roundedTo<0x02>(x, [](T a) -> T { return std::ceil(a); });
}
template <typename T>
inline Pack<T> trunc(Pack<T> x) {
  return detail::roundedTo<0x03>(x, [](T a) -> T { return std::trunc(a); });
}

// A table of n rows of `columns` values (row-major, one row per measurement) rearranged into blocks
// of a pack's width of rows, each column of a block contiguous: the full blocks first, then the
// remaining rows (fewer than a pack) in the same column-wise form. Same size as the table.
//
//   toPackBlocks<double>(blocked, cfp, nmeas, ncfp);
//   const PackBlocks<double> table{blocked, nmeas, ncfp};
//   for (int b = 0; b < table.blocks(); ++b) {
//     Pack<double> scratch[4];
//     const Pack<double>* column = table.load(b, scratch);   // lanes past the last row are 0
//     ... table.count(b) rows are real ...
//   }
template <typename T>
inline void toPackBlocks(T* blocked, const T* table, int rows, int columns) {
  constexpr int W = kPackWidth<T>;
  const int full = rows / W;
  for (int b = 0; b < full; ++b)
    for (int c = 0; c < columns; ++c)
      for (int l = 0; l < W; ++l) blocked[(b * columns + c) * W + l] = table[(b * W + l) * columns + c];
  const int rest = rows - full * W;
  T* tail = blocked + full * W * columns;
  for (int c = 0; c < columns; ++c)
    for (int l = 0; l < rest; ++l) tail[c * rest + l] = table[(full * W + l) * columns + c];
}

template <typename T>
struct PackBlocks {
  const T* data;
  int rows;
  int columns;

  static constexpr int width = kPackWidth<T>;
  int blocks() const { return (rows + width - 1) / width; }
  // Real rows of block b.
  int count(int b) const { return rows - b * width < width ? rows - b * width : width; }
  // The block's columns, one pack each (lanes past the last row 0): in place for a full block,
  // else copied into `scratch`.
  const Pack<T>* load(int b, Pack<T>* scratch) const {
    const int n = count(b);
    const T* base = data + static_cast<long>(b) * width * columns;
    if (n == width) return reinterpret_cast<const Pack<T>*>(base);
    for (int c = 0; c < columns; ++c) scratch[c] = Pack<T>::loadPartial(base + c * n, n);
    return scratch;
  }
};

}  // namespace simd
}  // namespace device
