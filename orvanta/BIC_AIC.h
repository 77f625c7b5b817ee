// Bayesian and Akaike information criteria of the fitted model, per voxel slot.
//
// With n measurements, k free parameters and the maximum of the log-likelihood ln L over the voxel's
// parameter sets:  BIC = -2 ln L + k ln n,  AIC = -2 ln L + 2 k.
// Gaussian noise: ln L is the log-likelihood at the maximum-likelihood noise variance, RSS / n.
// Rician noise (--rician with --runMCMC): ln L uses each set's recorded tau (noise precision) and
// counts tau as one more parameter.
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
