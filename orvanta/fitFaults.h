// What the fitting program tells about voxels that a model's mistakes kept from being fitted: voxels
// whose signal or cost is not finite where the fit starts (the engines give them NaN results), and
// voxels where Levenberg-Marquardt could not take a single step.
//
//   Orvanta::ModelFaults<double> faults;
//   for each sub-part: faults.collect(starts, results, first, size, nonFiniteData, ...);
//   std::string warning = faults.warning(nvox, "tensor");             // empty when there are none
//   std::string stuck = unmovedWarning(unmoved, nvox, "tensor");      // empty unless most voxels
#pragma once

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "modelfunctions.h"
#include "modelparameters.h"

namespace Orvanta {

// The first measurement (from 0) at which the model's signal or one of its derivatives is not
// finite at parameters P; cfp holds nmeas rows of CFP_Tsize values. -1 when all are finite.
template <typename T>
int firstNonFiniteMeasurement(const T* P, const T* cfp, int nmeas, int CFP_Tsize, const T* fixp) {
  for (int m = 0; m < nmeas; m++) {
    T derivatives[NPARAMS];
    const T* row = cfp + static_cast<long>(m) * CFP_Tsize;
    bool finite = std::isfinite(MODEL::model_signal(P, row, fixp)) &&
                  std::isfinite(MODEL::model_signal_derivatives(P, row, fixp, derivatives));
    for (int i = 0; i < NPARAMS && finite; i++) finite = std::isfinite(derivatives[i]);
    if (!finite) return m;
  }
  return -1;
}

// Voxels of a part that the engines gave NaN results although their data were finite: the model's
// signal or cost was not finite where the fit started.
template <typename T>
class ModelFaults {
 public:
  // Sub-part [first, first + size) of the part: `starts` its starting values and `results` the
  // fitted parameters (NPARAMS per voxel, from `first` on), `nonFiniteData` the part's voxels
  // (ascending) with data that are not finite. The first faulty voxel's starting values are
  // evaluated measurement by measurement.
  void collect(const T* starts, const T* results, long first, long size, const std::vector<int>& nonFiniteData,
               const T* cfp, int nmeas, int CFP_Tsize, const T* fixp, int FixP_Tsize) {
    for (long v = 0; v < size; v++) {
      const T* fitted = results + v * NPARAMS;
      if (!std::isnan(fitted[0]) || !std::all_of(fitted, fitted + NPARAMS, [](T x) { return std::isnan(x); }))
        continue;
      const long voxel = first + v;
      if (std::binary_search(nonFiniteData.begin(), nonFiniteData.end(), voxel)) continue;
      if (count_++ > 0) continue;
      firstVoxel_ = voxel;
      const T* voxelFixp = fixp + voxel * FixP_Tsize;
      firstMeasurement_ = firstNonFiniteMeasurement(starts + v * NPARAMS, cfp, nmeas, CFP_Tsize, voxelFixp);
      std::ostringstream line;
      line.precision(10);
      for (int i = 0; i < NPARAMS; i++) line << " " << starts[v * NPARAMS + i];
      const int m = firstMeasurement_ >= 0 ? firstMeasurement_ : 0;
      for (int i = 0; i < CFP_Tsize; i++) line << " " << cfp[static_cast<long>(m) * CFP_Tsize + i];
      for (int i = 0; i < FixP_Tsize; i++) line << " " << voxelFixp[i];
      probeValues_ = line.str();
    }
  }

  long count() const { return count_; }
  long firstVoxel() const { return firstVoxel_; }
  int firstMeasurement() const { return firstMeasurement_; }

  // The one warning of a part of nvox voxels; empty when no voxel is faulty.
  std::string warning(long nvox, const std::string& model) const {
    if (count_ == 0) return std::string();
    std::ostringstream msg;
    msg << count_ << " of the " << nvox
        << " voxels of this part have a model signal or cost that is not finite (NaN or infinite) where the fit "
           "starts: all their results are NaN. The first is the part's voxel "
        << firstVoxel_ << " (counting from 0)";
    if (firstMeasurement_ >= 0)
      msg << ", where the signal or a derivative is not finite at measurement " << firstMeasurement_
          << " (counting from 0) of its starting values";
    else
      msg << ", whose signal and derivatives are finite at its starting values but not its sum of squared "
             "residuals";
    msg << ". Check the model's functions there with: modelprobe_" << model << probeValues_;
    return msg.str();
  }

 private:
  long count_ = 0;
  long firstVoxel_ = -1;
  int firstMeasurement_ = -1;
  std::string probeValues_;
};

// The warning for `unmoved` voxels of a part of nvox where Levenberg-Marquardt accepted no step;
// empty unless they are more than half of the part.
inline std::string unmovedWarning(long unmoved, long nvox, const std::string& model) {
  if (2 * unmoved <= nvox) return std::string();
  std::ostringstream msg;
  msg << "Levenberg-Marquardt could not take a single step in " << unmoved << " of the " << nvox
      << " voxels of this part: their starting values were kept. Check the model's derivatives with modelprobe_"
      << model << " (against differences of its signal)";
  return msg.str();
}

}  // namespace Orvanta
