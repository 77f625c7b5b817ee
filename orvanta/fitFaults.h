// What the fitting program tells about voxels that a model's mistakes kept from being fitted: voxels
// where a method could not start because the model's signal, a derivative that the method uses, or
// its cost is not finite there (the engines give them NaN results), and voxels where
// Levenberg-Marquardt could not take a single step.
//
//   Orvanta::StartRules<double> rules{bound types, lower, upper, fixed, grid};
//   Orvanta::ModelFaults<double> faults;
//   for each sub-part: faults.collect(rules, stages, results, first, size, nonFiniteData, ...);
//                      (stages: each method run, in order, with the values it started from)
//   std::string warning = faults.warning(nvox, "tensor");             // empty when there are none
//   std::string stuck = unmovedWarning(unmoved, nvox, "tensor");      // empty unless most voxels
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "modelfunctions.h"
#include "modelparameters.h"
#include "orvanta/fit_helpers.h"

namespace Orvanta {

enum class FitMethod { GridSearch, LevenbergMarquardt, MCMC };

// The grid of the grid search: gridCombs combinations of the parameters `params`, one after another.
template <typename T>
struct GridPoints {
  std::vector<int> params;
  int gridCombs = 0;
  const T* values = nullptr;
};

// What the engines apply to the values they are given before they start: the bounds (as the engines
// hold them, in single precision), the fixed flags, and the grid.
template <typename T>
struct StartRules {
  std::vector<int> boundTypes;
  std::vector<float> lower, upper;
  std::vector<int> fixed;
  GridPoints<T> grid;
};

// One method of a sub-part and the values it started from (NPARAMS per voxel slot).
template <typename T>
struct MethodStage {
  FitMethod method;
  std::vector<T> starts;
};

// The first measurement (from 0) at which the model's signal, or (withDerivatives) one of its
// derivatives with respect to a free parameter, is not finite at parameters P; cfp holds nmeas rows
// of CFP_Tsize values. -1 when all are finite.
template <typename T>
int firstNonFiniteMeasurement(const T* P, const T* cfp, int nmeas, int CFP_Tsize, const T* fixp,
                              bool withDerivatives, const std::vector<int>& fixed) {
  for (int m = 0; m < nmeas; m++) {
    const T* row = cfp + static_cast<long>(m) * CFP_Tsize;
    bool finite = std::isfinite(MODEL::model_signal(P, row, fixp));
    if (finite && withDerivatives) {
      T derivatives[NPARAMS];
      finite = std::isfinite(MODEL::model_signal_derivatives(P, row, fixp, derivatives));
      for (int i = 0; i < NPARAMS && finite; i++)
        finite = (static_cast<std::size_t>(i) < fixed.size() && fixed[i] != 0) || std::isfinite(derivatives[i]);
    }
    if (!finite) return m;
  }
  return -1;
}

// The shortest text that reads back as `value` (as modelprobe reads its arguments).
inline std::string exactText(double value) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, end.ptr);
}

