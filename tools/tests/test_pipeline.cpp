// The whole study road on the example phantom: dicer -> fitting program per part -> joiner, with
// Levenberg-Marquardt alone and with MCMC after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "study_fixture.h"

namespace {

using namespace studytest;

// The model name is part of every program name the study runs: dicer_ and joiner_ get it as their
// suffix, and the fitting program is called by the bare name.
const std::string kModel = TOOLS_MODEL;
const std::string kPython = "/usr/bin/python3";

// The shell's status is 0 only when the interpreter starts and both imports succeed, so a missing
// Python and a missing module both lead to a skip rather than a failure.
bool havePhantomTools() {
  return std::system((kPython + " -c 'import nibabel, numpy' >/dev/null 2>&1").c_str()) == 0;
}

class StudyPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp returns at once and the test body does not run, so nothing below is created
    // for other models.
    if (kModel != "tensor") GTEST_SKIP() << "the phantom is a tensor study";
    if (!havePhantomTools()) GTEST_SKIP() << "needs " << kPython << " with nibabel and numpy";
    dir = scratchDir();
    const RunResult r =
        run(dir, kPython + " '" + std::string(TOOLS_SOURCE_DIR) + "/examples/make_phantom.py' phantom");
    // A fatal failure in SetUp also keeps the test body from running, so no test works on a
    // phantom that was not made.
    ASSERT_EQ(r.status, 0) << r.err;
    mask = readNifti(dir / "phantom" / "mask.nii.gz");
    truth = readNifti(dir / "phantom" / "truth.nii.gz");
    tissue = readNifti(dir / "phantom" / "tissue.nii.gz");
    fs::create_directories(dir / "parts");
    fs::create_directories(dir / "out");
  }

  std::string common() const {
    // The paths are relative and hold only with the scratch directory as the working directory.
    // The --nParts=3 here must agree with the loop over the parts in study().
    return " --data=phantom/data --maskfile=phantom/mask --partsdir=parts --outputdir=out --nParts=3"
           " --FixP=phantom/fixp.txt --CFP=phantom/cfp.txt --forcedir";
  }
  // Splits, fits every part and merges; returns the joiner's run.
  RunResult study(const std::string& methods, const std::string& joinerOnly = "") const {
    // The three steps depend on each other in this order: the fit reads what dicer split, and the
    // joiner reads what each fit wrote. The checks are EXPECT and not ASSERT because a fatal
    // assertion needs a function that returns void.
    RunResult r = run(dir, program("dicer_" + kModel) + common() + " --idPart=0 --logdir=log/dicer " + methods);
    EXPECT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 3; i++) {
      r = run(dir, program(kModel) + common() + " --idPart=" + std::to_string(i) + " --logdir=log/part_" +
                       std::to_string(i) + " " + methods);
      EXPECT_EQ(r.status, 0) << "part " << i << "\n" << r.err;
    }
    // joinerOnly reaches the joiner alone, so --keepTmp is not passed to dicer or to the fits. The
    // output type is fixed to NIFTI because the tests look for uncompressed single files ending in
    // .nii.
    return run(dir,
               program("joiner_" + kModel) + common() + " --idPart=0 --logdir=log/joiner " + methods + " " + joinerOnly,
               "VYROUTPUTTYPE=NIFTI");
  }

  std::set<std::string> outputNames() const {
    std::set<std::string> names;
    // A directory is listed in no defined order; the set makes the comparison with the expected
    // names independent of it.
    for (fs::directory_iterator it(dir / "out"), end; it != end; ++it) names.insert(it->path().filename().string());
    return names;
  }

  // Shape and geometry of an output against the mask; zero outside the mask.
  Image expectOnMaskGrid(const std::string& name, std::int64_t frames) const {
    SCOPED_TRACE(name);
    const Image out = readNifti(dir / "out" / (name + ".nii"));
    EXPECT_EQ(out.dim, (std::array<std::int64_t, 4>{{mask.dim[0], mask.dim[1], mask.dim[2], frames}}));
    EXPECT_EQ(out.sform, mask.sform);
    EXPECT_EQ(out.sformCode, mask.sformCode);
    EXPECT_EQ(out.qformCode, mask.qformCode);
    // Voxels outside the mask are counted and checked once, so a shifted image gives one failure
    // with a number instead of one per voxel. The mask has a single frame and is indexed by v
    // alone, the output by t * voxels + v.
    std::int64_t nonzeroOutside = 0;
    for (std::int64_t t = 0; t < frames; t++)
      for (std::int64_t v = 0; v < mask.voxels3d(); v++)
        if (mask.values[static_cast<std::size_t>(v)] <= 0.5 &&
            out.values[static_cast<std::size_t>(t * mask.voxels3d() + v)] != 0)
          nonzeroOutside++;
    EXPECT_EQ(nonzeroOutside, 0);
    return out;
  }

  // Mean over the frames of parameter p's image at voxel v.
  static double meanAt(const Image& im, std::int64_t v) {
    // With one frame this is the estimate itself, with MCMC it is the mean of the kept samples, so
    // both tests can share expectNearTruth.
    double sum = 0;
    for (std::int64_t t = 0; t < im.dim[3]; t++) sum += im.values[static_cast<std::size_t>(t * im.voxels3d() + v)];
    return sum / static_cast<double>(im.dim[3]);
  }

  // Mean fitted S0 and mean diffusivity per tissue against the truth.
  // Free water sits near the noise floor at b = 1000, so it gets its own margin.
  void expectNearTruth(std::int64_t frames, double freeWaterTolerance) const {
    std::vector<Image> params;
    for (int p = 0; p < 7; p++) params.push_back(expectOnMaskGrid("Param_" + std::to_string(p) + "_samples", frames));
    struct Sums {
      double s0 = 0, md = 0, mdTrue = 0, dxx = 0, dxxTrue = 0;
      int n = 0;
    };
    std::map<int, Sums> byTissue;
    const std::int64_t nv = mask.voxels3d();
    for (std::int64_t v = 0; v < nv; v++) {
      const int t = static_cast<int>(tissue.values[static_cast<std::size_t>(v)]);
      // Label 0 is left out of the comparison; the remaining labels get an entry on first use,
      // with all sums starting at 0.
      if (t == 0) continue;
      Sums& s = byTissue[t];
      s.n++;
      s.s0 += meanAt(params[0], v);
      // Parameters 1, 4 and 6 are the diagonal elements Dxx, Dyy and Dzz, so their mean is the
      // mean diffusivity. The truth image holds the parameters in the same order, one per frame.
      s.md += (meanAt(params[1], v) + meanAt(params[4], v) + meanAt(params[6], v)) / 3;
      const auto tv = [&](int p) { return truth.values[static_cast<std::size_t>(p * nv + v)]; };
      s.mdTrue += (tv(1) + tv(4) + tv(6)) / 3;
      s.dxx += meanAt(params[1], v);
      s.dxxTrue += tv(1);
    }
    // Each entry was counted at least once when it was created, so the divisions by n below cannot
    // be by zero.
    ASSERT_EQ(byTissue.size(), 4u);
    for (const auto& [t, s] : byTissue) {
      SCOPED_TRACE("tissue " + std::to_string(t));
      // Label 1 is the free water. With the usual 0.03 the mean diffusivity may be off by 0.03 and
      // Dxx by 0.09: a single element scatters more than the mean of three.
      const double tolerance = t == 1 ? freeWaterTolerance : 0.03;
      EXPECT_NEAR(s.s0 / s.n, 1000.0, 10.0);
      EXPECT_NEAR(s.md / s.n, s.mdTrue / s.n, tolerance);
      EXPECT_NEAR(s.dxx / s.n, s.dxxTrue / s.n, 3 * tolerance);
    }
  }

  fs::path dir;
  Image mask, truth, tissue;
};

