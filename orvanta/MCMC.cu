#include "orvanta/MCMC.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "device/runtime.h"
#include "device/warp.h"
#include "modelfunctions.h"
#include "orvanta/checkCudaStep.h"
#include "orvanta/constantTables.h"
#include "orvanta/engine_common.h"
#include "orvanta/fatal.h"
#include "orvanta/fit_helpers.h"
#include "orvanta/kernelLaunch.h"
#include "orvanta/orvantaoptions.h"

namespace Orvanta {

namespace {

// Iterations between proposal-width updates, and the acceptance rate they aim at.
constexpr int kAdaptEvery = 40;
constexpr double kTargetAcceptance = 0.44;

__device__ inline double standardNormal(double*, curandStateXORWOW* state) { return curand_normal_double(state); }
__device__ inline float standardNormal(float*, curandStateXORWOW* state) { return curand_normal(state); }
__device__ inline double uniformOpen0(double*, curandStateXORWOW* state) { return curand_uniform_double(state); }
__device__ inline float uniformOpen0(float*, curandStateXORWOW* state) { return curand_uniform(state); }

template <typename T>
__device__ inline T normalDraw(curandStateXORWOW* state) {
  return standardNormal(static_cast<T*>(nullptr), state);
}
template <typename T>
__device__ inline T uniformDraw(curandStateXORWOW* state) {
  return uniformOpen0(static_cast<T*>(nullptr), state);
}

// Negative log-likelihood of one slot, up to a constant (all lanes receive it).
template <typename T, bool RICIAN>
__device__ inline T likelihoodEnergy(int nmeas, int CFP_Tsize, const T* y, const T* P, const T* cfp,
                                     const T* fixp, T tau) {
  using std::log;
  T partial = 0;
  for (int m : laneRange(nmeas)) {
    const T s = MODEL::model_signal(P, cfp + m * CFP_Tsize, fixp);
    if (RICIAN) {
      partial -= ricianSignalTerms(y[m], s, tau);
    } else {
      const T r = y[m] - s;
      partial += r * r;
    }
  }
  const T total = warpSum(partial);
  if (RICIAN) return total - T(nmeas) * log(tau);
  return T(0.5) * T(nmeas) * log(total);  // noise precision integrated out
}

// Prior energy of the free parameters.
template <typename T>
__device__ inline T priorsEnergy(const T* P, const T* fixp, const bool* isFree) {
  T energy = 0;
  for (int i = 0; i < NPARAMS; ++i) {
    if (!isFree[i]) continue;
    if (MCprior_types[i] == 5)
      energy += MODEL::model_custom_prior_energy(i, P, fixp);
    else
      energy += priorEnergy(P[i], MCprior_types[i], MCpriors_a[i], MCpriors_b[i]);
  }
  return energy;
}

// Multiplies a proposal width so that the acceptance rate moves towards the target.
template <typename T>
__device__ inline T adaptedWidth(T width, int accepted, int rejected) {
  using std::sqrt;
  T factor = sqrt((T(accepted + 1) * T(1 - kTargetAcceptance)) / (T(rejected + 1) * T(kTargetAcceptance)));
  if (factor < T(0.5)) factor = T(0.5);
  if (factor > T(2)) factor = T(2);
  const T adapted = width * factor;
  return adapted > std::numeric_limits<T>::min() ? adapted : std::numeric_limits<T>::min();
}

}  // namespace

// One random state per voxel slot, every one from the same seed and its own subsequence.
__global__ void setup_randoms_kernel(curandStateXORWOW* states, double seed) {
  const long first = static_cast<long>(blockIdx.x) * blockDim.x + static_cast<long>(warpInBlock()) * device::kWarpThreads;
  for (int lane = laneId(); lane < device::kWarpThreads; lane += warpWidth())
    curand_init(static_cast<unsigned long long>(seed), static_cast<unsigned long long>(first + lane), 0ull,
                &states[first + lane]);
}

template <typename T, bool RECORDING, bool UPDATE_PROPOSAL, bool RICIAN, bool DEBUG>
__global__ void mcmc_kernel(curandStateXORWOW* states, int nmeas, int CFP_Tsize, int FixP_Tsize, int niters,
                            int nsamples, int sample_spacing, int /*sample_spacing_again*/, T* meas, T* params,
                            T* chain_param_state, T* CFP, T* FixP, T* samples, T* tau_samples,
                            T* chain_voxel_state, int debugVOX) {
  using std::exp;
  using std::fabs;
  using std::log;
  using std::sqrt;
  T* cfp = sharedMemory<T>();
  copyToShared(cfp, CFP, nmeas * CFP_Tsize);

  const long slot = static_cast<long>(blockIdx.x) * warpsPerBlock() + warpInBlock();
  const T* y = meas + slot * nmeas;
  const T* fixp = FixP_Tsize > 0 ? FixP + slot * FixP_Tsize : FixP;
  T* slotParams = params + slot * NPARAMS;
  T* slotWidths = chain_param_state + slot * NPARAMS;
  const bool debug = DEBUG && slot == debugVOX && laneId() == 0;

  // Every lane draws the same numbers from its own copy of the slot's state.
  curandStateXORWOW state = states[slot];

  T P[NPARAMS];
  T width[NPARAMS];
  bool isFree[NPARAMS];
  for (int i = 0; i < NPARAMS; ++i) {
    isFree[i] = MCfixed[i] == 0;
    P[i] = slotParams[i];
  }
  T tau = 1;
  T tauWidth = T(2.4) * sqrt(T(2) / T(nmeas > 0 ? nmeas : 1));  // on log tau

  if (!RECORDING) {
    // A new chain: start inside the bounds, with widths from the curvature at the start.
    for (int i = 0; i < NPARAMS; ++i)
      if (isFree[i]) P[i] = clampToBounds(P[i], MCbound_types[i], MCbounds_min[i], MCbounds_max[i]);
    T curvature[NPARAMS] = {};
    T J[NPARAMS];
    T sse = 0;
    for (int m : laneRange(nmeas)) {
      const T r = y[m] - MODEL::model_signal_derivatives(P, cfp + m * CFP_Tsize, fixp, J);
      sse += r * r;
      for (int i = 0; i < NPARAMS; ++i) curvature[i] += J[i] * J[i];
    }
    sse = warpSum(sse);
    if (sse > T(0) && isFiniteValue(sse)) tau = T(nmeas) / sse;
    const T variance = T(1) / tau;
    for (int i = 0; i < NPARAMS; ++i) {
      const T c = warpSum(curvature[i]);
      T w = T(2.4) * sqrt(variance / c);
      if (!(w > T(0)) || !isFiniteValue(w)) w = P[i] != T(0) && isFiniteValue(P[i]) ? T(0.1) * fabs(P[i]) : T(0.1);
      if (MCbound_types[i] == 3) {
        const T span = T(MCbounds_max[i]) - T(MCbounds_min[i]);
        if (span > T(0) && w > span) w = span;
      }
      width[i] = w;
    }
  } else {
    for (int i = 0; i < NPARAMS; ++i) width[i] = slotWidths[i];
    if (RICIAN) tau = chain_voxel_state[slot];
  }

  T likelihood = likelihoodEnergy<T, RICIAN>(nmeas, CFP_Tsize, y, P, cfp, fixp, tau);
  T prior = priorsEnergy(P, fixp, isFree);
  int accepted[NPARAMS] = {};
  int rejected[NPARAMS] = {};
  int tauAccepted = 0;
  int tauRejected = 0;

  for (int iter = 0; iter < niters; ++iter) {
    for (int i = 0; i < NPARAMS; ++i) {
      if (!isFree[i]) continue;
      const T current = P[i];
      const T proposal = current + width[i] * normalDraw<T>(&state);
      if (!withinBounds(proposal, MCbound_types[i], MCbounds_min[i], MCbounds_max[i])) {
        ++rejected[i];
        continue;
      }
      P[i] = proposal;
      const T newLikelihood = likelihoodEnergy<T, RICIAN>(nmeas, CFP_Tsize, y, P, cfp, fixp, tau);
      const T newPrior = priorsEnergy(P, fixp, isFree);
      const T gain = (likelihood + prior) - (newLikelihood + newPrior);
      if (log(uniformDraw<T>(&state)) < gain) {
        likelihood = newLikelihood;
        prior = newPrior;
        ++accepted[i];
      } else {
        P[i] = current;
        ++rejected[i];
      }
    }
    if (RICIAN) {
      // Random walk on log tau; its Jacobian cancels the Jeffreys prior.
      const T proposal = tau * exp(tauWidth * normalDraw<T>(&state));
      const T newLikelihood = likelihoodEnergy<T, RICIAN>(nmeas, CFP_Tsize, y, P, cfp, fixp, proposal);
      if (proposal > T(0) && isFiniteValue(proposal) && log(uniformDraw<T>(&state)) < likelihood - newLikelihood) {
        tau = proposal;
        likelihood = newLikelihood;
        ++tauAccepted;
      } else {
        ++tauRejected;
      }
    }
    if (UPDATE_PROPOSAL && (iter + 1) % kAdaptEvery == 0) {
      for (int i = 0; i < NPARAMS; ++i) {
        if (isFree[i]) width[i] = adaptedWidth(width[i], accepted[i], rejected[i]);
        accepted[i] = rejected[i] = 0;
      }
      if (RICIAN) tauWidth = adaptedWidth(tauWidth, tauAccepted, tauRejected);
      tauAccepted = tauRejected = 0;
    }
    if (debug) {
      printf("MCMC voxel %d %s iteration %d: energy %.10g", debugVOX, RECORDING ? "recording" : "burnin", iter,
             static_cast<double>(likelihood + prior));
      for (int i = 0; i < NPARAMS; ++i) printf(" %.8g", static_cast<double>(P[i]));
      if (RICIAN) printf(" tau %.8g", static_cast<double>(tau));
      printf("\n");
    }
    if (RECORDING && (iter + 1) % sample_spacing == 0) {
      const int s = (iter + 1) / sample_spacing - 1;
      if (s < nsamples && laneId() == 0) {
        for (int i = 0; i < NPARAMS; ++i) samples[(slot * NPARAMS + i) * nsamples + s] = P[i];
        if (RICIAN) tau_samples[slot * nsamples + s] = tau;
      }
    }
  }

  if (laneId() == 0) {
    for (int i = 0; i < NPARAMS; ++i) {
      slotParams[i] = P[i];
      slotWidths[i] = width[i];
    }
    chain_voxel_state[slot] = tau;
    states[slot] = state;
  }
}

template <typename T>
MCMC<T>::MCMC(int nvoxFit_part_, std::vector<int> bound_types, std::vector<T> bounds_min, std::vector<T> bounds_max,
              std::vector<int> prior_types, std::vector<T> priors_a, std::vector<T> priors_b, std::vector<int> fixed)
    : nvoxFit_part(nvoxFit_part_) {
  orvantaOptions& opts = orvantaOptions::getInstance();
  const bool runMCMC = opts.runMCMC.value();
  niters_burnin = opts.nburn.value() > 1 ? opts.nburn.value() : 1;
  niters_recording = opts.njumps.value();
  sample_spacing = opts.sampleevery.value();
  if (sample_spacing < 1) {
    if (runMCMC) fatalError("The space between samples (--se) must be greater than 0 when MCMC is run");
    nsamples = 0;  // nothing is ever recorded without MCMC
  } else {
    nsamples = niters_recording / sample_spacing;
  }
  if (runMCMC && niters_recording < sample_spacing)
    fatalError(
        "If MCMC is run, the method must record at least one sample. The number of jumps (--nj) must be greater "
        "than or equal to space between samples (--se)");

  update_proposal = !opts.no_updateproposal.value();
  use_rician = opts.rician.value();
  debug_on = !opts.debug.unset();
  if (debug_on) debugVOX = debugVoxelIndex(opts.debug.value());

  bound_types_host = firstParams<int>(bound_types, "bound types");
  bounds_min_host = firstParams<float>(bounds_min, "lower bounds");
  bounds_max_host = firstParams<float>(bounds_max, "upper bounds");
  prior_types_host = firstParams<int>(prior_types, "prior types");
  priors_a_host = firstParams<float>(priors_a, "first prior arguments");
  priors_b_host = firstParams<float>(priors_b, "second prior arguments");
  fixed_host = firstParams<int>(fixed, "fixed flags");

  cudaMemcpyToSymbol(MCbound_types, bound_types_host.data(), NPARAMS * sizeof(int));
  cudaMemcpyToSymbol(MCbounds_min, bounds_min_host.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(MCbounds_max, bounds_max_host.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(MCprior_types, prior_types_host.data(), NPARAMS * sizeof(int));
  cudaMemcpyToSymbol(MCpriors_a, priors_a_host.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(MCpriors_b, priors_b_host.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(MCfixed, fixed_host.data(), NPARAMS * sizeof(int));
  checkCudaStep("MCMC: Setting Bounds - Priors - Fixed");

  const long long nstates = randomStatesFor(nvoxFit_part);
  cudaMalloc(&chain_param_state, static_cast<std::size_t>(nvoxFit_part) * NPARAMS * sizeof(T));
  cudaMalloc(&chain_voxel_state, static_cast<std::size_t>(nvoxFit_part) * sizeof(T));
  cudaMalloc(&rand_states, static_cast<std::size_t>(nstates) * sizeof(curandStateXORWOW));

  srand(static_cast<unsigned int>(static_cast<long long>(opts.seed.value()) + opts.idPart.value()));
  const double seed = static_cast<double>(rand());
  DEVICE_LAUNCH(setup_randoms_kernel, dim3(static_cast<unsigned int>(nstates / 256)), dim3(256), 0)(rand_states, seed);
  checkCudaStep("Setup_Randoms_kernel");
}

template <typename T>
void MCMC<T>::run(int nvox, int nmeas, int CFP_Tsize, int FixP_Tsize, T* meas, T* params, T* CFP, T* FixP,
                  T* samples, T* tau) {
  // The random states and chain buffers were sized for nvoxFit_part slots.
  if (nvox > nvoxFit_part) throw std::invalid_argument("MCMC: more voxel slots than the engine was built for");
  const long long shared = sharedMemoryBytes<T>(Engine::MCMC, nmeas, CFP_Tsize);
  printLaunchLine(Engine::MCMC, shared);
  const EngineLaunch& launch = engineLaunch(Engine::MCMC);
  const dim3 grid = launchGrid(launch, nvox);
  const dim3 block = launchBlock(launch);

#define ORVANTA_MCMC_LAUNCH(RECORDING, UPDATE, RICIAN, DEBUG, ITERS)                                          \
  DEVICE_LAUNCH((mcmc_kernel<T, RECORDING, UPDATE, RICIAN, DEBUG>), grid, block, shared)(                    \
      rand_states, nmeas, CFP_Tsize, FixP_Tsize, ITERS, nsamples, sample_spacing, sample_spacing, meas, params, \
      chain_param_state, CFP, FixP, samples, tau, chain_voxel_state, debugVOX)

  if (use_rician) {
    if (debug_on) ORVANTA_MCMC_LAUNCH(false, true, true, true, niters_burnin);
    else ORVANTA_MCMC_LAUNCH(false, true, true, false, niters_burnin);
  } else {
    if (debug_on) ORVANTA_MCMC_LAUNCH(false, true, false, true, niters_burnin);
    else ORVANTA_MCMC_LAUNCH(false, true, false, false, niters_burnin);
  }
  checkCudaStep("MCMC Kernel: burnin step");

  if (update_proposal) {
    if (use_rician) {
      if (debug_on) ORVANTA_MCMC_LAUNCH(true, true, true, true, niters_recording);
      else ORVANTA_MCMC_LAUNCH(true, true, true, false, niters_recording);
    } else {
      if (debug_on) ORVANTA_MCMC_LAUNCH(true, true, false, true, niters_recording);
      else ORVANTA_MCMC_LAUNCH(true, true, false, false, niters_recording);
    }
  } else {
    if (use_rician) {
      if (debug_on) ORVANTA_MCMC_LAUNCH(true, false, true, true, niters_recording);
      else ORVANTA_MCMC_LAUNCH(true, false, true, false, niters_recording);
    } else {
      if (debug_on) ORVANTA_MCMC_LAUNCH(true, false, false, true, niters_recording);
      else ORVANTA_MCMC_LAUNCH(true, false, false, false, niters_recording);
    }
  }
#undef ORVANTA_MCMC_LAUNCH
  checkCudaStep("MCMC Kernel: recording step");
}

template class MCMC<double>;
template class MCMC<float>;

}  // namespace Orvanta
