// The parameter store of one part: per-voxel parameters, fixed parameters, samples and results on the
// host for the whole part, and on the device for one sub-part at a time; the common fixed parameters
// once for all voxels.
//
//   Orvanta::Parameters<double> params(model, data);
//   for each sub-part i:
//     meas = data.getMeasPart(i, nvox);
//     T* p = params.getParametersPart(i);           // [slot][parameter] on the device
//     engine.run(nvox, data.getNmeas(), params.getTsize_CFP(), params.getTsize_FixP(),
//                meas, p, params.getCFP(), params.getFixP_part(i));
//     params.copyParamsPartGPU2Host(i);
//     params.calculate_predictedSignal_BIC_AIC(0, i, meas);
//   params.copyParams2Samples();                    // without MCMC
//   params.writeSamples();                          // Param_<p>_samples, Tau_samples, PredictedSignal, BIC, AIC
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/host_memory.h"

#include "orvanta/BIC_AIC.h"
#include "orvanta/Model.h"
#include "orvanta/dMRI_Data.h"
#include "orvanta/getPredictedSignal.h"

namespace Orvanta {

// Finds the first value of `values`, row by row, that is NaN or infinite: true with its row and
// column (counted from 1), false when all are finite.
inline bool find_non_finite(const Matrix& values, int& row, int& column) {
  for (int r = 1; r <= values.Nrows(); r++)
    for (int c = 1; c <= values.Ncols(); c++)
      if (!std::isfinite(values(r, c))) {
        row = r;
        column = c;
        return true;
      }
  return false;
}

template <typename T>
class Parameters {
 public:
  Parameters(Model<T> model, dMRI_Data<T> data);
  ~Parameters() = default;
  Parameters(const Parameters&) = delete;
  Parameters& operator=(const Parameters&) = delete;

  T* getParametersPart(int part);
  T* getFixP_part(int part);
  T* getCFP() { return CFP_gpu; }
  int getTsize_CFP() const { return CFP_Tsize; }
  int getTsize_FixP() const { return FixP_Tsize; }
  T* getSamples() { return samples_gpu; }
  T* getTauSamples() { return tau_samples_gpu; }
  int getNsamples() const { return nsamples; }

  void copyParamsPartGPU2Host(int part);
  void copySamplesPartGPU2Host(int part);
  void calculate_predictedSignal_BIC_AIC(int use_samples, int part, T* meas);
  void copyParams2Samples();
  // Writes the results, with the split identity of the data beside them (FittedSplitId), unless the
  // part has been split again since its data was read (another identity, or another data file), or
  // another run is writing results into it: then nothing is written, and the run ends with an error.
  // Putting them in place that fails leaves the earlier results, or (when some were replaced
  // already) none, and says which.
  void writeSamples();

  // Host arrays (whole part, voxels in part order).
  const T* paramsHost() const { return params_host.data(); }
  const T* samplesHost() const { return samples_host; }
  const T* FixPHost() const { return FixP_host.data(); }
  const T* CFPHost() const { return CFP_host.data(); }
  const T* predSignalHost() const { return predSignal_host.data(); }
  const T* BICHost() const { return BIC_host.data(); }
  const T* AICHost() const { return AIC_host.data(); }
  const T* tauSamplesHost() const { return tau_samples_host.data(); }
  std::string partDirectory() const { return part_dir; }
  // Voxels (in part order, ascending) whose measurements or fixed parameters are not all finite;
  // every result of theirs is NaN.
  const std::vector<int>& nonFiniteVoxels() const { return nonfinite_voxels; }

 private:
  void readCommonFixedParameters();
  // Matrix k of the --CFP list, named in line listLine of listFile; entries that are not numbers end
  // the run.
  Matrix readCommonFixedMatrix(int k, const std::string& name, const std::string& listFile, int listLine) const;
  std::vector<double> readPartFile(const std::string& path, int rows, const std::string& message) const;
  // First voxel and voxel count of sub-part `part`; a part index out of range is fatal with `what`.
  void subPart(int part, const char* what, std::int64_t& first, std::int64_t& size) const;
  void findNonFiniteVoxels(const dMRI_Data<T>& data);
  // The one warning for starting values that were not finite in `voxels` voxels, for the
  // parameters `params`; `descriptionStarts`: the model description gave the values used instead.
  void warnNonFiniteStarts(std::int64_t voxels, const std::vector<int>& params, bool descriptionStarts) const;
  // Sets `perVoxel` values per voxel of `host` (voxels from `first`, `size` of them) to NaN for the
  // non-finite voxels among them.
  void markNonFinite(T* host, std::int64_t perVoxel, std::int64_t first, std::int64_t size) const;

  int nparams = 0;
  int nFixP = 0;
  int FixP_Tsize = 0;
  std::vector<int> FixP_sizes;
  device::LargeVector<T> FixP_host;
  T* FixP_gpu = nullptr;
  int nCFP = 0;
  int CFP_Tsize = 0;
  std::vector<int> CFP_sizes;
  std::vector<T> CFP_host;
  T* CFP_gpu = nullptr;
  int nvox = 0;
  int nmeas = 0;
  int nparts = 0;
  int size_part = 0;
  int size_last_part = 0;
  int nvoxFit_part = 0;
  device::LargeVector<T> params_host;
  T* params_gpu = nullptr;
  device::LargeVector<T> samples_store;  // the samples; without MCMC the parameters stand in for them
  T* samples_host = nullptr;
  T* samples_gpu = nullptr;
  int nsamples = 1;
  device::LargeVector<T> predSignal_host;
  T* predSignal_gpu = nullptr;
  getPredictedSignal<T> predSignal_engine;
  std::vector<T> BIC_host;
  T* BIC_gpu = nullptr;
  BIC_AIC<T> BIC_AIC_engine;
  std::vector<T> AIC_host;
  T* AIC_gpu = nullptr;
  device::LargeVector<T> tau_samples_host;
  T* tau_samples_gpu = nullptr;
  std::string part_dir;
  std::optional<std::string> split_identity;  // of the split the part data belongs to
  std::optional<FileIdentity> data_identity;  // of the part data file this fit read
  std::vector<int> nonfinite_voxels;
};

}  // namespace Orvanta
