// Device helpers shared by the fitting kernels: bounds, small dense solves, prior energies and the
// Rician log-likelihood of one measurement. Every function works on values held by one lane.
//
// Bound codes: 0 none, 1 minimum only, 2 maximum only, 3 both.
// Prior codes: 0 none, 1 Gaussian(mean, sd), 2 Gamma(shape, scale), 3 ARD(weight), 4 sin, 5 custom.
#pragma once

#include <cmath>
#include <limits>

#include "device/runtime.h"

#if !defined(__CUDACC__)
#include "device/simd.h"
#endif

// Complete unrolling of the small fixed-size loops below (nvcc's device pass, or the host compiler
// outside nvcc; nvcc's host pass leaves them to the compiler).
#if defined(__CUDA_ARCH__)
#define ORVANTA_UNROLL _Pragma("unroll")
#elif defined(__CUDACC__)
#define ORVANTA_UNROLL
#else
#define ORVANTA_UNROLL _Pragma("GCC unroll 16")
#endif

namespace Orvanta {

// True when `value` satisfies its bound (NaN never does).
template <typename T>
__host__ __device__ inline bool withinBounds(T value, int type, float lo, float hi) {
  const bool aboveMin = !(type == 1 || type == 3) || value >= T(lo);
  const bool belowMax = !(type == 2 || type == 3) || value <= T(hi);
  return aboveMin && belowMax;
}

// `value` moved onto the nearest admissible point of its bound.
template <typename T>
__host__ __device__ inline T clampToBounds(T value, int type, float lo, float hi) {
  if ((type == 1 || type == 3) && value < T(lo)) value = T(lo);
  if ((type == 2 || type == 3) && value > T(hi)) value = T(hi);
  return value;
}

template <typename T>
__host__ __device__ inline bool isFiniteValue(T value) {
  return value - value == T(0);  // false for NaN and both infinities
}

// The value every result of a voxel gets when its model's signal or cost is not finite.
template <typename T>
__host__ __device__ inline T notFiniteResult() {
  return std::numeric_limits<T>::quiet_NaN();
}

// Solves A x = b for a symmetric positive definite n x n matrix A (row-major, only the lower
// triangle is read and it is overwritten by the factors) through A = L D L^T with L unit lower
// triangular. Each column is finished before the columns to its right are updated with it, so the
// chain from one pivot to the next is one division, one product and one update. Returns false when a
// pivot is not positive and finite; x is then unspecified.
template <typename T, int N>
__host__ __device__ inline bool choleskySolve(T (&A)[N * N], const T (&b)[N], T (&x)[N]) {
  T inversePivot[N];
  ORVANTA_UNROLL
  for (int j = 0; j < N; ++j) {
    const T d = A[j * N + j];
    if (!(d > T(0)) || !isFiniteValue(d)) return false;
    const T inverse = T(1) / d;
    inversePivot[j] = inverse;
    T column[N];  // column j below the pivot, before it is scaled
    ORVANTA_UNROLL
    for (int i = j + 1; i < N; ++i) column[i] = A[i * N + j];
    ORVANTA_UNROLL
    for (int i = j + 1; i < N; ++i) {
      const T l = column[i] * inverse;
      A[i * N + j] = l;
      ORVANTA_UNROLL
      for (int k = j + 1; k <= i; ++k) A[i * N + k] -= l * column[k];
    }
  }
  ORVANTA_UNROLL
  for (int i = 0; i < N; ++i) x[i] = b[i];
  ORVANTA_UNROLL
  for (int j = 0; j < N; ++j)  // L y = b
    ORVANTA_UNROLL
    for (int i = j + 1; i < N; ++i) x[i] -= A[i * N + j] * x[j];
  ORVANTA_UNROLL
  for (int i = 0; i < N; ++i) x[i] *= inversePivot[i];
  ORVANTA_UNROLL
  for (int j = N - 1; j >= 0; --j)  // L^T x = D^-1 y
    ORVANTA_UNROLL
    for (int i = 0; i < j; ++i) x[i] -= A[j * N + i] * x[j];
  return true;
}

// Energy (negative log density up to a constant) of the prior of one parameter. The custom prior
// is the model's own and is handled by the caller; infinity marks a value outside the support.
template <typename T>
__host__ __device__ inline T priorEnergy(T value, int type, float a, float b) {
  using std::fabs;
  using std::log;
  using std::sin;
  switch (type) {
    case 1: {  // Gaussian, mean a and standard deviation b
      if (!(b > 0.0f)) return value == T(a) ? T(0) : T(INFINITY);
      const T z = (value - T(a)) / T(b);
      return T(0.5) * z * z;
    }
    case 2:  // Gamma, shape a and scale b, on (0, inf)
      if (!(value > T(0)) || !(b > 0.0f)) return T(INFINITY);
      return value / T(b) - (T(a) - T(1)) * log(value);
    case 3:  // ARD: density proportional to |x|^-a
      return T(a) * log(fabs(value));
    case 4:  // sin: density proportional to |sin x| (polar angle uniform on the sphere)
      return -log(fabs(sin(value)));
    default:
      return T(0);
  }
}

// `ifTrue` where `condition` holds, else `ifFalse`: the scalar form of a SIMD pack's lane select,
// so that templated helpers can be written branch-free for both.
template <typename T>
__host__ __device__ inline T select(bool condition, T ifTrue, T ifFalse) {
  return condition ? ifTrue : ifFalse;
}

// a * b + c: two roundings for scalars (as the scalar kernels always computed it), one fused
// multiply-add on SIMD packs where the target has it.
template <typename T>
__host__ __device__ inline T multiplyAdd(T a, T b, T c) {
  return a * b + c;
}
#if !defined(__CUDACC__)
template <typename T>
inline device::simd::Pack<T> multiplyAdd(device::simd::Pack<T> a, device::simd::Pack<T> b,
                                         device::simd::Pack<T> c) {
  return fma(a, b, c);
}
#endif

// log I0(x) for x >= 0, through the exponentially scaled Bessel function so that large arguments
// never overflow (polynomial approximations of Abramowitz and Stegun 9.8.1 and 9.8.2). Both
// polynomials are evaluated and one logarithm taken of the selected one, so that T may be a SIMD
// pack as well as a scalar.
template <typename T>
__host__ __device__ inline T logBesselI0(T x) {
  using std::log;
  const auto small = x < T(3.75);
  const T u = x * T(1.0 / 3.75);
  const T t = u * u;
  T i0 = multiplyAdd(t, T(0.0045813), T(0.0360768));
  i0 = multiplyAdd(t, i0, T(0.2659732));
  i0 = multiplyAdd(t, i0, T(1.2067492));
  i0 = multiplyAdd(t, i0, T(3.0899424));
  i0 = multiplyAdd(t, i0, T(3.5156229));
  i0 = multiplyAdd(t, i0, T(1));
  const T inverse = T(1) / x;
  const T v = T(3.75) * inverse;
  T scaled = multiplyAdd(v, T(0.00392377), T(-0.01647633));
  scaled = multiplyAdd(v, scaled, T(0.02635537));
  scaled = multiplyAdd(v, scaled, T(-0.02057706));
  scaled = multiplyAdd(v, scaled, T(0.00916281));
  scaled = multiplyAdd(v, scaled, T(-0.00157565));
  scaled = multiplyAdd(v, scaled, T(0.00225319));
  scaled = multiplyAdd(v, scaled, T(0.01328592));
  scaled = multiplyAdd(v, scaled, T(0.39894228));
  const T logged = log(select(small, i0, scaled * scaled * inverse));
  return select(small, logged, multiplyAdd(T(0.5), logged, x));
}

// Terms of the Rician log-likelihood of measurement y that depend on the noiseless signal s, with
// tau the noise precision (1 / sigma^2): -tau (y^2 + s^2) / 2 + log I0(tau y s).
template <typename T>
__host__ __device__ inline T ricianSignalTerms(T y, T s, T tau) {
  using std::fabs;
  return multiplyAdd(-T(0.5) * tau, multiplyAdd(y, y, s * s), logBesselI0(fabs(tau * y * s)));
}

// Rician log-likelihood of measurement y (> 0) given the noiseless signal s and the noise precision
// tau, without the term log y, which depends on neither.
template <typename T>
__host__ __device__ inline T ricianLogLikelihood(T y, T s, T tau) {
  using std::log;
  return log(tau) + ricianSignalTerms(y, s, tau);
}

}  // namespace Orvanta
