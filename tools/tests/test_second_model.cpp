// The programs of a second model, the test model `biexp` (models/tests/biexp): a bi-exponential
// decay with a branch on the b-value and no per-voxel fixed parameters, written with std:: maths for
// a plain T, so that every engine evaluates it on the scalar path. A phantom of two tissues goes
// through dicer (without --FixP), the fitting program and joiner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>

#include "study_fixture.h"

namespace {

using namespace studytest;

constexpr int kNx = 6, kNy = 4, kNz = 2, kParts = 2;
constexpr int kNames = 4;  // S0, f, d1, d2

struct Tissue {
  double p[kNames];
};
// Columns x < 3 and x >= 3.
const Tissue kTissues[2] = {{{1000, 0.7, 2.5, 0.5}}, {{800, 0.4, 1.5, 0.3}}};

std::vector<double> bValues() {
  std::vector<double> b;
  for (double v : {0, 0, 100, 200, 400, 600, 800, 1000, 1300, 1600, 2000, 2500, 3000})
    for (int repeat = 0; repeat < 2; repeat++) b.push_back(v);
  return b;
}

double biexp(const Tissue& t, double bval) {
  const double b = bval / 1000;
  return t.p[0] * (t.p[1] * std::exp(-b * t.p[2]) + (1 - t.p[1]) * std::exp(-b * t.p[3]));
}

// Voxel (x, y, z) is in the mask unless it is the first of its slice.
bool inMask(int x, int y) { return x + y > 0; }
const Tissue& tissueAt(int x) { return kTissues[x < 3 ? 0 : 1]; }

class SecondModel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchDir();
    const std::vector<double> b = bValues();
    // Rician noise from a fixed sequence, so the study is the same on every run.
    writeRicianStudy(dir, kNx, kNy, kNz, b, 12345, inMask,
                     [](int x, double bval) { return biexp(tissueAt(x), bval); });
    // Two values per parameter, the truth of both tissues among them.
    writeText(dir / "grid.txt",
              "search[0]=(800,1000)\nsearch[1]=(0.4,0.7)\nsearch[2]=(1.5,2.5)\nsearch[3]=(0.3,0.5)\n");
    fs::create_directories(dir / "parts");
    fs::create_directories(dir / "out");
  }

  std::string common() const {
    return " --data=data --maskfile=mask --partsdir=parts --outputdir=out --nParts=" + std::to_string(kParts) +
           " --CFP=cfp.txt --forcedir";
  }
  // Splits, fits every part and merges.
  void study(const std::string& methods) const {
    RunResult r = run(dir, program("dicer_biexp") + common() + " --idPart=0 --logdir=log/dicer " + methods);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (int i = 0; i < kParts; i++) {
      r = run(dir, program("biexp") + common() + " --idPart=" + std::to_string(i) + " --logdir=log/part_" +
                       std::to_string(i) + " " + methods);
      ASSERT_EQ(r.status, 0) << "part " << i << "\n" << r.err;
      EXPECT_EQ(r.err, "") << "part " << i;
    }
    r = run(dir, program("joiner_biexp") + common() + " --idPart=0 --logdir=log/joiner " + methods, "VYROUTPUTTYPE=NIFTI");
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::set<std::string> outputNames() const {
    std::set<std::string> names;
    for (fs::directory_iterator it(dir / "out"), end; it != end; ++it) names.insert(it->path().filename().string());
    return names;
  }

  // Mean of every parameter over the frames and the voxels of each tissue; 0 outside the mask.
  void expectNearTruth(const double (&tolerance)[kNames]) const {
    for (int p = 0; p < kNames; p++) {
      SCOPED_TRACE("parameter " + std::to_string(p));
      const Image im = readNifti(dir / "out" / ("Param_" + std::to_string(p) + "_samples.nii"));
      double sum[2] = {0, 0};
      int count[2] = {0, 0};
      for (std::int64_t t = 0; t < im.dim[3]; t++)
        for (int z = 0; z < kNz; z++)
          for (int y = 0; y < kNy; y++)
            for (int x = 0; x < kNx; x++) {
              const double v = im.at(x, y, z, t);
              if (!inMask(x, y)) {
                EXPECT_EQ(v, 0);
                continue;
              }
              sum[x < 3 ? 0 : 1] += v;
              count[x < 3 ? 0 : 1]++;
            }
      for (int t = 0; t < 2; t++)
        EXPECT_NEAR(sum[t] / count[t], kTissues[t].p[p], tolerance[p] * kTissues[t].p[p]) << "tissue " << t;
    }
  }

  fs::path dir;
};

TEST_F(SecondModel, GridSearchFindsTheTruthOnItsGrid) {
  study("--gridSearch=grid.txt --no_LevMar");
  for (int p = 0; p < kNames; p++) {
    const Image im = readNifti(dir / "out" / ("Param_" + std::to_string(p) + "_samples.nii"));
    for (int z = 0; z < kNz; z++)
      for (int y = 0; y < kNy; y++)
        for (int x = 0; x < kNx; x++)
          EXPECT_EQ(im.at(x, y, z), inMask(x, y) ? tissueAt(x).p[p] : 0) << p << " at " << x << "," << y << "," << z;
  }
}

