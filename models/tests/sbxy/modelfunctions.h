// Functions of the ball and stick with the stick's direction from its x and y components (see
// modelparameters.h).
#pragma once

#include <cmath>

#include "device/runtime.h"
#include "modelparameters.h"

namespace MODEL {

template <typename T>
__host__ __device__ inline T model_signal(const T* P, const T* CFP, const T*) {
  const T z = std::sqrt(T(1) - P[3] * P[3] - P[4] * P[4]);
  const T along = CFP[0] * P[3] + CFP[1] * P[4] + CFP[2] * z;
  const T bd = CFP[3] / T(1000) * P[2];
  return P[0] * ((T(1) - P[1]) * std::exp(-bd) + P[1] * std::exp(-bd * along * along));
}

template <typename T>
__host__ __device__ inline T model_signal_derivatives(const T* P, const T* CFP, const T*, T* derivatives) {
  const T z = std::sqrt(T(1) - P[3] * P[3] - P[4] * P[4]);
  const T along = CFP[0] * P[3] + CFP[1] * P[4] + CFP[2] * z;
  const T b = CFP[3] / T(1000);
  const T ball = std::exp(-b * P[2]);
  const T stick = std::exp(-b * P[2] * along * along);
  const T mix = (T(1) - P[1]) * ball + P[1] * stick;
  derivatives[0] = mix;
  derivatives[1] = P[0] * (stick - ball);
  derivatives[2] = -P[0] * b * ((T(1) - P[1]) * ball + P[1] * along * along * stick);
  // d along / dx = gx - gz x / z: infinite (or 0 / 0) on the circle, where z = 0.
  const T slope = -P[0] * P[1] * stick * T(2) * b * P[2] * along;
  derivatives[3] = slope * (CFP[0] - CFP[2] * P[3] / z);
  derivatives[4] = slope * (CFP[1] - CFP[2] * P[4] / z);
  return P[0] * mix;
}

}  // namespace MODEL
