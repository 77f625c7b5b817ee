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
#include "orvanta/mcmc_chain.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/packed_model.h"

namespace Orvanta {

// One random state per voxel slot, every one from the same seed and its own subsequence.
__global__ void setup_randoms_kernel(curandStateXORWOW* states, double seed) {
  const long first = static_cast<long>(blockIdx.x) * blockDim.x + static_cast<long>(warpInBlock()) * device::kWarpThreads;
  for (int lane = laneId(); lane < device::kWarpThreads; lane += warpWidth())
    curand_init(static_cast<unsigned long long>(seed), static_cast<unsigned long long>(first + lane), 0ull,
                &states[first + lane]);
}

// The chain of one voxel slot per warp. For a model on packs (CPU backend) the block's first warp
// lays the common fixed values out in blocks of a SIMD pack's width of measurements for the packed
// likelihood.
template <typename T, bool RECORDING, bool UPDATE_PROPOSAL, bool RICIAN, bool DEBUG>
__global__ void mcmc_kernel(curandStateXORWOW* states, int nmeas, int CFP_Tsize, int FixP_Tsize, int niters,
                            int nsamples, int sample_spacing, int /*sample_spacing_again*/, T* meas, T* params,
                            T* chain_param_state, T* CFP, T* FixP, T* samples, T* tau_samples,
                            T* chain_voxel_state, int debugVOX) {
  T* cfp = sharedMemory<T>();
  const long slot = static_cast<long>(blockIdx.x) * warpsPerBlock() + warpInBlock();
  const T* y = meas + slot * nmeas;
  const T* fixp = FixP_Tsize > 0 ? FixP + slot * FixP_Tsize : FixP;
#if defined(ORVANTA_PACKED_MODEL)
  if (warpInBlock() == 0) device::simd::toPackBlocks(cfp, CFP, nmeas, CFP_Tsize);
  PackedSlotLikelihood<T, RICIAN> likelihood(nmeas, CFP_Tsize, FixP_Tsize, y, cfp, fixp);
#else
  copyToShared(cfp, CFP, nmeas * CFP_Tsize);
  ScalarSlotLikelihood<T, RICIAN> likelihood(nmeas, CFP_Tsize, y, cfp, fixp);
#endif
  runChain<T, RECORDING, UPDATE_PROPOSAL, RICIAN, DEBUG>(likelihood, states, slot, nmeas, niters, nsamples,
                                                         sample_spacing, params, chain_param_state, fixp, samples,
                                                         tau_samples, chain_voxel_state, debugVOX);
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
