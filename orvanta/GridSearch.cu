#include "orvanta/GridSearch.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "device/runtime.h"
#include "device/warp.h"
#include "modelfunctions.h"
#include "orvanta/checkCudaStep.h"
#include "orvanta/constantTables.h"
#include "orvanta/engine_common.h"
#include "orvanta/fit_helpers.h"
#include "orvanta/kernelLaunch.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/packed_model.h"

namespace Orvanta {

template <typename T, bool DEBUG>
__global__ void gridSearch_kernel(int nGridParams, int gridCombs, int nmeas, int CFP_Tsize, int FixP_Tsize, T* meas,
                                  T* grid, T* params, T* CFP, T* FixP, int debugVOX) {
  T* cfp = sharedMemory<T>();
  [[maybe_unused]] const bool packed = stageCommonFixed(cfp, CFP, nmeas, CFP_Tsize);

  const long slot = static_cast<long>(blockIdx.x) * warpsPerBlock() + warpInBlock();
  const T* y = meas + slot * nmeas;
  const T* fixp = FixP_Tsize > 0 ? FixP + slot * FixP_Tsize : FixP;
  T* slotParams = params + slot * NPARAMS;
  const bool debug = DEBUG && slot == debugVOX && laneId() == 0;

  T P[NPARAMS];
  for (int i = 0; i < NPARAMS; ++i) P[i] = slotParams[i];

  long best = -1;
  T bestCost = 0;
  bool anyAdmissible = false;
  for (long c = 0; c < gridCombs; ++c) {
    const T* point = grid + c * nGridParams;
    bool admissible = true;
    for (int g = 0; g < nGridParams; ++g) {
      const int id = gridParams[g];
      P[id] = point[g];
      if (!withinBounds(P[id], GSbound_types[id], GSbounds_min[id], GSbounds_max[id])) admissible = false;
    }
    if (!admissible) continue;
    anyAdmissible = true;
    T cost;
#if defined(ORVANTA_PACKED_MODEL)
    if (packed) {
      cost = packedSquaredResiduals(nmeas, y, P, cfp, fixp);
    } else
#endif
    {
      T partial = 0;
      for (int m : laneRange(nmeas)) {
        const T r = y[m] - MODEL::model_signal(P, cfp + m * CFP_Tsize, fixp);
        partial += r * r;
      }
      cost = warpSum(partial);
    }
    if (debug) printf("GridSearch voxel %d combination %ld: cost %.10g\n", debugVOX, c, static_cast<double>(cost));
    if (isFiniteValue(cost) && (best < 0 || cost < bestCost)) {
      best = c;
      bestCost = cost;
    }
  }

  if (debug) printf("GridSearch voxel %d: chosen combination %ld\n", debugVOX, best);
  if (best >= 0 && laneId() == 0) {
    const T* point = grid + best * nGridParams;
    for (int g = 0; g < nGridParams; ++g) slotParams[gridParams[g]] = point[g];
  } else if (anyAdmissible && laneId() == 0) {  // no admissible combination has a finite cost
    for (int i = 0; i < NPARAMS; ++i) slotParams[i] = notFiniteResult<T>();
  }
}

template <typename T>
GridSearch<T>::GridSearch(int nGridParams_, std::vector<int> gridParams, int gridCombs_, T* grid,
                          std::vector<int> bound_types, std::vector<T> bounds_min, std::vector<T> bounds_max) {
  orvantaOptions& opts = orvantaOptions::getInstance();
  if (opts.gridSearch.value().empty()) return;

  configured = true;
  if (nGridParams_ < 0 || nGridParams_ > NPARAMS || gridCombs_ < 0 || (gridCombs_ > 0 && grid == nullptr) ||
      gridParams.size() < static_cast<std::size_t>(nGridParams_))
    throw std::invalid_argument("GridSearch: inconsistent grid");
  nGridParams = nGridParams_;
  gridParams_host.fill(0);
  for (int g = 0; g < nGridParams; ++g) {
    if (gridParams[g] < 0 || gridParams[g] >= NPARAMS)
      throw std::invalid_argument("GridSearch: grid parameter outside the model");
    gridParams_host[g] = gridParams[g];
  }
  cudaMemcpyToSymbol(Orvanta::gridParams, gridParams_host.data(), NPARAMS * sizeof(int));

  // A grid file without any search line leaves nothing to search: every slot keeps its values.
  gridCombs = nGridParams > 0 ? gridCombs_ : 0;
  const std::size_t gridValues = static_cast<std::size_t>(gridCombs) * static_cast<std::size_t>(nGridParams);
  if (gridValues > 0) {
    cudaMalloc(&grid_gpu, gridValues * sizeof(T));
    cudaMemcpy(grid_gpu, grid, gridValues * sizeof(T), cudaMemcpyHostToDevice);
  }
  checkCudaStep("GridSearch: Copying Grid to GPU");

  bound_types_host = firstParams<int>(bound_types, "bound types");
  bounds_min_host = firstParams<float>(bounds_min, "lower bounds");
  bounds_max_host = firstParams<float>(bounds_max, "upper bounds");
  cudaMemcpyToSymbol(GSbound_types, bound_types_host.data(), NPARAMS * sizeof(int));
  cudaMemcpyToSymbol(GSbounds_min, bounds_min_host.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(GSbounds_max, bounds_max_host.data(), NPARAMS * sizeof(float));
  checkCudaStep("GridSearch: Setting Bounds");

  debug_on = !opts.debug.unset();
  if (debug_on) debugVOX = debugVoxelIndex(opts.debug.value());
}

template <typename T>
void GridSearch<T>::run(int nvox, int nmeas, int CFP_Tsize, int FixP_Tsize, T* meas, T* params, T* CFP, T* FixP) {
  const long long shared = sharedMemoryBytes<T>(Engine::GridSearch, nmeas, CFP_Tsize);
  printLaunchLine(Engine::GridSearch, shared);
  const EngineLaunch& launch = engineLaunch(Engine::GridSearch);
  const dim3 grid = launchGrid(launch, nvox);
  const dim3 block = launchBlock(launch);
  if (debug_on)
    DEVICE_LAUNCH((gridSearch_kernel<T, true>), grid, block, shared)(nGridParams, gridCombs, nmeas, CFP_Tsize,
                                                                     FixP_Tsize, meas, grid_gpu, params, CFP, FixP,
                                                                     debugVOX);
  else
    DEVICE_LAUNCH((gridSearch_kernel<T, false>), grid, block, shared)(nGridParams, gridCombs, nmeas, CFP_Tsize,
                                                                      FixP_Tsize, meas, grid_gpu, params, CFP,
                                                                      FixP, debugVOX);
  checkCudaStep("GridSearch Kernel");
}

template class GridSearch<double>;
template class GridSearch<float>;

}  // namespace Orvanta
