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
// Only for a model whose modelparameters.h declares MODEL_SIMD_PACKS 1 (its functions work on packs
// as well as on T). Other models, and device code compiled by nvcc, have none of this
// (ORVANTA_PACKED_MODEL undefined) and keep the lane-strided loops, which call the model with T.
#pragma once

#include <type_traits>

#include "device/runtime.h"
#include "device/warp.h"
#include "modelfunctions.h"
#include "modelparameters.h"
#include "orvanta/model_tables.h"

#if !defined(DEVICE_CUDA_RUNTIME) && defined(MODEL_SIMD_PACKS)
#if MODEL_SIMD_PACKS
#define ORVANTA_PACKED_MODEL 1
#endif
#endif

#if defined(ORVANTA_PACKED_MODEL)

#include "device/simd.h"

namespace Orvanta {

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

// Sum of squared residuals y - signal over a voxel's measurements at the parameters P.
template <typename T>
DEVICE_SIMD_FLATTEN inline T packedSquaredResiduals(int nmeas, const T* y, const T* P, const T* blockedCFP, const T* fixp) {
  using V = device::simd::Pack<T>;
  PackedModel<T> model(blockedCFP, nmeas, fixp);
  model.setParameters(P);
  V sum(T(0));
  for (int b = 0; b < model.blocks(); ++b) {
    const V r = model.realLanes(b, model.measurements(y, b) - model.signal(b));
    sum = fma(r, r, sum);
  }
  return horizontalSum(sum);
}

// Cost (sum of squared residuals), JtJ (lower triangle, row-major) and Jt r of a voxel at P. A chunk of
// blocks is evaluated first (residuals and derivatives into small arrays: independent blocks, so the
// long chains of exp overlap), then its products are added row by row with the row's sums in
// registers. Chunks have a fixed size, so that their loops unroll completely; the blocks left over
// go one at a time.
template <typename T>
inline T packedNormalEquations(int nmeas, const T* y, const T* P, const T* blockedCFP, const T* FixP,
                               T (&JtJ)[NPARAMS * NPARAMS], T (&Jtr)[NPARAMS]) {
  using V = device::simd::Pack<T>;
  constexpr int kChunk = 4;  // blocks evaluated before their products are added
  PackedModel<T> model(blockedCFP, nmeas, FixP);
  model.setParameters(P);
  V products[NPARAMS][NPARAMS];  // lower triangle used
  V gradient[NPARAMS];
  for (int i = 0; i < NPARAMS; ++i) {
    gradient[i] = V(T(0));
    for (int k = 0; k <= i; ++k) products[i][k] = V(T(0));
  }
  V cost(T(0));
  auto addChunk = [&](auto chunkSize, int first) {
    constexpr int n = decltype(chunkSize)::value;
    V J[n][NPARAMS];
    V r[n];
#pragma GCC unroll 16
    for (int c = 0; c < n; ++c) {
      const int b = first + c;
      const V s = model.signalDerivatives(b, J[c]);
      r[c] = model.realLanes(b, model.measurements(y, b) - s);
      if (model.count(b) < model.width)
        for (int i = 0; i < NPARAMS; ++i) J[c][i] = model.realLanes(b, J[c][i]);
    }
#pragma GCC unroll 16
    for (int c = 0; c < n; ++c) cost = fma(r[c], r[c], cost);
#pragma GCC unroll 16
    for (int i = 0; i < NPARAMS; ++i) {
      V row[NPARAMS];
      V g = gradient[i];
#pragma GCC unroll 16
      for (int k = 0; k <= i; ++k) row[k] = products[i][k];
#pragma GCC unroll 16
      for (int c = 0; c < n; ++c) {
        const V ji = J[c][i];
        g = fma(ji, r[c], g);
#pragma GCC unroll 16
        for (int k = 0; k <= i; ++k) row[k] = fma(ji, J[c][k], row[k]);
      }
      gradient[i] = g;
#pragma GCC unroll 16
      for (int k = 0; k <= i; ++k) products[i][k] = row[k];
    }
  };
  const int blocks = model.blocks();
  int b = 0;
  for (; b + kChunk <= blocks; b += kChunk) addChunk(std::integral_constant<int, kChunk>(), b);
  for (; b < blocks; ++b) addChunk(std::integral_constant<int, 1>(), b);
  for (int i = 0; i < NPARAMS; ++i) {
    Jtr[i] = horizontalSum(gradient[i]);
    for (int k = 0; k <= i; ++k) JtJ[i * NPARAMS + k] = horizontalSum(products[i][k]);
  }
  return horizontalSum(cost);
}

}  // namespace Orvanta

#endif  // ORVANTA_PACKED_MODEL

namespace Orvanta {

// Copies the common fixed parameters into the block's table; returns true when they are laid out in
// pack blocks for the packed model (CPU backend, when the model fits the table), false when they
// stay in rows for the lane loops. Called by every warp of the block, as copyToShared.
template <typename T>
__device__ inline bool stageCommonFixed(T* table, const T* CFP, int nmeas, int CFP_Tsize) {
#if defined(ORVANTA_PACKED_MODEL)
  return copyPackedCFP(table, CFP, nmeas, CFP_Tsize);
#else
  copyToShared(table, CFP, nmeas * CFP_Tsize);
  return false;
#endif
}

}  // namespace Orvanta
