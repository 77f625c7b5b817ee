#include "orvanta/Levenberg_Marquardt.h"

#include <cstdio>
#include <iostream>
#include <limits>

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

namespace {

// Cost, JtJ (lower triangle, row-major) and Jt r of one slot at P.
template <typename T>
__device__ inline T slotNormalEquations(int nmeas, int CFP_Tsize, const T* y, const T* P, const T* CFP,
                                        const T* FixP, T (&JtJ)[NPARAMS * NPARAMS], T (&Jtr)[NPARAMS]) {
  for (int i = 0; i < NPARAMS * NPARAMS; ++i) JtJ[i] = 0;
  for (int i = 0; i < NPARAMS; ++i) Jtr[i] = 0;
  T cost = 0;
  T J[NPARAMS];
  for (int m : laneRange(nmeas)) {
    const T s = MODEL::model_signal_derivatives(P, CFP + m * CFP_Tsize, FixP, J);
    const T r = y[m] - s;
    cost += r * r;
    for (int i = 0; i < NPARAMS; ++i) {
      Jtr[i] += J[i] * r;
      for (int k = 0; k <= i; ++k) JtJ[i * NPARAMS + k] += J[i] * J[k];
    }
  }
  for (int i = 0; i < NPARAMS; ++i) {
    Jtr[i] = warpSum(Jtr[i]);
    for (int k = 0; k <= i; ++k) JtJ[i * NPARAMS + k] = warpSum(JtJ[i * NPARAMS + k]);
  }
  return warpSum(cost);
}


}  // namespace

