// A model's mistakes as the fitting program meets them, through the test model `faulty`
// (models/tests/faulty): the spherical mean of a stick whose per-voxel fixed parameter leaves out the
// branch for b = 0 (the signal is NaN there) or gives the derivatives the wrong sign. A phantom of two
// tissues goes through dicer, the fitting program (two parts) and joiner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>

#include "study_fixture.h"

namespace {

using namespace studytest;

constexpr int kNx = 6, kNy = 4, kNz = 2, kParts = 2;
constexpr int kVoxels = kNx * kNy * kNz;
constexpr int kNames = 2;  // S0, D

struct Tissue {
  double p[kNames];
};
// Columns x < 3 and x >= 3.
const Tissue kTissues[2] = {{{1200, 1.5}}, {{800, 0.7}}};
const Tissue& tissueAt(int x) { return kTissues[x < 3 ? 0 : 1]; }

std::vector<double> bValues() {
  std::vector<double> b;
  for (double v : {0, 500, 1000, 1500, 2000, 3000})
    for (int repeat = 0; repeat < 2; repeat++) b.push_back(v);
  return b;
}

double stickMean(const Tissue& t, double bval) {
  const double x = bval / 1000 * t.p[1];
  return x <= 0 ? t.p[0] : t.p[0] * std::sqrt(M_PI / (4 * x)) * std::erf(std::sqrt(x));
}

class ModelFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchDir();
    const std::vector<double> b = bValues();
    // Rician noise from a fixed sequence, so the study is the same on every run.
    writeRicianStudy(dir, kNx, kNy, kNz, b, 777, [](int, int) { return true; },
                     [](int x, double bval) { return stickMean(tissueAt(x), bval); });
    writeText(dir / "grid.txt", "search[0]=(800,1000,1200)\nsearch[1]=(0.7,1,1.5)\n");
  }

  // Splits, fits every part and merges into out_<name>, with the fault of each voxel from `fault`;
  // returns the fits' standard error streams, part by part.
  std::vector<std::string> study(const std::string& name, int (*fault)(int x, int y, int z),
                                 const std::string& methods) const {
    Image faults(kNx, kNy, kNz);
    for (int z = 0; z < kNz; z++)
      for (int y = 0; y < kNy; y++)
        for (int x = 0; x < kNx; x++) faults.at(x, y, z) = fault(x, y, z);
    writeNifti(dir / ("fault_" + name + ".nii"), faults);
    writeText(dir / ("fixp_" + name + ".txt"), (dir / ("fault_" + name + ".nii")).string() + "\n");
    return splitFitMerge(dir, "faulty", name, kParts,
                         "--CFP=cfp.txt --FixP=fixp_" + name + ".txt --BIC_AIC --getPredictedSignal " + methods);
  }
  std::set<std::string> outputNames(const std::string& name) const { return entryNames(dir / ("out_" + name)); }
  Image output(const std::string& name, const std::string& file) const {
    return readNifti(dir / ("out_" + name) / file);
  }

  fs::path dir;
};

int noFault(int, int, int) { return 0; }
// The branch for b = 0 left out in a scattered fifth of the voxels, both tissues and both parts.
int nanAtZero(int x, int y, int z) { return (x + 2 * y + 3 * z) % 5 == 1 ? 1 : 0; }

struct Method {
  const char* name;
  const char* options;
  const char* says;  // where the first voxel's method starts, and its modelprobe command
};