// "1 value", "4 values".
inline std::string countOf(int n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Voxels of a part that the engines gave NaN results although their data were finite: a method
// could not start there.
template <typename T>
class ModelFaults {
 public:
  // Sub-part [first, first + size) of the part: `stages` the methods run, in order, each with the
  // values it was given; `results` the fitted parameters (NPARAMS per voxel, from `first` on);
  // `nonFiniteData` the part's voxels (ascending) with data that are not finite. The method that
  // left the first faulty voxel NaN is found, and the point where it started is evaluated
  // measurement by measurement.
  void collect(const StartRules<T>& rules, const std::vector<MethodStage<T>>& stages, const T* results, long first,
               long size, const std::vector<int>& nonFiniteData, const T* cfp, int nmeas, int CFP_Tsize,
               const T* fixp, int FixP_Tsize) {
    for (long v = 0; v < size; v++) {
      if (!allNaN(results + v * NPARAMS)) continue;
      const long voxel = first + v;
      if (std::binary_search(nonFiniteData.begin(), nonFiniteData.end(), voxel)) continue;
      if (count_++ > 0) continue;
      firstVoxel_ = voxel;
      if (stages.empty()) continue;
      std::size_t s = 0;  // the first method whose results are NaN
      while (s + 1 < stages.size() && !allNaN(stages[s + 1].starts.data() + v * NPARAMS)) s++;
      method_ = stages[s].method;
      const T* voxelFixp = fixp + voxel * FixP_Tsize;
      T P[NPARAMS];
      for (int i = 0; i < NPARAMS; i++) P[i] = stages[s].starts[v * NPARAMS + i];
      if (method_ == FitMethod::GridSearch) {
        combination_ = firstAdmissibleCombination(rules, P);
      } else {
        for (int i = 0; i < NPARAMS; i++)
          if (rules.fixed[i] == 0) P[i] = clampToBounds(P[i], rules.boundTypes[i], rules.lower[i], rules.upper[i]);
      }
      firstMeasurement_ = firstNonFiniteMeasurement(P, cfp, nmeas, CFP_Tsize, voxelFixp,
                                                    method_ == FitMethod::LevenbergMarquardt, rules.fixed);
      const int m = firstMeasurement_ >= 0 ? firstMeasurement_ : 0;
      std::string line;
      for (int i = 0; i < NPARAMS; i++) line += " " + exactText(P[i]);
      for (int i = 0; i < CFP_Tsize; i++) line += " " + exactText(cfp[static_cast<long>(m) * CFP_Tsize + i]);
      for (int i = 0; i < FixP_Tsize; i++) line += " " + exactText(voxelFixp[i]);
      line += " (the model's " + countOf(NPARAMS, "parameter") + ", then measurement " + std::to_string(m) + "'s " +
              countOf(CFP_Tsize, "common fixed value");
      if (FixP_Tsize > 0) line += ", then the voxel's " + countOf(FixP_Tsize, "fixed value");
      probeValues_ = line + ")";
    }
  }

  long count() const { return count_; }
  long firstVoxel() const { return firstVoxel_; }
  int firstMeasurement() const { return firstMeasurement_; }
  FitMethod method() const { return method_; }

  // The one warning of a part of nvox voxels; empty when no voxel is faulty.
  std::string warning(long nvox, const std::string& model) const {
    if (count_ == 0) return std::string();
    std::ostringstream msg;
    msg << count_ << " of the " << nvox
        << " voxels of this part have a model signal or cost that is not finite (NaN or infinite) where a fitting "
           "method starts: all their results are NaN. The first is the part's voxel "
        << firstVoxel_ << " (counting from 0), where ";
    const std::string at = firstMeasurement_ >= 0
                               ? " not finite at measurement " + std::to_string(firstMeasurement_) + " (counting from 0)"
                               : std::string();
    switch (method_) {
      case FitMethod::GridSearch:
        msg << "no combination of the grid search has a finite cost; at combination " << combination_
            << " (counting from 0) ";
        if (firstMeasurement_ >= 0) msg << "the signal is" << at;
        else msg << "the signal is finite but not the sum of squared residuals";
        break;
      case FitMethod::LevenbergMarquardt:
        msg << "Levenberg-Marquardt starts (on the bounds) ";
        if (firstMeasurement_ >= 0) msg << "with the signal or a free parameter's derivative" << at;
        else msg << "with a finite signal and derivatives but a sum of squared residuals that is not finite";
        break;
      case FitMethod::MCMC:
        msg << "MCMC starts (on the bounds) ";
        if (firstMeasurement_ >= 0) msg << "with the signal" << at;
        else msg << "with a finite signal but a cost that is not finite";
        break;
    }
    msg << ". Check the model's functions there with: modelprobe_" << model << probeValues_;
    return msg.str();
  }

 private:
  static bool allNaN(const T* values) {
    return std::all_of(values, values + NPARAMS, [](T x) { return std::isnan(x); });
  }

  // The first combination of the grid within the bounds, written into P; -1 when there is none.
  static long firstAdmissibleCombination(const StartRules<T>& rules, T (&P)[NPARAMS]) {
    const GridPoints<T>& grid = rules.grid;
    const int n = static_cast<int>(grid.params.size());
    for (long c = 0; c < grid.gridCombs; c++) {
      const T* point = grid.values + c * n;
      bool admissible = true;
      for (int g = 0; g < n; g++) {
        const int id = grid.params[g];
        admissible = admissible && withinBounds(point[g], rules.boundTypes[id], rules.lower[id], rules.upper[id]);
      }
      if (!admissible) continue;
      for (int g = 0; g < n; g++) P[grid.params[g]] = point[g];
      return c;
    }
    return -1;
  }

  long count_ = 0;
  long firstVoxel_ = -1;
  int firstMeasurement_ = -1;
  long combination_ = -1;
  FitMethod method_ = FitMethod::LevenbergMarquardt;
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