// ITERATE false: no iteration (--iterLevMar=0); the start is only moved onto the bounds and checked.
template <typename T, bool MARQUARDT, bool DEBUG, bool ITERATE>
__global__ void levenberg_kernel(int nmeas, int CFP_Tsize, int FixP_Tsize, T* meas, T* params, T* CFP, T* FixP,
                                 int max_iters, int debugVOX, unsigned char* unmoved) {
  using std::fabs;
  if (ITERATE && max_iters <= 0) return;
  T* cfp = sharedMemory<T>();
  [[maybe_unused]] const bool packed = stageCommonFixed(cfp, CFP, nmeas, CFP_Tsize);

  const long slot = static_cast<long>(blockIdx.x) * warpsPerBlock() + warpInBlock();
  const T* y = meas + slot * nmeas;
  const T* fixp = FixP_Tsize > 0 ? FixP + slot * FixP_Tsize : FixP;
  T* slotParams = params + slot * NPARAMS;
  const bool debug = DEBUG && slot == debugVOX && laneId() == 0;
  auto normalEquations = [&](const T* at, T(&atJtJ)[NPARAMS * NPARAMS], T(&atJtr)[NPARAMS]) {
#if defined(ORVANTA_PACKED_MODEL)
    if (packed) return packedNormalEquations(nmeas, y, at, cfp, fixp, atJtJ, atJtr);
#endif
    return slotNormalEquations(nmeas, CFP_Tsize, y, at, cfp, fixp, atJtJ, atJtr);
  };

  const T eps = std::numeric_limits<T>::epsilon();
  // Relative cost decrease that ends the search: the step it stands for is far below the
  // parameters' uncertainty (and noise-free fits keep decreasing by large factors to the end).
  const T costTolerance = T(64) * eps > T(1e-10) ? T(64) * eps : T(1e-10);
  const T stepTolerance = T(16) * eps;  // relative step that ends the search
  const T lambdaLimit = T(1) / eps;     // damping beyond which no step can help

  T P[NPARAMS];
  bool isFree[NPARAMS];
  for (int i = 0; i < NPARAMS; ++i) {
    isFree[i] = LMfixed[i] == 0;
    P[i] = slotParams[i];
    if (isFree[i]) P[i] = clampToBounds(P[i], LMbound_types[i], LMbounds_min[i], LMbounds_max[i]);
  }

  T JtJ[NPARAMS * NPARAMS];
  T Jtr[NPARAMS];
  T cost = normalEquations(P, JtJ, Jtr);
  // Marquardt: lambda relative to the scaled diagonal; Levenberg: relative to its largest entry.
  // A signal or a free parameter's derivative that is not finite at the start (a NaN model, or
  // measurements that are not finite) leaves nothing to fit: every result of the slot is NaN.
  T startDiag = 0;
  bool finiteStart = isFiniteValue(cost);
  for (int i = 0; i < NPARAMS; ++i)
    if (isFree[i]) {
      const T d = JtJ[i * NPARAMS + i];
      finiteStart = finiteStart && isFiniteValue(d);
      if (d > startDiag) startDiag = d;
    }
  if (!finiteStart)
    for (int i = 0; i < NPARAMS; ++i) P[i] = notFiniteResult<T>();
  T lambda = MARQUARDT ? T(1e-3) : T(1e-3) * startDiag;
  // Nothing to do at a non-finite or exact start, or when no free parameter moves the signal.
  const int iterations = ITERATE && finiteStart && cost > T(0) && lambda > T(0) ? max_iters : 0;
  // A slot that accepts no step although its first step promised a decrease well above rounding
  // could not move (derivatives that do not match the signal, typically); one already at its
  // optimum promises none.
  const T promiseFloor = T(64) * eps > T(1e-6) ? T(64) * eps : T(1e-6);
  bool anyAccepted = false;
  bool promised = false;

  for (int iter = 0; iter < iterations; ++iter) {
    if (debug)
      printf("Levenberg-Marquardt voxel %d iteration %d: cost %.10g lambda %.4g\n", debugVOX, iter,
             static_cast<double>(cost), static_cast<double>(lambda));

    // Damped system over the free parameters; fixed ones get a unit row and no step.
    T A[NPARAMS * NPARAMS];
    T b[NPARAMS];
    T maxDiag = 0;
    for (int i = 0; i < NPARAMS; ++i)
      if (isFree[i] && JtJ[i * NPARAMS + i] > maxDiag) maxDiag = JtJ[i * NPARAMS + i];
    const T diagFloor = maxDiag * eps;
    for (int i = 0; i < NPARAMS; ++i) {
      for (int k = 0; k <= i; ++k) A[i * NPARAMS + k] = (isFree[i] && isFree[k]) ? JtJ[i * NPARAMS + k] : T(0);
      if (isFree[i]) {
        const T d = JtJ[i * NPARAMS + i];
        A[i * NPARAMS + i] += MARQUARDT ? lambda * (d > diagFloor ? d : diagFloor) : lambda;
        b[i] = Jtr[i];
      } else {
        A[i * NPARAMS + i] = T(1);
        b[i] = T(0);
      }
    }
    T delta[NPARAMS];
    bool accepted = false;
    bool smallStep = true;
    if (choleskySolve(A, b, delta)) {
      if (iter == 0) {
        T gain = 0;  // delta . Jt r: the first step's predicted decrease, to within a factor of 2
        for (int i = 0; i < NPARAMS; ++i) gain += delta[i] * b[i];
        promised = gain > promiseFloor * cost;
      }
      T trial[NPARAMS];
      for (int i = 0; i < NPARAMS; ++i) {
        trial[i] = isFree[i] ? clampToBounds(P[i] + delta[i], LMbound_types[i], LMbounds_min[i], LMbounds_max[i])
                           : P[i];
        const T moved = fabs(trial[i] - P[i]);
        if (!(moved <= stepTolerance * (fabs(P[i]) + stepTolerance))) smallStep = false;
      }
      // Nearly all steps are accepted (98 % on noisy tensor data), so the trial point's system is formed
      // with its cost: a rejected step costs one such evaluation, an accepted one saves a second pass.
      T trialJtJ[NPARAMS * NPARAMS];
      T trialJtr[NPARAMS];
      const T trialCost = normalEquations(trial, trialJtJ, trialJtr);
      if (isFiniteValue(trialCost) && trialCost < cost) {
        accepted = true;
        anyAccepted = true;
        const T decrease = cost - trialCost;
        for (int i = 0; i < NPARAMS; ++i) {
          P[i] = trial[i];
          Jtr[i] = trialJtr[i];
        }
        for (int i = 0; i < NPARAMS * NPARAMS; ++i) JtJ[i] = trialJtJ[i];
        cost = trialCost;
        lambda /= T(10);
        if (decrease <= costTolerance * (cost + decrease) || smallStep || cost == T(0)) break;
      }
    } else {
      smallStep = false;
    }
    if (!accepted) {
      if (smallStep) break;  // the search cannot move any further
      lambda *= T(10);
      if (lambda > lambdaLimit * (MARQUARDT ? T(1) : maxDiag)) break;
    }
  }

  if (debug) {
    printf("Levenberg-Marquardt voxel %d result:", debugVOX);
    for (int i = 0; i < NPARAMS; ++i) printf(" %.10g", static_cast<double>(P[i]));
    printf("\n");
  }
  if (laneId() == 0) {
    for (int i = 0; i < NPARAMS; ++i) slotParams[i] = P[i];
    unmoved[slot] = promised && !anyAccepted ? 1 : 0;
  }
}

