#include "orvanta/BIC_AIC.h"

#include <cmath>

#include "device/runtime.h"
#include "device/warp.h"
#include "modelfunctions.h"
#include "orvanta/checkCudaStep.h"
#include "orvanta/fit_helpers.h"
#include "orvanta/kernelLaunch.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/packed_model.h"

namespace Orvanta {

namespace {

// Smallest residual variance used in the Gaussian log-likelihood, so that a perfect fit (or an
// all-zero padding slot) gives a large finite criterion rather than an infinite one.
template <typename T>
__host__ __device__ inline T varianceFloor();
template <>
__host__ __device__ inline double varianceFloor<double>() {
  return 1e-300;
}
template <>
__host__ __device__ inline float varianceFloor<float>() {
  return 1e-37f;
}

}  // namespace

// One warp per voxel slot. For each parameter set the lanes share the sum over measurements; the
// criteria use the largest log-likelihood over the slot's sets.
template <typename T, bool RICIAN>
__global__ void bic_aic_kernel(int nmeas, int nsamples, int CFP_Tsize, int FixP_Tsize, T* meas, T* samples, T* CFP,
                               T* FixP, T* BIC, T* AIC, T* tau) {
  using std::log;
  T* cfp = sharedMemory<T>();
  [[maybe_unused]] const bool packed = stageCommonFixed(cfp, CFP, nmeas, CFP_Tsize);
  const int slot = blockIdx.x * warpsPerBlock() + warpInBlock();

  const T* y = meas + static_cast<long long>(slot) * nmeas;
  const T* sets = samples + static_cast<long long>(slot) * NPARAMS * nsamples;
  const T* fixp = FixP + static_cast<long long>(slot) * FixP_Tsize;
  const T n = T(nmeas);
  const T twoPi = T(6.283185307179586);

  T best = T(0);
  bool found = false;
  T P[NPARAMS];
  for (int s = 0; s < nsamples; s++) {
    for (int p = 0; p < NPARAMS; p++) P[p] = sets[p * nsamples + s];
    T logL;
    if (RICIAN) {
      const T precision = tau[static_cast<long long>(slot) * nsamples + s];
      T partial = T(0);
#if defined(ORVANTA_PACKED_MODEL)
      if (packed) {
        // Signals by packs, then the terms in measurement order.
        PackedModel<T> model(cfp, nmeas, fixp);
        model.setParameters(P);
        for (int b = 0; b < model.blocks(); ++b) {
          const device::simd::Pack<T> signals = model.signal(b);
          for (int l = 0; l < model.count(b); ++l) {
            const int m = b * model.width + l;
            partial += ricianLogLikelihood(y[m], signals[l], precision) + (y[m] > T(0) ? log(y[m]) : T(0));
          }
        }
      } else
#endif
      {
        for (int m : laneRange(nmeas)) {
          const T signal = MODEL::model_signal(P, cfp + m * CFP_Tsize, fixp);
          // Full density: the y / sigma^2 factor is ricianLogLikelihood's log(tau) plus log(y).
          partial += ricianLogLikelihood(y[m], signal, precision) + (y[m] > T(0) ? log(y[m]) : T(0));
        }
      }
      logL = warpSum(partial);
    } else {
      T rss;
#if defined(ORVANTA_PACKED_MODEL)
      if (packed) {
        rss = packedSquaredResiduals(nmeas, y, P, cfp, fixp);
      } else
#endif
      {
        T partial = T(0);
        for (int m : laneRange(nmeas)) {
          const T r = y[m] - MODEL::model_signal(P, cfp + m * CFP_Tsize, fixp);
          partial += r * r;
        }
        rss = warpSum(partial);
      }
      T variance = rss / n;
      if (variance < varianceFloor<T>()) variance = varianceFloor<T>();  // a NaN sum stays NaN
      logL = T(-0.5) * n * (log(twoPi * variance) + T(1));
    }
    // NaN never wins; the first finite value starts the comparison.
    if (logL == logL && (!found || logL > best)) {
      best = logL;
      found = true;
    }
  }
  if (!found) best = T(NAN);

  const T k = T(NPARAMS);
  if (laneId() == 0) {
    BIC[slot] = T(-2) * best + k * log(n);
    AIC[slot] = T(-2) * best + T(2) * k;
  }
}

template <typename T>
BIC_AIC<T>::BIC_AIC(int /*nvox*/) {
  const orvantaOptions& opts = orvantaOptions::getInstance();
  use_rician = opts.rician.value() && opts.runMCMC.value();
}

template <typename T>
void BIC_AIC<T>::run(int nvox, int nmeas, int nsamples, int CFP_Tsize, int FixP_Tsize, T* meas, T* samples, T* CFP,
                     T* FixP, T* BIC, T* AIC, T* tau) {
  const EngineLaunch& launch = engineLaunch(Engine::BicAic);
  const long long shared = sharedMemoryBytes<T>(Engine::BicAic, nmeas, CFP_Tsize);
  printLaunchLine(Engine::BicAic, shared);
  if (use_rician)
    DEVICE_LAUNCH((bic_aic_kernel<T, true>), launchGrid(launch, nvox), launchBlock(launch),
                  static_cast<std::size_t>(shared))(nmeas, nsamples, CFP_Tsize, FixP_Tsize, meas, samples, CFP, FixP,
                                                    BIC, AIC, tau);
  else
    DEVICE_LAUNCH((bic_aic_kernel<T, false>), launchGrid(launch, nvox), launchBlock(launch),
                  static_cast<std::size_t>(shared))(nmeas, nsamples, CFP_Tsize, FixP_Tsize, meas, samples, CFP, FixP,
                                                    BIC, AIC, tau);
  checkCudaStep("BIC_AIC Kernel");
}

template class BIC_AIC<double>;
template class BIC_AIC<float>;

}  // namespace Orvanta
