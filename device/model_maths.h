// What a model's device functions may call besides <cmath>, on every backend:
//
//   using std::exp;            // std:: names by using-declarations, so that packs find theirs
//   using device::select;      // select(condition, ifTrue, ifFalse) in place of a branch
//   const T s = select(x > T(0), exp(-x), T(1));
//
// For T a plain float or double, select is the conditional operator. A model that declares
// MODEL_SIMD_PACKS runs its functions on device::simd::Pack<T> too (CPU backend), where comparisons
// give a device::simd::Mask and argument-dependent lookup finds the packs' select and maths
// (device/simd.h): both sides of a select are then evaluated for every lane.
#pragma once

#include <cmath>

#include "device/runtime.h"

#if !defined(DEVICE_CUDA_RUNTIME)
#include "device/simd.h"
#endif

namespace device {

template <typename T>
__host__ __device__ inline T select(bool condition, T ifTrue, T ifFalse) {
  return condition ? ifTrue : ifFalse;
}

}  // namespace device
