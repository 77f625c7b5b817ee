// A kernel in the style of the fitting engines, for tests and benchmarks of the device layer:
// voxel-major buffers, one warp per voxel slot, a block's shared copy of a per-measurement table,
// per-warp working room after it, and a warp reduction.
//
// Each slot v holds two parameters (S0, D) at params[2v]; the table holds ncfp values per
// measurement, the last one a b-value. cost[v] = sum over m of (meas[v][m] - S0 exp(-b_m D))^2.
#pragma once

#include <cmath>
#include <cstddef>

#include "device/runtime.h"
#include "device/warp.h"

namespace toy {

constexpr int kVoxelsPerBlock = 8;
constexpr int kThreadsPerBlock = kVoxelsPerBlock * device::kWarpThreads;

template <typename T>
__global__ void cost_kernel(int nmeas, int ncfp, const T* meas, const T* params, const T* cfp, T* cost) {
  T* table = sharedMemory<T>();
  copyToShared(table, cfp, nmeas * ncfp);
  T* work = table + nmeas * ncfp;  // one value per warp
  const int warp = warpInBlock();
  const int slot = blockIdx.x * warpsPerBlock() + warp;
  const T s0 = params[2 * slot];
  const T d = params[2 * slot + 1];
  T partial = 0;
  for (int m : laneRange(nmeas)) {
    const T residual = meas[slot * nmeas + m] - s0 * exp(-table[m * ncfp + ncfp - 1] * d);
    partial += residual * residual;
  }
  const T total = warpSum(partial);
  if (laneId() == 0) work[warp] = total;
  warpSync();
  if (laneId() == 0) cost[slot] = work[warp];
}

// Dynamic shared memory of one launch: the table plus one value per warp.
template <typename T>
std::size_t sharedBytes(int nmeas, int ncfp) {
  return (static_cast<std::size_t>(nmeas) * ncfp + kVoxelsPerBlock) * sizeof(T);
}

template <typename T>
T hostCost(int nmeas, int ncfp, const T* meas, const T* params, const T* cfp, int slot) {
  T total = 0;
  for (int m = 0; m < nmeas; ++m) {
    const T residual = meas[slot * nmeas + m] - params[2 * slot] * exp(-cfp[m * ncfp + ncfp - 1] * params[2 * slot + 1]);
    total += residual * residual;
  }
  return total;
}

}  // namespace toy
