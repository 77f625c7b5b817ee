// Functions of the bi-exponential decay model (d1, d2 in um^2/ms, bval in s/mm^2).
#pragma once

#include <cmath>

#include "device/runtime.h"
#include "modelparameters.h"

namespace MODEL {

// b is in ms/um^2 here, so bval = 1000 gives 1 and multiplies d1 and d2 directly.
template <typename T>
__host__ __device__ inline T model_signal(const T* P, const T* CFP, const T* /*FixP*/) {
  const T b = CFP[0] / T(1000);
  if (b <= T(0)) return P[0];
  return P[0] * (P[1] * std::exp(-b * P[2]) + (T(1) - P[1]) * std::exp(-b * P[3]));
}

template <typename T>
__host__ __device__ inline T model_signal_derivatives(const T* P, const T* CFP, const T* /*FixP*/, T* derivatives) {
  const T b = CFP[0] / T(1000);
  // Without weighting the signal is S0 whatever f, d1 and d2 are, so only the first derivative is
  // nonzero.
  if (b <= T(0)) {
    derivatives[0] = T(1);
    derivatives[1] = derivatives[2] = derivatives[3] = T(0);
    return P[0];
  }
  const T fast = std::exp(-b * P[2]);
  const T slow = std::exp(-b * P[3]);
  // The signal per unit of S0: the derivative itself, and the factor for the returned signal.
  derivatives[0] = P[1] * fast + (T(1) - P[1]) * slow;
  derivatives[1] = P[0] * (fast - slow);
  derivatives[2] = -b * P[0] * P[1] * fast;
  derivatives[3] = -b * P[0] * (T(1) - P[1]) * slow;
  return P[0] * derivatives[0];
}

}  // namespace MODEL
