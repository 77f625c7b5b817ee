#include "orvanta/getPredictedSignal.h"

#include "device/runtime.h"
#include "device/warp.h"
#include "modelfunctions.h"
#include "orvanta/checkCudaStep.h"
#include "orvanta/kernelLaunch.h"
#include "orvanta/packed_model.h"

namespace Orvanta {

// One warp per voxel slot: the lanes share the slot's measurements; each parameter set's signal is
// accumulated in the output, which finally holds the mean over the sets.
template <typename T>
__global__ void getPredictedSignal_kernel(int nvox, int nmeas, int nsamples, int CFP_Tsize, int FixP_Tsize, T* samples,
                                          T* CFP, T* FixP, T* predicted) {
  T* cfp = sharedMemory<T>();
  [[maybe_unused]] const bool packed = stageCommonFixed(cfp, CFP, nmeas, CFP_Tsize);
  const int slot = blockIdx.x * warpsPerBlock() + warpInBlock();
  if (slot >= nvox) return;

  const T* sets = samples + static_cast<long long>(slot) * NPARAMS * nsamples;
  const T* fixp = FixP + static_cast<long long>(slot) * FixP_Tsize;
  T* out = predicted + static_cast<long long>(slot) * nmeas;
  for (int m : laneRange(nmeas)) out[m] = T(0);
  T P[NPARAMS];
#if defined(ORVANTA_PACKED_MODEL)
  if (packed) {
    PackedModel<T> model(cfp, nmeas, fixp);
    for (int s = 0; s < nsamples; s++) {
      for (int p = 0; p < NPARAMS; p++) P[p] = sets[p * nsamples + s];
      model.setParameters(P);
      for (int b = 0; b < model.blocks(); ++b) model.store(model.measurements(out, b) + model.signal(b), out, b);
    }
  } else
#endif
  {
    for (int s = 0; s < nsamples; s++) {
      for (int p = 0; p < NPARAMS; p++) P[p] = sets[p * nsamples + s];
      for (int m : laneRange(nmeas)) out[m] += MODEL::model_signal(P, cfp + m * CFP_Tsize, fixp);
    }
  }
  if (nsamples > 1)
    for (int m : laneRange(nmeas)) out[m] /= T(nsamples);
}

template <typename T>
void getPredictedSignal<T>::run(int nvox, int nmeas, int nsamples, int CFP_Tsize, int FixP_Tsize, T* samples, T* CFP,
                                T* FixP, T* predicted) {
  const EngineLaunch& launch = engineLaunch(Engine::PredictedSignal);
  const long long shared = sharedMemoryBytes<T>(Engine::PredictedSignal, nmeas, CFP_Tsize);
  printLaunchLine(Engine::PredictedSignal, shared);
  DEVICE_LAUNCH(getPredictedSignal_kernel<T>, launchGrid(launch, nvox), launchBlock(launch),
                static_cast<std::size_t>(shared))(nvox, nmeas, nsamples, CFP_Tsize, FixP_Tsize, samples, CFP, FixP,
                                                  predicted);
  checkCudaStep("getPredictedSignal Kernel");
}

template class getPredictedSignal<double>;
template class getPredictedSignal<float>;

}  // namespace Orvanta