template <typename T>
Levenberg_Marquardt<T>::Levenberg_Marquardt(std::vector<int> bound_types, std::vector<T> bounds_min,
                                            std::vector<T> bounds_max, std::vector<int> fixed) {
  orvantaOptions& opts = orvantaOptions::getInstance();
  max_iters = opts.iterLevMar.value();
  use_Marquardt = !opts.no_Marquardt.value();
  debug_on = !opts.debug.unset();
  if (debug_on) debugVOX = debugVoxelIndex(opts.debug.value());

  bound_types_host = firstParams<int>(bound_types, "bound types");
  fixed_host = firstParams<int>(fixed, "fixed flags");
  bounds_min_host = firstParams<float>(bounds_min, "lower bounds");
  bounds_max_host = firstParams<float>(bounds_max, "upper bounds");

  cudaMemcpyToSymbol(LMbound_types, bound_types_host.data(), NPARAMS * sizeof(int));
  cudaMemcpyToSymbol(LMbounds_min, bounds_min_host.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(LMbounds_max, bounds_max_host.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(LMfixed, fixed_host.data(), NPARAMS * sizeof(int));
  checkCudaStep("Levenberg_Marquardt: Setting Bounds - Constant Memory");
}

template <typename T>
Levenberg_Marquardt<T>::~Levenberg_Marquardt() {
  cudaFree(unmoved_gpu);
}

template <typename T>
void Levenberg_Marquardt<T>::run(int nvox, int nmeas, int CFP_Tsize, int FixP_Tsize, T* meas, T* params, T* CFP,
                                 T* FixP) {
  if (nvox > unmoved_slots) {
    cudaFree(unmoved_gpu);
    unmoved_gpu = nullptr;
    cudaMalloc(&unmoved_gpu, static_cast<std::size_t>(nvox));
    unmoved_slots = nvox;
    checkCudaStep("Levenberg_Marquardt: Allocating the slots' outcomes");
  }
  const long long shared = sharedMemoryBytes<T>(Engine::LevenbergMarquardt, nmeas, CFP_Tsize);
  printLaunchLine(Engine::LevenbergMarquardt, shared);
  const EngineLaunch& launch = engineLaunch(Engine::LevenbergMarquardt);
  const dim3 grid = launchGrid(launch, nvox);
  const dim3 block = launchBlock(launch);
#define ORVANTA_LM_LAUNCH(MARQUARDT, DEBUG, ITERATE)                                                     \
  DEVICE_LAUNCH((levenberg_kernel<T, MARQUARDT, DEBUG, ITERATE>), grid, block, shared)(                     \
      nmeas, CFP_Tsize, FixP_Tsize, meas, params, CFP, FixP, max_iters, debugVOX, unmoved_gpu)
  if (max_iters <= 0) {
    ORVANTA_LM_LAUNCH(true, false, false);
  } else if (use_Marquardt) {
    if (debug_on) ORVANTA_LM_LAUNCH(true, true, true);
    else ORVANTA_LM_LAUNCH(true, false, true);
  } else {
    if (debug_on) ORVANTA_LM_LAUNCH(false, true, true);
    else ORVANTA_LM_LAUNCH(false, false, true);
  }
#undef ORVANTA_LM_LAUNCH
  checkCudaStep("Levenberg_Marquardt Kernel");
  unmoved_host.assign(static_cast<std::size_t>(nvox), 0);
  cudaMemcpy(unmoved_host.data(), unmoved_gpu, static_cast<std::size_t>(nvox), cudaMemcpyDeviceToHost);
  checkCudaStep("Levenberg_Marquardt: Copying the slots' outcomes from GPU");
}

template <typename T>
int Levenberg_Marquardt<T>::unmovedSlots(int slots) const {
  int count = 0;
  for (int v = 0; v < slots && v < static_cast<int>(unmoved_host.size()); ++v) count += unmoved_host[v];
  return count;
}

template class Levenberg_Marquardt<double>;
template class Levenberg_Marquardt<float>;

}  // namespace Orvanta