TEST_F(SecondModel, LevenbergMarquardtAfterTheGridFitsThePhantom) {
  study("--gridSearch=grid.txt --BIC_AIC");
  std::set<std::string> expected = {"BIC.nii", "AIC.nii"};
  for (int p = 0; p < kNames; p++) expected.insert("Param_" + std::to_string(p) + "_samples.nii");
  EXPECT_EQ(outputNames(), expected);
  expectNearTruth({0.01, 0.05, 0.1, 0.1});
  EXPECT_FALSE(fs::exists(dir / "parts"));
}

TEST_F(SecondModel, RicianMcmcSamplesAroundTheTruth) {
  study("--runMCMC --rician --nj=200 --bi=200 --se=20 --getPredictedSignal");
  std::set<std::string> expected = {"PredictedSignal.nii", "Tau_samples.nii"};
  for (int p = 0; p < kNames; p++) expected.insert("Param_" + std::to_string(p) + "_samples.nii");
  EXPECT_EQ(outputNames(), expected);
  EXPECT_EQ(readNifti(dir / "out" / "Param_0_samples.nii").dim[3], 10);
  expectNearTruth({0.01, 0.05, 0.1, 0.1});
  // Tau is the noise precision, 1 / 4^2.
  const Image tau = readNifti(dir / "out" / "Tau_samples.nii");
  double sum = 0;
  int n = 0;
  for (std::int64_t t = 0; t < tau.dim[3]; t++)
    for (int z = 0; z < kNz; z++)
      for (int y = 0; y < kNy; y++)
        for (int x = 0; x < kNx; x++)
          if (inMask(x, y)) sum += tau.at(x, y, z, t), n++;
  EXPECT_NEAR(sum / n, 1.0 / 16, 0.3 / 16);
  // The predicted signal of the b = 0 measurements is S0, through the model's branch.
  const Image predicted = readNifti(dir / "out" / "PredictedSignal.nii");
  const Image s0 = readNifti(dir / "out" / "Param_0_samples.nii");
  double meanS0 = 0;
  for (std::int64_t t = 0; t < s0.dim[3]; t++) meanS0 += s0.at(4, 2, 1, t) / static_cast<double>(s0.dim[3]);
  EXPECT_NEAR(predicted.at(4, 2, 1, 0), meanS0, 1e-9 * meanS0);
}

TEST_F(SecondModel, DicerRefusesFixedParametersTheModelDoesNotHave) {
  writeText(dir / "fixp.txt", (dir / "mask.nii").string() + "\n");
  const RunResult r = run(dir, program("dicer_biexp") + common() + " --idPart=0 --logdir=log/dicer --FixP=fixp.txt");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("ORVANTA Error: This model does not need any Fixed Parameter"), std::string::npos) << r.err;
}

TEST(SecondModelProbe, PrintsTheSignalAndDerivativesOfBothBranches) {
  const fs::path dir = scratchDir();
  RunResult r = run(dir, program("modelprobe_biexp") + " 1000 0.6 2 0.5 1000");
  EXPECT_EQ(r.status, 1) << r.err;
  const double fast = std::exp(-2.0), slow = std::exp(-0.5);
  auto line = [](const std::string& label, double value) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: %.10g\n", label.c_str(), value);
    return std::string(text);
  };
  const std::string expected = "--- Test Model Functions ---\nModel parameters: 1000 0.6 2 0.5\n"
                               "Common fixed parameters: 1000\nFixed parameters:\n" +
                               line("Predicted signal", 1000 * (0.6 * fast + 0.4 * slow)) +
                               line("Derivative with respect to parameter 0", 0.6 * fast + 0.4 * slow) +
                               line("Derivative with respect to parameter 1", 1000 * (fast - slow)) +
                               line("Derivative with respect to parameter 2", -1000 * 0.6 * fast) +
                               line("Derivative with respect to parameter 3", -1000 * 0.4 * slow);
  EXPECT_EQ(r.out, expected);

  r = run(dir, program("modelprobe_biexp") + " 1000 0.6 2 0.5 0");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Predicted signal: 1000\nDerivative with respect to parameter 0: 1\n"
                       "Derivative with respect to parameter 1: 0\n"),
            std::string::npos)
      << r.out;

  // Four parameters, one common fixed value and no fixed parameter: five numbers.
  r = run(dir, program("modelprobe_biexp") + " 1000 0.6 2 0.5");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("\t4 Model_Parameters\n\t1 CFP[1]\n\t0 FIXP\n"), std::string::npos) << r.out;
}

// The README's example model is the test model, file for file, so the example compiles as shown.
TEST(SecondModelReadme, ShowsTheTestModelsFilesAsTheyAre) {
  const std::string readme = readText(fs::path(TOOLS_SOURCE_DIR) / "README.md");
  ASSERT_FALSE(readme.empty());
  for (const char* name : {"modelparameters.h", "modelfunctions.h", "biexp_priors"}) {
    const std::string file = readText(fs::path(TOOLS_SOURCE_DIR) / "models" / "tests" / "biexp" / name);
    ASSERT_FALSE(file.empty()) << name;
    const std::string block = "`models/biexp/" + std::string(name) + "`:\n\n```" +
                              (std::string(name) == "biexp_priors" ? "" : "cpp") + "\n" + file + "```\n";
    EXPECT_NE(readme.find(block), std::string::npos) << "the README shows another " << name;
  }
}

}  // namespace
