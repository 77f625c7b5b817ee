/*
 * Runs MCMC chains with the scalar likelihood over a set of voxel slots and returns the seconds
 * taken by the burn-in and recording launches. The host function first fills the bounds, prior and
 * fixed-parameter symbols, seeds one random state per slot and sizes the outputs, all before the
 * clock starts. It then launches the kernel twice over the same arrays, and each warp runs one
 * slot's chain. The samples and tau are local and dropped on return.
 */
#include "scalar_reference.h"

#include <array>
#include <cstdlib>

#include "bench/timing.h"
#include "device/launch.h"
#include "device/random.h"
#include "orvanta/mcmc_chain.h"
#include "orvanta/orvantaoptions.h"

namespace bench_mcmc {

namespace {

template <typename T, bool RECORDING, bool RICIAN>
__global__ void scalar_mcmc_kernel(curandStateXORWOW* states, int nmeas, int CFP_Tsize, int niters, int nsamples,
                                   int sample_spacing, T* meas, T* params, T* widths, T* CFP, T* FixP, T* samples,
                                   T* tau_samples, T* voxelState) {
  T* cfp = sharedMemory<T>();
  copyToShared(cfp, CFP, nmeas * CFP_Tsize);
  // Eight warps of 32 threads fill a 256-thread block, so block 3, warp 5 handles slot 29.
  const long slot = static_cast<long>(blockIdx.x) * warpsPerBlock() + warpInBlock();
  Orvanta::ScalarSlotLikelihood<T, RICIAN> likelihood(nmeas, CFP_Tsize, meas + slot * nmeas, cfp, FixP + slot);
  Orvanta::runChain<T, RECORDING, true, RICIAN, false>(likelihood, states, slot, nmeas, niters, nsamples,
                                                      sample_spacing, params, widths, FixP + slot, samples,
                                                      tau_samples, voxelState, 0);
}

}  // namespace

double scalarReferenceSeconds(int nslots, int nmeas, int CFP_Tsize, std::vector<double>& meas,
                              std::vector<double>& params, std::vector<double>& cfp, std::vector<double>& fixp,
                              const std::vector<int>& boundTypes, const std::vector<double>& lo,
                              const std::vector<double>& hi, bool rician) {
  const Orvanta::orvantaOptions& opts = Orvanta::orvantaOptions::getInstance();
  std::array<float, NPARAMS> lo32{}, hi32{}, zeros{};
  std::array<int, NPARAMS> none{};
  // The symbols below are filled by raw byte copies with float sizes, so the double bounds must be
  // narrowed first.
  for (int i = 0; i < NPARAMS; ++i) lo32[i] = static_cast<float>(lo[i]), hi32[i] = static_cast<float>(hi[i]);
  cudaMemcpyToSymbol(Orvanta::MCbound_types, boundTypes.data(), NPARAMS * sizeof(int));
  cudaMemcpyToSymbol(Orvanta::MCbounds_min, lo32.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(Orvanta::MCbounds_max, hi32.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(Orvanta::MCprior_types, none.data(), NPARAMS * sizeof(int));
  cudaMemcpyToSymbol(Orvanta::MCpriors_a, zeros.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(Orvanta::MCpriors_b, zeros.data(), NPARAMS * sizeof(float));
  cudaMemcpyToSymbol(Orvanta::MCfixed, none.data(), NPARAMS * sizeof(int));

  const int burnin = opts.nburn.value() > 1 ? opts.nburn.value() : 1;
  const int jumps = opts.njumps.value();
  const int spacing = opts.sampleevery.value();
  // Integer division drops the remainder: 1250 jumps at a spacing of 100 leave room for 12 samples
  // per slot. The spacing must not be 0.
  const int nsamples = jumps / spacing;
  std::vector<curandStateXORWOW> states(nslots);
  srand(static_cast<unsigned int>(static_cast<long long>(opts.seed.value()) + opts.idPart.value()));
  const double seed = static_cast<double>(rand());
  // The slot number selects the subsequence, so slots sharing one seed still draw different
  // numbers.
  for (int v = 0; v < nslots; ++v) curand_init(static_cast<unsigned long long>(seed), v, 0ull, &states[v]);
  std::vector<double> widths(static_cast<std::size_t>(nslots) * NPARAMS), voxelState(nslots);
  std::vector<double> samples(static_cast<std::size_t>(nslots) * NPARAMS * nsamples), tau(nslots * nsamples);

  const dim3 grid(static_cast<unsigned int>((nslots + 7) / 8)), block(256);
  const long long shared = static_cast<long long>(nmeas * CFP_Tsize) * sizeof(double) + 2752;
  const bench::Clock::time_point t0 = bench::Clock::now();
// RECORDING and RICIAN are template arguments and must be compile-time constants, hence the branch
// on rician below. The parentheses around the kernel keep its commas from splitting the macro
// argument.
#define BENCH_SCALAR_LAUNCH(RECORDING, RICIAN, ITERS)                                                           \
  DEVICE_LAUNCH((scalar_mcmc_kernel<double, RECORDING, RICIAN>), grid, block, shared)(                           \
      states.data(), nmeas, CFP_Tsize, ITERS, nsamples, spacing, meas.data(), params.data(), widths.data(),       \
      cfp.data(), fixp.data(), samples.data(), tau.data(), voxelState.data())
  if (rician) {
    // Burn-in has to come first: the recording launch gets the same states, params, widths and
    // voxelState arrays and starts from what they then hold.
    BENCH_SCALAR_LAUNCH(false, true, burnin);
    BENCH_SCALAR_LAUNCH(true, true, jumps);
  } else {
    BENCH_SCALAR_LAUNCH(false, false, burnin);
    BENCH_SCALAR_LAUNCH(true, false, jumps);
  }
#undef BENCH_SCALAR_LAUNCH
  // Waits for the launches to finish, so the clock covers their work.
  cudaDeviceSynchronize();
  return bench::secondsSince(t0);
}

}  // namespace bench_mcmc