TEST_F(StudyPipeline, LevenbergMarquardtFitsThePhantomAndRemovesTheParts) {
  // No method option means Levenberg-Marquardt alone, which gives one frame per parameter. Without
  // --keepTmp the joiner must also remove the parts directory, checked below.
  const RunResult r = study("");
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> expected;
  for (int p = 0; p < 7; p++) expected.insert("Param_" + std::to_string(p) + "_samples.nii");
  EXPECT_EQ(outputNames(), expected);
  expectNearTruth(1, 0.35);
  EXPECT_FALSE(fs::exists(dir / "parts"));

  // The outputs load in nibabel with the mask's affine.
  const RunResult check = run(dir, kPython + " -c \"import glob, nibabel as nib, numpy as np\n"
                                             "m = nib.load('phantom/mask.nii.gz')\n"
                                             "files = sorted(glob.glob('out/*.nii'))\n"
                                             "assert len(files) == 7, files\n"
                                             "for f in files:\n"
                                             "    i = nib.load(f)\n"
                                             "    assert np.allclose(i.affine, m.affine), f\n"
                                             "    assert i.shape == m.shape, f\n"
                                             "    assert i.get_data_dtype() == np.float64, f\n"
                                             "print('ok')\"");
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "ok\n") << check.err;
}

TEST_F(StudyPipeline, McmcAfterLevenbergMarquardtGivesSamplesAndEveryOutput) {
  // 40 jumps with every 10th kept give 40 / 10 = 4 samples, hence the 4 frames expected of the
  // parameter and Tau images below.
  const std::string methods = "--runMCMC --nj=40 --bi=40 --se=10 --rician --BIC_AIC --getPredictedSignal";
  const RunResult r = study(methods, "--keepTmp");
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> expected = {"PredictedSignal.nii", "BIC.nii", "AIC.nii", "Tau_samples.nii"};
  for (int p = 0; p < 7; p++) expected.insert("Param_" + std::to_string(p) + "_samples.nii");
  // Comparing whole sets also catches a file too many, such as a temporary left behind.
  EXPECT_EQ(outputNames(), expected);
  // With the Rician noise model the posterior of free water is broad, up to the bound of 5.
  expectNearTruth(4, 1.2);
  expectOnMaskGrid("Tau_samples", 4);
  expectOnMaskGrid("BIC", 1);
  expectOnMaskGrid("AIC", 1);
  const Image predicted = expectOnMaskGrid("PredictedSignal", 66);

  // The predicted signal of a white-matter voxel follows its data.
  const Image data = readNifti(dir / "phantom" / "data.nii.gz");
  const std::int64_t nv = mask.voxels3d();
  // The first voxel with label 3 stands for its tissue.
  std::int64_t v = 0;
  while (tissue.values[static_cast<std::size_t>(v)] != 3) v++;
  double err = 0;
  for (std::int64_t t = 0; t < 66; t++)
    err += std::fabs(predicted.values[static_cast<std::size_t>(t * nv + v)] -
                     data.values[static_cast<std::size_t>(t * nv + v)]);
  // The noise level is 1000 / 30, about 33, so the limit is three times that, 100, on the mean
  // over the 66 measurements.
  EXPECT_LT(err / 66, 3 * 1000.0 / 30) << "mean absolute residual against a noise level of 33";

  // --keepTmp: every part directory stays with the files the programs wrote.
  for (int i = 0; i < 3; i++)
    for (const char* name : {"data", "FixParam_0", "Param_6_samples", "Tau_samples", "PredictedSignal", "BIC", "AIC"})
      EXPECT_TRUE(fs::exists(dir / "parts" / ("part_" + std::to_string(i)) / name)) << i << " " << name;
}

}  // namespace
