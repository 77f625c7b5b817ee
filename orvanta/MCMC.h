// MCMC engine: samples the posterior of every voxel slot's parameters on the device.
//
//   Orvanta::MCMC<double> mcmc(data.getNvoxFit_part(), model.getBound_types(), model.getBounds_min(),
//                              model.getBounds_max(), model.getPrior_types(), model.getPriors_a(),
//                              model.getPriors_b(), model.getFixed());
//   mcmc.run(nvox, nmeas, CFP_Tsize, FixP_Tsize, meas, params, CFP, FixP, samples, tau);
//
// Each slot runs a Metropolis-within-Gibbs chain from the values in the parameter buffer: every free
// parameter in turn gets a Gaussian random-walk proposal, rejected outside its bounds and otherwise
// accepted with the Metropolis rule on likelihood times prior. Proposal widths start from the
// curvature of the fit and, every 40 iterations, move towards an acceptance rate of 0.44 during
// burn-in (and during recording unless --no_updateproposal).
//
// Likelihood: Gaussian noise with its precision marginalised under a Jeffreys prior,
// L ~ SSE^(-n/2); with --rician, the Rician likelihood with a noise precision tau that is sampled
// too (Jeffreys prior, random walk on log tau) and recorded beside the parameters.
//
// A slot whose signal (or a free parameter's derivative) is not finite at the chain's start, or whose
// likelihood there is NaN or infinite, runs no chain: its parameters, samples and tau are NaN.
//
// Chain state between launches: chain_param_state holds the proposal widths [slot][parameter],
// chain_voxel_state the current tau of each slot. The burn-in launch initialises both.
#pragma once

#include <array>
#include <vector>

#include "device/random.h"
#include "modelparameters.h"

namespace Orvanta {

template <typename T>
class MCMC {
 public:
  MCMC(int nvoxFit_part, std::vector<int> bound_types, std::vector<T> bounds_min, std::vector<T> bounds_max,
       std::vector<int> prior_types, std::vector<T> priors_a, std::vector<T> priors_b, std::vector<int> fixed);

  // Burn-in, then recording, over the nvox voxel slots of a sub-part; all pointers are device buffers.
  void run(int nvox, int nmeas, int CFP_Tsize, int FixP_Tsize, T* meas, T* params, T* CFP, T* FixP, T* samples,
           T* tau);

  int burninIterations() const { return niters_burnin; }
  int recordingIterations() const { return niters_recording; }
  int samplesPerVoxel() const { return nsamples; }
  int sampleSpacing() const { return sample_spacing; }
  bool updateProposal() const { return update_proposal; }
  bool rician() const { return use_rician; }
  bool debugOn() const { return debug_on; }
  int debugVoxel() const { return debugVOX; }

 private:
  int nvoxFit_part;
  int niters_burnin;
  int niters_recording;
  int nsamples;
  int sample_spacing;
  bool update_proposal;
  bool use_rician;
  curandStateXORWOW* rand_states = nullptr;
  T* chain_param_state = nullptr;
  T* chain_voxel_state = nullptr;
  std::array<int, NPARAMS> bound_types_host{};
  std::array<float, NPARAMS> bounds_min_host{};
  std::array<float, NPARAMS> bounds_max_host{};
  std::array<int, NPARAMS> prior_types_host{};
  std::array<float, NPARAMS> priors_a_host{};
  std::array<float, NPARAMS> priors_b_host{};
  std::array<int, NPARAMS> fixed_host{};
  bool debug_on;
  int debugVOX = 0;
};

// Random states for nvoxFit_part slots: whole blocks of 256.
inline long long randomStatesFor(int nvoxFit_part) { return (static_cast<long long>(nvoxFit_part) + 255) / 256 * 256; }

}  // namespace Orvanta
