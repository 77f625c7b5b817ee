// Functions of the spherical mean of a stick, with the faults chosen by the voxel's fixed parameter
// (see modelparameters.h).
#pragma once

#include <cmath>

#include "device/runtime.h"
#include "modelparameters.h"

namespace MODEL {

// f(x) = sqrt(pi / (4x)) erf(sqrt(x)) and its derivative (exp(-x) - f) / (2x), for x > 0; f(0) = 1.
// Fault 1 leaves out the branch for x = 0, where both are 0 / 0.
template <typename T>
__host__ __device__ inline T stickMean(T x, T fault, T& derivative) {
  if (x <= T(0) && fault != T(1)) {
    derivative = T(-1) / T(3);
    return T(1);
  }
  const T root = std::sqrt(x);
  const T f = T(0.886226925452758) * std::erf(root) / root;
  derivative = (std::exp(-x) - f) / (T(2) * x);
  return f;
}

template <typename T>
__host__ __device__ inline T model_signal(const T* P, const T* CFP, const T* FixP) {
  T unused;
  return P[0] * stickMean(CFP[0] / T(1000) * P[1], FixP[0], unused);
}

template <typename T>
__host__ __device__ inline T model_signal_derivatives(const T* P, const T* CFP, const T* FixP, T* derivatives) {
  const T b = CFP[0] / T(1000);
  T slope;
  const T f = stickMean(b * P[1], FixP[0], slope);
  const T sign = FixP[0] == T(2) ? T(-1) : T(1);
  derivatives[0] = sign * f;
  derivatives[1] = sign * P[0] * b * slope;
  return P[0] * f;
}

}  // namespace MODEL
