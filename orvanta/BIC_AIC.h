// Bayesian and Akaike information criteria of the fitted model, per voxel slot.
//
// With n measurements, k = NPARAMS model parameters and ln L the largest log-likelihood over the
// voxel's parameter sets (the single estimate, or the MCMC samples):
//   BIC = -2 ln L + k ln n,  AIC = -2 ln L + 2 k.
// Gaussian noise: ln L is the log-likelihood at the maximum-likelihood noise variance RSS / n
// (floored so that a perfect fit stays finite).
// Rician noise (--rician with --runMCMC): ln L is the Rician log-likelihood with each set's recorded
// tau (noise precision).
#pragma once

namespace Orvanta {

template <typename T>
class BIC_AIC {
 public:
  explicit BIC_AIC(int nvox);

  // All pointers are device buffers; nvox is the number of voxel slots (a multiple of 8).
  void run(int nvox, int nmeas, int nsamples, int CFP_Tsize, int FixP_Tsize, T* meas, T* samples, T* CFP,
           T* FixP, T* BIC, T* AIC, T* tau);

  bool use_rician = false;
};

}  // namespace Orvanta
