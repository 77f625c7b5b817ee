// Functions of the mono-exponential decay through a helper that device code cannot call.
#pragma once

#include <cmath>

#include "device/runtime.h"
#include "modelparameters.h"

namespace MODEL {

// Host only: the CUDA build stops at its call from the model's functions.
template <typename T>
inline T attenuation(T x) {
  return std::exp(-x);
}

template <typename T>
__host__ __device__ inline T model_signal(const T* P, const T* CFP, const T* /*FixP*/) {
  return P[0] * attenuation(CFP[0] / T(1000) * P[1]);
}

template <typename T>
__host__ __device__ inline T model_signal_derivatives(const T* P, const T* CFP, const T* /*FixP*/, T* derivatives) {
  const T b = CFP[0] / T(1000);
  derivatives[0] = attenuation(b * P[1]);
  derivatives[1] = -b * P[0] * derivatives[0];
  return P[0] * derivatives[0];
}

}  // namespace MODEL
