// The model evaluated on packs of measurements (CPU backend): the model's templated device
// functions instantiated with T = device::simd::Pack, parameters and fixed values broadcast, the
// common fixed parameters read from a table in pack blocks (device::simd::toPackBlocks).
//
//   T* cfp = sharedMemory<T>();
//   if (copyPackedCFP(cfp, CFP, nmeas, CFP_Tsize)) {       // the blocked table, if the model fits it
//     PackedModel<T> model(cfp, nmeas, fixp);
//     model.setParameters(P);
//     Pack<T> sum(0);
//     for (int b = 0; b < model.blocks(); ++b) {
//       const Pack<T> r = model.measurements(y, b) - model.signal(b);
//       sum += model.realLanes(b, r * r);                     // lanes past the last measurement: 0
//     }
//     const T sse = horizontalSum(sum);
//   }
//
// Device code compiled by nvcc has none of this (ORVANTA_PACKED_MODEL undefined) and keeps the
// lane-strided loops.
#pragma once

#include "device/runtime.h"
#include "device/warp.h"
#include "modelfunctions.h"
#include "modelparameters.h"

#if !defined(DEVICE_CUDA_RUNTIME)
#define ORVANTA_PACKED_MODEL 1

#include "device/simd.h"

namespace Orvanta {

// Values of the common fixed parameters per measurement, and of the fixed parameters per voxel.
constexpr int modelValues(const int* sizes, int n) { return n == 0 ? 0 : sizes[n - 1] + modelValues(sizes, n - 1); }
constexpr int kModelCFPValues = modelValues(MODEL::CFP_size, NCFP);
constexpr int kModelFixPValues = modelValues(MODEL::FixP_size, NFIXP);

// Copies the common fixed parameters into the block's table in pack blocks when the model's
// functions can read them so (CFP_Tsize as the model declares it) and returns true; otherwise copies
// them as they are and returns false. Called by every warp of the block, as copyToShared.
template <typename T>
inline bool copyPackedCFP(T* table, const T* CFP, int nmeas, int CFP_Tsize) {
  if (CFP_Tsize != kModelCFPValues) {
    copyToShared(table, CFP, nmeas * CFP_Tsize);
    return false;
  }
  if (warpInBlock() == 0) device::simd::toPackBlocks(table, CFP, nmeas, CFP_Tsize);
  return true;
}

template <typename T>
class PackedModel {
 public:
  using V = device::simd::Pack<T>;
  static constexpr int width = V::width;

  // `fixp`: the voxel's fixed values (the model reads kModelFixPValues of them).
  PackedModel(const T* blockedCFP, int nmeas, const T* fixp) : cfp_{blockedCFP, nmeas, kModelCFPValues} {
    for (int i = 0; i < kModelFixPValues; ++i) fixp_[i] = V(fixp[i]);
  }

  int blocks() const { return cfp_.blocks(); }
  int count(int b) const { return cfp_.count(b); }

  void setParameters(const T* P) {
    for (int i = 0; i < NPARAMS; ++i) P_[i] = V(P[i]);
  }

  // Block b of a voxel's per-measurement values (lanes past the last measurement 0).
  V measurements(const T* values, int b) const {
    const int n = count(b);
    return n == width ? V::load(values + b * width) : V::loadPartial(values + b * width, n);
  }
  void store(V values, T* target, int b) const { values.storePartial(target + b * width, count(b)); }

  // `values` with the lanes past the last measurement of block b set to 0 (whatever they held).
  V realLanes(int b, V values) const {
    const int n = count(b);
    return n == width ? values : select(device::simd::Mask<T>::firstLanes(n), values, V(T(0)));
  }

  V signal(int b) const {
    V scratch[kModelCFPValues];
    return MODEL::model_signal(P_, cfp_.load(b, scratch), fixp_);
  }

  // Signal of block b and its NPARAMS derivatives.
  V signalDerivatives(int b, V (&derivatives)[NPARAMS]) const {
    V scratch[kModelCFPValues];
    return MODEL::model_signal_derivatives(P_, cfp_.load(b, scratch), fixp_, derivatives);
  }

 private:
  device::simd::PackBlocks<T> cfp_;
  V fixp_[kModelFixPValues > 0 ? kModelFixPValues : 1];
  V P_[NPARAMS];
};

}  // namespace Orvanta

#endif  // CPU backend
