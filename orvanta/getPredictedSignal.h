// The signal the fitted model predicts for every measurement of every voxel slot. After MCMC the
// prediction is the mean over the voxel's samples of the predicted signal.
#pragma once

namespace Orvanta {

template <typename T>
class getPredictedSignal {
 public:
  getPredictedSignal() = default;

  // All pointers are device buffers; predicted receives nvox x nmeas values, [slot][measurement].
  void run(int nvox, int nmeas, int nsamples, int CFP_Tsize, int FixP_Tsize, T* samples, T* CFP, T* FixP,
           T* predicted);
};

}  // namespace Orvanta