// Each method gives the voxels whose model is NaN at b = 0 NaN in every output, with one warning per
// part that counts them and names the method, the first one's measurement and a modelprobe command of
// the point where that method starts; every other voxel is fitted bit for bit as in a study without
// them.
TEST_F(ModelFaults, NanModelGivesNanResultsAndOneWarningPerPartWithEveryMethod) {
  const std::string lm =
      "Levenberg-Marquardt starts (on the bounds) with the signal or a free parameter's derivative not finite at "
      "measurement 0 (counting from 0). Check the model's functions there with: modelprobe_faulty 1000 1 0 1 ";
  const std::string mcmc =
      "MCMC starts (on the bounds) with the signal not finite at measurement 0 (counting from 0). Check the "
      "model's functions there with: modelprobe_faulty 1000 1 0 1 ";
  const Method methods[] = {
      {"grid", "--gridSearch=grid.txt --no_LevMar",
       "no combination of the grid search has a finite cost; at combination 0 (counting from 0) the signal is not "
       "finite at measurement 0 (counting from 0). Check the model's functions there with: modelprobe_faulty 800 "
       "0.7 0 1 (the model's 2 parameters, then measurement 0's 1 common fixed value, then the voxel's 1 fixed "
       "value)"},
      {"lm", "", lm.c_str()},
      {"lm_no_iterations", "--iterLevMar=0", lm.c_str()},
      {"mcmc", "--no_LevMar --runMCMC --rician --nj=60 --bi=60 --se=10", mcmc.c_str()}};
  int faulty = 0;
  for (int z = 0; z < kNz; z++)
    for (int y = 0; y < kNy; y++)
      for (int x = 0; x < kNx; x++) faulty += nanAtZero(x, y, z);
  for (const Method& method : methods) {
    SCOPED_TRACE(method.name);
    const std::string clean = std::string(method.name) + "_clean", nan = std::string(method.name) + "_nan";
    for (const std::string& err : study(clean, noFault, method.options)) EXPECT_EQ(err, "");
    const std::vector<std::string> errors = study(nan, nanAtZero, method.options);
    long counted = 0;
    for (const std::string& err : errors) {
      long voxels = 0;
      const std::string w = notFiniteStartWarning(err, voxels);
      counted += voxels;
      // The first measurement has b = 0; the command evaluates the model there.
      EXPECT_NE(w.find(method.says), std::string::npos) << w;
    }
    EXPECT_EQ(counted, faulty);

    const std::set<std::string> names = outputNames(clean);
    EXPECT_EQ(outputNames(nan), names);
    EXPECT_EQ(names.count("Param_1_samples.nii"), 1u);
    for (const std::string& file : names) {
      SCOPED_TRACE(file);
      const Image fine = output(clean, file), withNan = output(nan, file);
      ASSERT_EQ(withNan.dim, fine.dim);
      int wrong = 0;
      for (std::int64_t t = 0; t < fine.dim[3]; t++)
        for (int z = 0; z < kNz; z++)
          for (int y = 0; y < kNy; y++)
            for (int x = 0; x < kNx; x++) {
              const bool isNan = nanAtZero(x, y, z) == 1;
              const double value = withNan.at(x, y, z, t);
              if ((isNan ? !std::isnan(value) : !sameBits(value, fine.at(x, y, z, t)) || std::isnan(value)) &&
                  wrong++ < 5)
                ADD_FAILURE() << "voxel " << x << "," << y << "," << z << " frame " << t << ": " << value
                              << " against " << fine.at(x, y, z, t);
            }
    }
  }
}

// Derivatives of the wrong sign in most voxels: Levenberg-Marquardt keeps their starting values and
// says so, once per part. Without iterations, with every parameter fixed, with the right derivatives,
// or starting at the fit it found before, it says nothing.
TEST_F(ModelFaults, WrongDerivativesInMostVoxelsGetTheLevenbergMarquardtWarning) {
  auto wrongSign = [](int x, int, int) { return x == 0 ? 0 : 2; };
  const std::string head = "ORVANTA Warning: Levenberg-Marquardt could not take a single step in ";
  const std::vector<std::string> errors = study("wrong", wrongSign, "");
  long counted = 0;
  for (const std::string& err : errors) {
    const std::vector<std::string> warnings = linesStarting(err, "ORVANTA Warning: ");
    ASSERT_EQ(warnings.size(), 1u) << err;
    ASSERT_EQ(warnings[0].rfind(head, 0), 0u) << warnings[0];
    counted += countAfter(warnings[0], head);
    EXPECT_NE(warnings[0].find(" voxels of this part: their starting values were kept. Check the model's derivatives "
                               "with modelprobe_faulty"),
              std::string::npos)
        << warnings[0];
  }
  EXPECT_EQ(counted, kVoxels - kNy * kNz);
  const Image s0 = output("wrong", "Param_0_samples.nii"), d = output("wrong", "Param_1_samples.nii");
  for (int z = 0; z < kNz; z++)
    for (int y = 0; y < kNy; y++)
      for (int x = 0; x < kNx; x++)
        if (x == 0) {
          EXPECT_NEAR(s0.at(x, y, z), kTissues[0].p[0], 0.02 * kTissues[0].p[0]);
          EXPECT_NEAR(d.at(x, y, z), kTissues[0].p[1], 0.1 * kTissues[0].p[1]);
        } else {
          EXPECT_EQ(s0.at(x, y, z), 1000);
          EXPECT_EQ(d.at(x, y, z), 1);
        }
  for (const std::string& err : study("still", wrongSign, "--iterLevMar=0")) EXPECT_EQ(err, "");
  for (const std::string& err : study("fixed", wrongSign, "--fixed=0,1")) EXPECT_EQ(err, "");
  for (const std::string& err : study("right", noFault, "")) EXPECT_EQ(err, "");
  writeText(dir / "init.txt", (dir / "out_right" / "Param_0_samples.nii").string() + "\n" +
                                  (dir / "out_right" / "Param_1_samples.nii").string() + "\n");
  for (const std::string& err : study("again", noFault, "--init_params=init.txt")) EXPECT_EQ(err, "");
  const Image before = output("right", "Param_1_samples.nii"), after = output("again", "Param_1_samples.nii");
  for (std::size_t v = 0; v < before.values.size(); v++) EXPECT_NEAR(after.values[v], before.values[v], 1e-6);
}

}  // namespace
