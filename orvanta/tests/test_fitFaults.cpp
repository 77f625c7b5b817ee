// The fitting program's account of voxels that a method could not start: which method, and the
// point where it started, as the engines see it (a grid's combination within the bounds, a start
// moved onto the bounds), through the tensor model.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvanta/fitFaults.h"

namespace {

using Orvanta::FitMethod;
using Orvanta::MethodStage;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// S0, Dxx, Dxy, Dxz, Dyy, Dyz, Dzz.
std::vector<double> tensor(double S0, double Dxx, double Dyz) { return {S0, Dxx, 0, 0, 1, Dyz, 1}; }

TEST(ModelFaults, NameTheMethodThatCouldNotStartAndWhereItStarted) {
  Orvanta::StartRules<double> rules;
  rules.boundTypes = {1, 3, 3, 3, 3, 3, 3};
  rules.lower = {0, 0, -5, -5, 0, -5, 0};
  rules.upper = {0, 5, 5, 5, 5, 5, 5};
  rules.fixed = {0, 0, 0, 0, 0, 0, 0};
  const std::vector<double> grid = {-1, 7, 2};  // Dxx: two values outside its bounds, then 2
  rules.grid = {{1}, 3, grid.data()};
  const std::vector<double> cfp = {0, 0, 0, 0, 1, 0, 0, 1000};  // b = 0, then b = 1000 along x
  const std::vector<double> fixp = {1, 1};                      // two voxels, no b-value scale
  const std::vector<double> fine = tensor(1000, 1, 0);
  const std::vector<double> nan(7, kNaN);
  auto both = [](std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  struct Case {
    const char* name;
    std::vector<MethodStage<double>> stages;  // voxel 1 is fitted, voxel 0 is not
    std::vector<int> fixed;
    FitMethod method;
    std::string says;
  };
  const Case cases[] = {
      {"grid",
       {{FitMethod::GridSearch, both(tensor(1000, 1, kNaN), fine)},
        {FitMethod::LevenbergMarquardt, both(nan, fine)},
        {FitMethod::MCMC, both(nan, fine)}},
       {},
       FitMethod::GridSearch,
       "where no combination of the grid search has a finite cost; at combination 2 (counting from 0) the signal "
       "is not finite at measurement 0 (counting from 0). Check the model's functions there with: modelprobe_tensor "
       "1000 2 0 0 1 nan 1 0 0 0 0 1 (the model's 7 parameters, then measurement 0's 4 common fixed values, then "
       "the voxel's 1 fixed value)"},
      // Dxx beyond its bound: moved onto it, unless it is fixed.
      {"lm",
       {{FitMethod::GridSearch, both(tensor(1000, 1, 0), fine)},
        {FitMethod::LevenbergMarquardt, both(tensor(1000, 7.5, kNaN), fine)}},
       {},
       FitMethod::LevenbergMarquardt,
       "where Levenberg-Marquardt starts (on the bounds) with the signal or a free parameter's derivative not finite "
       "at measurement 0 (counting from 0). Check the model's functions there with: modelprobe_tensor 1000 5 0 0 1 "
       "nan 1 0 0 0 0 1 ("},
      {"lm_fixed",
       {{FitMethod::LevenbergMarquardt, both(tensor(1000, 7.5, kNaN), fine)}},
       {0, 1, 0, 0, 0, 0, 0},
       FitMethod::LevenbergMarquardt,
       "modelprobe_tensor 1000 7.5 0 0 1 nan 1 0 0 0 0 1 ("},
      // A signal finite at every measurement whose squares overflow.
      {"mcmc",
       {{FitMethod::LevenbergMarquardt, both(tensor(1000, 1, 0), fine)},
        {FitMethod::MCMC, both(tensor(1e300, 1, 0), fine)}},
       {},
       FitMethod::MCMC,
       "where MCMC starts (on the bounds) with a finite signal but a cost that is not finite. Check the model's "
       "functions there with: modelprobe_tensor 1e+300 1 0 0 1 0 1 0 0 0 0 1 ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Orvanta::StartRules<double> caseRules = rules;
    if (!c.fixed.empty()) caseRules.fixed = c.fixed;
    Orvanta::ModelFaults<double> faults;
    // The last stage's results: voxel 0 NaN. Voxel 2 of the part (0 of the second sub-part) has data
    // that are not finite: its NaN results are not the model's.
    const std::vector<double> results = both(nan, fine);
    faults.collect(caseRules, c.stages, results.data(), 0, 2, {2}, cfp.data(), 2, 4, fixp.data(), 1);
    faults.collect(caseRules, c.stages, both(nan, nan).data(), 2, 1, {2}, cfp.data(), 2, 4, fixp.data(), 1);
    EXPECT_EQ(faults.count(), 1);
    EXPECT_EQ(faults.firstVoxel(), 0);
    EXPECT_EQ(faults.method(), c.method);
    const std::string warning = faults.warning(3, "tensor");
    EXPECT_EQ(warning.rfind("1 of the 3 voxels of this part have a model signal or cost that is not finite (NaN or "
                            "infinite) where a fitting method starts: all their results are NaN. The first is the "
                            "part's voxel 0 (counting from 0), ",
                            0),
              0u)
        << warning;
    EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
  }
  EXPECT_EQ(Orvanta::ModelFaults<double>().warning(3, "tensor"), "");
}

}  // namespace
