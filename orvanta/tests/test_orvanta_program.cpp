// End-to-end runs of the fitting program on a small part with known tensors: every output file,
// sample counts, bounds, posteriors against the truth, seeds, and the run's errors.
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "numerikon/numerikon.h"
#include "orvanta_test_support.h"
#include "tensor_phantom.h"

namespace {

#ifdef ORVANTA_PROGRAM
constexpr const char* kProgram = ORVANTA_PROGRAM;
#else
// An empty path makes SetUp skip each test of this fixture.
constexpr const char* kProgram = "";
#endif

using orvanta_test::ScratchDir;

// Returns the bytes unchanged, so two results can be compared exactly. A file that cannot be
// opened gives an empty string and no error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test works in a scratch directory of its own. SetUp writes part 0, the gradient tables and
// the lists naming them; run() starts the program there; out(), err() and result() read what the
// latest run left. Tests change a case by rewriting these files between runs.
class OrvantaProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(kProgram).empty()) GTEST_SKIP() << "the fitting program is not built";
    truth = phantom::variedTensors(kVoxels, 21);
    // Noise of standard deviation 20, a fiftieth of 1000.
    writePart(0, truth, 1000.0 / 50.0);
    // Text matrices of the protocol: 3 rows of directions, 1 row of b-values.
    const std::vector<double> cfp = phantom::protocol();
    std::ostringstream bvecs, bvals;
    for (int r = 0; r < 3; ++r) {
      // protocol() stores four values per measurement, while the text file wants one line per
      // component: the loops transpose, taking component r of measurement m from m * 4 + r.
      for (int m = 0; m < phantom::kMeasurements; ++m) bvecs << cfp[m * 4 + r] << (m + 1 < phantom::kMeasurements ? " " : "\n");
    }
    for (int m = 0; m < phantom::kMeasurements; ++m) bvals << cfp[m * 4 + 3] << " ";
    orvanta_test::writeText(dir.file("bvecs"), bvecs.str());
    orvanta_test::writeText(dir.file("bvals"), bvals.str() + "\n");
    // The blank line between the two names is deliberate input: the program has to skip it.
    orvanta_test::writeText(dir.file("cfp_list"), dir.file("bvecs") + "\n\n" + dir.file("bvals") + "\n");
    // The fixture writes no scale.nii.gz; the voxels' values are stored by writePart as
    // FixParam_0.
    orvanta_test::writeText(dir.file("fixp_list"), dir.file("scale.nii.gz") + "\n");
  }

  void writePart(int id, const std::vector<phantom::Params>& tensors, double sigma) {
    const std::string part = dir.file("part_" + std::to_string(id));
    std::filesystem::create_directories(part);
    // The seed depends on the part number, so two parts do not share their noise.
    phantom::Part p = phantom::makePart(tensors, phantom::defaultStart(), sigma, 40 + id);
    const int n = static_cast<int>(tensors.size());
    // makePart may add padding slots after the real voxels; they are cut off so that the file has
    // exactly n columns.
    p.meas.resize(static_cast<std::size_t>(n) * phantom::kMeasurements);
    orvanta_test::writeMatrix(part + "/data", phantom::kMeasurements, n, p.meas);
    orvanta_test::writeMatrix(part + "/FixParam_0", 1, n, std::vector<double>(n, 1.0));
    // Part 0's measurements are kept because later tests compare predictions with them or write
    // spoiled copies.
    if (id == 0) data = p.meas;
  }

  // Runs the program in the scratch directory; returns its exit status.
  int run(const std::string& options, int idPart = 0) {
    std::ostringstream cmd;
    // The caller's options come last, so a case can repeat --idPart or --nParts and its value
    // replaces the one given here. The redirections truncate both output files, so each run is
    // judged on its own text.
    cmd << "cd " << dir.str() << " && " << kProgram << " --data=data --maskfile=mask --partsdir=" << dir.str()
        << " --outputdir=" << dir.str() << " --idPart=" << idPart << " --nParts=2 --CFP=" << dir.file("cfp_list")
        << " --FixP=" << dir.file("fixp_list") << " --ld=" << dir.file("log") << " --forcedir " << options << " > "
        << dir.file("stdout") << " 2> " << dir.file("stderr");
    const int status = std::system(cmd.str().c_str());
    // A program ended by a signal gives -1, which matches none of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return slurp(dir.file("stdout")); }
  std::string err() const { return slurp(dir.file("stderr")); }

  std::vector<double> result(const std::string& name, int& rows, int idPart = 0) const {
    int cols = 0;
    // The values come voxel by voxel, `rows` for each: sample k of voxel v is values[v * rows +
    // k], so with 50 rows sample 4 of voxel 2 is element 104.
    std::vector<double> values = orvanta_test::readMatrix(dir.file("part_" + std::to_string(idPart) + "/" + name), rows, cols);
    // The column count is checked for part 0 alone, whose size is fixed; for another part the
    // caller checks the size itself.
    EXPECT_EQ(cols, idPart == 0 ? kVoxels : cols) << name;
    return values;
  }
  std::vector<double> samples(int p, int& rows) const { return result("Param_" + std::to_string(p) + "_samples", rows); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file("part_0/" + name)); }

  static constexpr int kVoxels = 40;
  ScratchDir dir;
  std::vector<phantom::Params> truth;
  std::vector<double> data;
};

TEST_F(OrvantaProgram, LevenbergMarquardtWritesOneEstimatePerVoxelWithCriteriaAndPrediction) {
  // An assertion, not an expectation: without a successful run the files read below would be
  // missing.
  ASSERT_EQ(run("--BIC_AIC --getPredictedSignal"), 0) << err();
  const std::string text = out();
  EXPECT_NE(text.find("...................Allocated GPU 0..................."), std::string::npos);
  // These numbers count the pieces this run is split into, not the parts of the study: run()
  // passes --nParts=2 and the text still says 1 of 1.
  EXPECT_NE(text.find("Part 1 of 1: processing 40 voxels"), std::string::npos);
  EXPECT_NE(text.find("Shared Memory used in Levenberg-Marquardt kernel: 3424"), std::string::npos);
  EXPECT_NE(text.find("Part processed in: "), std::string::npos);
  for (int p = 0; p < NPARAMS; ++p) {
    int rows = 0;
    const std::vector<double> est = samples(p, rows);
    ASSERT_EQ(rows, 1);
    for (int v = 0; v < kVoxels; ++v) {
      // S0 is judged against its own size, tensor elements against the mean diffusivity:
      // off-diagonal elements can be close to 0, where a tolerance relative to themselves would be
      // meaningless.
      const double scale = p == 0 ? truth[v][0] : phantom::meanDiffusivity(truth[v].data());
      EXPECT_NEAR(est[v], truth[v][p], 0.15 * scale) << "parameter " << p << " voxel " << v;
    }
  }
  int rows = 0;
  const std::vector<double> bic = result("BIC", rows);
  EXPECT_EQ(rows, 1);
  const std::vector<double> aic = result("AIC", rows);
  // Both criteria share the likelihood term and differ in the penalty per parameter: ln 66, about
  // 4.19, for BIC and 2 for AIC.
  for (int v = 0; v < kVoxels; ++v) EXPECT_GT(bic[v], aic[v]);  // ln 66 > 2
  const std::vector<double> predicted = result("PredictedSignal", rows);
  ASSERT_EQ(rows, phantom::kMeasurements);
  double worst = 0;
  // The prediction is compared with the noisy measurements, so the largest difference contains the
  // noise itself; six standard deviations are 120.
  for (std::size_t k = 0; k < predicted.size(); ++k) worst = std::max(worst, std::fabs(predicted[k] - data[k]));
  EXPECT_LT(worst, 6 * 1000.0 / 50.0);
  // Tau is recorded by the Rician MCMC alone.
  EXPECT_FALSE(exists("Tau_samples"));
}

TEST_F(OrvantaProgram, LargePartIsFittedInTwoSubParts) {
  // One sub-part takes 12800 voxels, so 19210 leaves 6410 for the second, the number expected in
  // the output.
  const int n = 19210;
  // Without noise the fit has to return the true tensors, which permits the tolerance of 1e-6
  // below.
  writePart(1, phantom::variedTensors(n, 4), 0.0);
  ASSERT_EQ(run("", 1), 0) << err();
  EXPECT_NE(out().find("Part 2 of 2: processing 6410 voxels"), std::string::npos);
  const std::vector<phantom::Params> t = phantom::variedTensors(n, 4);
  int rows = 0;
  const std::vector<double> s0 = result("Param_0_samples", rows, 1);
  const std::vector<double> dyz = result("Param_5_samples", rows, 1);
  ASSERT_EQ(s0.size(), static_cast<std::size_t>(n));
  // The first and last voxel and the two on either side of the seam: a wrong offset when the
  // sub-parts are joined would show at 12799 or 12800.
  for (int v : {0, 12799, 12800, n - 1}) {
    EXPECT_NEAR(s0[v] / t[v][0], 1.0, 1e-6) << v;
    EXPECT_NEAR(dyz[v], t[v][5], 1e-6) << v;
  }
}

TEST_F(OrvantaProgram, McmcSamplesHaveTheirCountsBoundsPosteriorsAndSeeds) {
  // 400 jumps with every 8th recorded make 50 samples.
  const std::string mcmc = "--runMCMC --nj=400 --se=8 --bi=400 --BIC_AIC --getPredictedSignal";
  ASSERT_EQ(run(mcmc), 0) << err();
  EXPECT_NE(out().find("Shared Memory used in MCMC kernel: 4864"), std::string::npos);
  int inside = 0, total = 0;
  std::vector<std::string> first;
  for (int p = 0; p < NPARAMS; ++p) {
    int rows = 0;
    const std::vector<double> s = samples(p, rows);
    ASSERT_EQ(rows, 50);
    // The raw bytes are kept for the comparison with the later runs, which overwrite these files.
    first.push_back(slurp(dir.file("part_0/Param_" + std::to_string(p) + "_samples")));
    for (int v = 0; v < kVoxels; ++v) {
      double mean = 0, var = 0;
      for (int k = 0; k < rows; ++k) mean += s[v * rows + k];
      mean /= rows;
      for (int k = 0; k < rows; ++k) var += std::pow(s[v * rows + k] - mean, 2);
      const double sd = std::sqrt(var / (rows - 1));
      for (int k = 0; k < rows; ++k) {
        const double x = s[v * rows + k];
        // S0 is bounded below by 0 and open above, the diagonal elements lie in 0 to 5 and the
        // off-diagonal ones in -5 to 5.
        const double lo = p == 0 ? 0.0 : (p == 1 || p == 4 || p == 6) ? 0.0 : -5.0;
        const double hi = p == 0 ? INFINITY : 5.0;
        EXPECT_TRUE(x >= lo && x <= hi) << "parameter " << p << ": " << x;
      }
      ++total;
      if (std::fabs(mean - truth[v][p]) <= 3.5 * sd) ++inside;
    }
  }
  // Seven parameters of 40 voxels are 280 posteriors, of which at least 266 must hold the truth
  // within 3.5 standard deviations. A few misses are allowed because each spread is estimated from
  // 50 correlated samples.
  EXPECT_GE(inside, 0.95 * total);
  int rows = 0;
  // Called for the column check inside result(); the values themselves are not examined.
  result("BIC", rows);
  result("PredictedSignal", rows);
  EXPECT_EQ(rows, phantom::kMeasurements);
  EXPECT_FALSE(exists("Tau_samples"));

  // The same seed gives the same samples; another seed, or no seed given, other ones.
  ASSERT_EQ(run(mcmc), 0) << err();
  // Byte for byte, so the two runs must agree in each written sample and in the file header as
  // well.
  for (int p = 0; p < NPARAMS; ++p) EXPECT_EQ(slurp(dir.file("part_0/Param_" + std::to_string(p) + "_samples")), first[p]);
  ASSERT_EQ(run(mcmc + " --seed=77"), 0) << err();
  EXPECT_NE(slurp(dir.file("part_0/Param_0_samples")), first[0]);
}

TEST_F(OrvantaProgram, RicianMcmcRecordsTauSamples) {
  ASSERT_EQ(run("--runMCMC --rician --nj=200 --se=20 --bi=200"), 0) << err();
  int rows = 0;
  const std::vector<double> tau = result("Tau_samples", rows);
  ASSERT_EQ(rows, 10);
  for (double t : tau) EXPECT_GT(t, 0.0);
  double mean = 0;
  for (double t : tau) mean += t;
  mean /= tau.size();
  // The expected precision is 1 / 400 = 0.0025. The margin is wide because each voxel contributes
  // just 10 samples after a short burn-in.
  EXPECT_NEAR(mean * 20.0 * 20.0, 1.0, 0.3);  // noise of standard deviation 20
}

TEST_F(OrvantaProgram, GridSearchAloneFixedParametersAndDebugVoxel) {
  // 4 values of S0 times 3 of Dxx make 12 combinations, numbered from 0, hence "combination 11"
  // for the last one in the debug run below.
  orvanta_test::writeText(dir.file("grid"), "// S0 and Dxx\nsearch[0]=(500,1000,1500,2000)\nsearch[1]=(0.5,1,1.5)\n");
  // Without Levenberg-Marquardt nothing refines the grid's answer, so each searched parameter must
  // come out exactly as one of its listed values.
  ASSERT_EQ(run("--gridSearch=" + dir.file("grid") + " --no_LevMar"), 0) << err();
  EXPECT_NE(out().find("Shared Memory used in GridSearch kernel: 3168"), std::string::npos);
  int rows = 0;
  const std::vector<double> s0 = samples(0, rows);
  const std::vector<double> dxx = samples(1, rows);
  const std::vector<double> dzz = samples(6, rows);
  for (int v = 0; v < kVoxels; ++v) {
    EXPECT_TRUE(s0[v] == 500 || s0[v] == 1000 || s0[v] == 1500 || s0[v] == 2000) << s0[v];
    EXPECT_TRUE(dxx[v] == 0.5 || dxx[v] == 1 || dxx[v] == 1.5) << dxx[v];
    EXPECT_EQ(dzz[v], 1.0);  // not searched: the starting value
  }

  // Holds the three off-diagonal elements at their starting value of 0, while the others are still
  // fitted.
  ASSERT_EQ(run("--fixed=2,3,5"), 0) << err();
  for (int p : {2, 3, 5}) {
    const std::vector<double> est = samples(p, rows);
    for (int v = 0; v < kVoxels; ++v) EXPECT_EQ(est[v], 0.0);
  }
  const std::vector<double> fitted = samples(1, rows);
  // Dxx starts at 1 and is free: an unchanged value would mean that --fixed had stopped the whole
  // fit.
  EXPECT_NE(fitted[0], 1.0);

  // --debug selects the printing instances of every engine for that voxel slot.
  ASSERT_EQ(run("--gridSearch=" + dir.file("grid") + " --runMCMC --nj=2 --se=1 --bi=1 --iterLevMar=2 --debug=3"), 0)
      << err();
  const std::string text = out();
  EXPECT_NE(text.find("GridSearch voxel 3 combination 11"), std::string::npos);
  EXPECT_NE(text.find("Levenberg-Marquardt voxel 3 iteration 1"), std::string::npos);
  EXPECT_NE(text.find("MCMC voxel 3 recording iteration 1"), std::string::npos);
  // The space after the number matters: the search must match voxel 4 itself, showing that other
  // slots stay silent.
  EXPECT_EQ(text.find("voxel 4 "), std::string::npos);
}

TEST_F(OrvantaProgram, BadRunsEndWithTheirErrors) {
  struct Case {
    std::string options;
    int status;
    std::string message;
  };
  // Status 2 comes from the option parser, for a value it rejects or for --help; 255 is for errors
  // found after the options were read.
  const std::vector<Case> cases = {
      {"--no_LevMar", 255,
       "ORVANTA Error: You must select at least one method to fit the model: GridSearch, Levenberg_Marquardt or MCMC"},
      {"--runMCMC --nj=10 --se=25", 255, "ORVANTA Error: If MCMC is run, the method must record at least one sample"},
      {"--runMCMC --se=0", 255, "ORVANTA Error: "},
      {"--priors=" + dir.file("missing"), 255, "ORVANTA Error: Unable to open file with Priors information: "},
      {"--idPart=5", 255,
       "ORVANTA Error: part 5 does not exist in " + dir.str() + ": --idPart must lie between 0 and 1 with --nParts=2"},
      {"--idPart=-1", 255, "ORVANTA Error: part -1 does not exist in " + dir.str() + ": --idPart must lie between"},
      {"--idPart=1", 255,
       "ORVANTA Error: part 1 does not exist in " + dir.str() + ": there is no directory " + dir.str() + "/part_1"},
      {"--nParts=0", 255, "ORVANTA Error: part 0 does not exist in " + dir.str() + ": --nParts must be at least 1, not 0"},
      {"--fixed=1,,x", 2, "--fixed: Couldn't read \"1,,x\" as parameter ids separated by commas"},
      {"--iterLevMar=-1", 2, "--iterLevMar: The maximum number of iterations must be 0 or more, not -1!"},
      {"--runMCMC --bi=-1", 2, "--bi: The number of burn-in jumps must be 0 or more, not -1!"},
      {"--nj=-5", 2, "--nj: The number of MCMC jumps must be 0 or more, not -5!"},
      {"--se=-2", 2,
       "--se: The number of jumps between samples must be 0 or more (at least 1 with --runMCMC), not -2!"},
      {"--gridSearch=" + dir.file("badgrid"), 255,
       "ORVANTA Error: Unable to read line 2 of the GridSearch file " + dir.file("badgrid") + ": search[1]=(0.1,0.2"},
      {"--help", 2, "ORVANTA"},
      // A description or a grid that is a folder, empty or comments only is no description or grid.
      {"--priors=" + dir.str(), 255,
       "ORVANTA Error: Unable to open file with Priors information: " + dir.str() + " (it is a folder, not a file)\n"},
      {"--priors=" + dir.file("empty"), 255,
       "ORVANTA Error: The model description file " + dir.file("empty") + " holds no statement"},
      {"--priors=" + dir.file("comments"), 255,
       "ORVANTA Error: The model description file " + dir.file("comments") + " holds no statement"},
      {"--gridSearch=" + dir.str() + " --no_LevMar", 255,
       "ORVANTA Error: Unable to open GridSearch file configuration: " + dir.str() + " (it is a folder, not a file)\n"},
      {"--gridSearch=" + dir.file("empty") + " --no_LevMar", 255,
       "ORVANTA Error: The GridSearch file " + dir.file("empty") + " holds no search[...] line"},
      {"--gridSearch=" + dir.file("comments") + " --no_LevMar", 255,
       "ORVANTA Error: The GridSearch file " + dir.file("comments") + " holds no search[...] line"},
  };
  // These files are written after the table that names them, which is fine because the table holds
  // paths only. The second line of badgrid lacks its closing parenthesis.
  orvanta_test::writeText(dir.file("badgrid"), "search[0]=(500,1000)\nsearch[1]=(0.1,0.2\n");
  orvanta_test::writeText(dir.file("empty"), "");
  orvanta_test::writeText(dir.file("comments"), "// nothing here\n\n");
  for (const Case& c : cases) {
    // Adds the options to any failure message, since all cases share the same expectations.
    SCOPED_TRACE(c.options);
    EXPECT_EQ(run(c.options), c.status);
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    // The final timing line must be absent: a bad run may not report a processed part.
    EXPECT_EQ(out().find("Part processed in: "), std::string::npos);
  }
  // Without MCMC the sample spacing is never used.
  EXPECT_EQ(run("--se=0"), 0) << err();
  // A burn-in of 0 jumps is valid.
  EXPECT_EQ(run("--runMCMC --bi=0 --nj=20 --se=10"), 0) << err();
  int rows = 0;
  samples(0, rows);
  // 20 jumps with every 10th recorded.
  EXPECT_EQ(rows, 2);
  // A part directory without its data file.
  std::filesystem::create_directories(dir.file("part_1"));
  // The directory now exists but is empty, so the message has to name the missing data file
  // instead of the missing directory.
  EXPECT_EQ(run("", 1), 255);
  EXPECT_NE(err().find("ORVANTA Error: part 1 does not exist in " + dir.str() + ": there is no file " +
                       dir.file("part_1/data")),
            std::string::npos)
      << err();
}

// The same part fitted with and without a NaN voxel and an infinite one: those two voxels come out
// NaN in every result file, and every other voxel's results are the same to the bit.
TEST_F(OrvantaProgram, NonFiniteVoxelsComeOutNaNAndLeaveTheOthersUnchanged) {
  orvanta_test::writeText(dir.file("grid"), "search[0]=(500,1000,1500)\nsearch[1]=(0.5,1,1.5)\n");
  // One entry for each path results can take: Levenberg-Marquardt, grid search alone, Gaussian
  // MCMC and Rician MCMC.
  const std::vector<std::string> methods = {
      "--BIC_AIC --getPredictedSignal",
      "--gridSearch=" + dir.file("grid") + " --no_LevMar --BIC_AIC --getPredictedSignal",
      "--runMCMC --nj=100 --se=10 --bi=100 --BIC_AIC --getPredictedSignal",
      "--runMCMC --rician --nj=100 --se=10 --bi=100 --BIC_AIC --getPredictedSignal",
  };
  std::vector<std::string> files = {"PredictedSignal", "BIC", "AIC", "Tau_samples"};
  for (int p = 0; p < NPARAMS; ++p) files.push_back("Param_" + std::to_string(p) + "_samples");
  const int nanVoxel = 5, infVoxel = 22;
  std::vector<double> spoiled = data;
  // A single bad measurement in each voxel, at different positions, must be enough to make the
  // whole voxel NaN.
  spoiled[nanVoxel * phantom::kMeasurements + 30] = NAN;
  spoiled[infVoxel * phantom::kMeasurements + 3] = INFINITY;

  for (const std::string& method : methods) {
    SCOPED_TRACE(method);
    // The previous method left the spoiled data in place, so the clean file is written again
    // first.
    orvanta_test::writeMatrix(dir.file("part_0/data"), phantom::kMeasurements, kVoxels, data);
    // Files survive from run to run. A Tau_samples left by an earlier run would be found by
    // exists() and compared although the present method did not write it.
    std::filesystem::remove(dir.file("part_0/Tau_samples"));
    ASSERT_EQ(run(method), 0) << err();
    EXPECT_EQ(err().find("ORVANTA Warning"), std::string::npos) << err();
    std::map<std::string, std::vector<double>> clean;
    for (const std::string& f : files)
      if (exists(f)) {
        int rows = 0;
        clean[f] = result(f, rows);
      }
    // Eleven files with the Rician model, ten without, because Tau_samples is then absent. A
    // result that was not written at all is caught here and not silently left out of the
    // comparison.
    ASSERT_EQ(clean.size(), files.size() - (method.find("--rician") == std::string::npos ? 1 : 0));

    orvanta_test::writeMatrix(dir.file("part_0/data"), phantom::kMeasurements, kVoxels, spoiled);
    ASSERT_EQ(run(method), 0) << err();
    // Comparing the whole text proves that there is one warning for both voxels together and
    // nothing else on the error stream.
    EXPECT_EQ(err(),
              "ORVANTA Warning: 2 of the 40 voxels of this part have measurements or fixed parameters that are not "
              "finite (NaN or infinite): all their results are NaN\n");
    for (const auto& [f, before] : clean) {
      SCOPED_TRACE(f);
      int rows = 0;
      const std::vector<double> after = result(f, rows);
      ASSERT_EQ(after.size(), before.size());
      // Values per voxel differ from file to file: one per measurement for PredictedSignal and one
      // per sample for the parameters.
      const std::size_t perVoxel = before.size() / kVoxels;
      for (int v = 0; v < kVoxels; ++v)
        for (std::size_t k = v * perVoxel; k < (v + 1) * perVoxel; ++k) {
          if (v == nanVoxel || v == infVoxel)
            EXPECT_TRUE(std::isnan(after[k])) << "voxel " << v;
          else
            EXPECT_EQ(std::memcmp(&after[k], &before[k], sizeof(double)), 0) << "voxel " << v << ": " << after[k];
        }
    }
  }
}

// Starting values (--init_params) that are NaN or infinite: those parameters of those voxels start
// from the model description's values, with one warning, so every result is the same to the bit as a
// fit whose part files hold the description's values there instead. Voxel 30 is NaN throughout, so
// it is fitted exactly as from the default start.
TEST_F(OrvantaProgram, NonFiniteStartingValuesStartFromTheModelDescription) {
  orvanta_test::writeText(dir.file("grid"), "search[0]=(500,1000,1500)\nsearch[1]=(0.5,1,1.5)\n");
  const std::vector<std::string> methods = {
      "--BIC_AIC --getPredictedSignal",
      "--gridSearch=" + dir.file("grid") + " --no_LevMar --BIC_AIC --getPredictedSignal",
      "--runMCMC --nj=100 --se=10 --bi=100 --BIC_AIC --getPredictedSignal",
      "--runMCMC --no_LevMar --nj=100 --se=10 --bi=100 --BIC_AIC --getPredictedSignal",
  };
  std::vector<std::string> files = {"PredictedSignal", "BIC", "AIC"};
  for (int p = 0; p < NPARAMS; ++p) files.push_back("Param_" + std::to_string(p) + "_samples");

  // Starts of their own, half way from the description's values to the truth.
  const phantom::Params described = phantom::defaultStart();
  std::vector<std::vector<double>> starts(NPARAMS, std::vector<double>(kVoxels));
  // For a described value of 1 and a truth of 1.7 the start is 1.35. Ordinary voxels thus have
  // starts that differ from the description, so a program that ignored the files altogether would
  // be noticed if this changed its results.
  for (int p = 0; p < NPARAMS; ++p)
    for (int v = 0; v < kVoxels; ++v) starts[p][v] = described[p] + 0.5 * (truth[v][p] - described[p]);
  std::vector<std::vector<double>> spoiled = starts, replaced = starts;
  // Keeps the two tables in step: one gets the bad value, the other the description's value at the
  // same place. The fits from both must agree.
  auto spoil = [&](int p, int v, double value) {
    spoiled[p][v] = value;
    replaced[p][v] = described[p];
  };
  // Voxels 4, 17 and 30 are touched, hence the 3 in the warning. Voxel 30 loses each of its
  // parameters, which is why the warning lists 0 to 6.
  spoil(1, 4, NAN);
  spoil(3, 4, INFINITY);
  spoil(1, 17, -INFINITY);
  for (int p = 0; p < NPARAMS; ++p) spoil(p, 30, NAN);
  auto writeStarts = [&](const std::vector<std::vector<double>>& values) {
    // One file per parameter, with one row and a column per voxel.
    for (int p = 0; p < NPARAMS; ++p)
      orvanta_test::writeMatrix(dir.file("part_0/ParamInit_" + std::to_string(p)), 1, kVoxels, values[p]);
  };

  for (const std::string& method : methods) {
    SCOPED_TRACE(method);
    // The reference comes first: these starts are finite, so the run must print no warning.
    writeStarts(replaced);
    // The fixture writes no file called "list"; the starting values are the ParamInit files of the
    // part.
    ASSERT_EQ(run(method + " --init_params=list"), 0) << err();
    EXPECT_EQ(err().find("ORVANTA Warning"), std::string::npos) << err();
    std::map<std::string, std::vector<double>> expected;
    for (const std::string& f : files) {
      int rows = 0;
      expected[f] = result(f, rows);
    }

    writeStarts(spoiled);
    ASSERT_EQ(run(method + " --init_params=list"), 0) << err();
    EXPECT_EQ(err(),
              "ORVANTA Warning: 3 of the 40 voxels of this part have starting values (--init_params) that are not "
              "finite (NaN or infinite) for parameters 0, 1, 2, 3, 4, 5, 6: these start from the model "
              "description's starting values instead\n");
    for (const auto& [f, before] : expected) {
      SCOPED_TRACE(f);
      int rows = 0;
      const std::vector<double> after = result(f, rows);
      ASSERT_EQ(after.size(), before.size());
      const std::size_t perVoxel = before.size() / kVoxels;
      for (std::size_t k = 0; k < after.size(); ++k) {
        // Agreement alone would not be enough, since two NaNs with the same bits would also
        // compare equal.
        EXPECT_TRUE(std::isfinite(after[k])) << "voxel " << k / perVoxel << ": " << after[k];
        EXPECT_EQ(std::memcmp(&after[k], &before[k], sizeof(double)), 0)
            << "voxel " << k / perVoxel << ": " << after[k] << " against " << before[k];
      }
    }
    // The chain of the voxel that starts from the description moves: its samples are no copies of
    // the start.
    int rows = 0;
    const std::vector<double> dxx = samples(1, rows);
    // Other methods write one row, so there is no chain to look at. The first sample must differ
    // from the start and from the last sample.
    if (rows > 1) {
      EXPECT_NE(dxx[30 * rows], described[1]);
      EXPECT_NE(dxx[30 * rows], dxx[30 * rows + rows - 1]);
    }
  }
}

// A gradient table that writes nan for the directions of its b=0 measurements is refused before any
// fitting, naming the first such entry.
TEST_F(OrvantaProgram, NanDirectionsInTheGradientTableAreRefused) {
  std::string bvecs = slurp(dir.file("bvecs"));
  std::istringstream rows(bvecs);
  std::ostringstream table;
  std::string row;
  while (std::getline(rows, row)) {
    std::istringstream values(row);
    std::string value;
    // The first kB0 columns of each direction row become "nan"; the other entries are copied as
    // text, so they keep their exact spelling.
    for (int m = 0; values >> value; ++m) table << (m < phantom::kB0 ? std::string("nan") : value) << " ";
    table << "\n";
  }
  orvanta_test::writeText(dir.file("bvecs"), table.str());
  orvanta_test::writeText(dir.file("probe"), "nan\n");
  // Whether "nan" is understood depends on how the reader parses numbers. Where it turns into 0
  // the program cannot see the bad entry, so there is nothing to test. This matrix is indexed from
  // 1.
  if (!std::isnan(NUMERIKON::read_ascii_matrix(dir.file("probe"))(1, 1)))
    GTEST_SKIP() << "the text matrix reader reads nan tokens as 0";
  EXPECT_EQ(run(""), 255);
  EXPECT_NE(err().find("ORVANTA Error: Common Fixed Parameters number 0 and file " + dir.file("bvecs") +
                       " hold a value that is not finite (nan) in row 1, column 1 (rows and columns counted from 1)"),
            std::string::npos)
      << err();
  // Neither a processing line nor a result file may exist, which shows that the table is checked
  // before the fit. The scratch directory is new for this test, so no older file can confuse the
  // check.
  EXPECT_EQ(out().find("Part 1 of 1"), std::string::npos);
  EXPECT_FALSE(exists("Param_0_samples"));
}

// A typo in the b-values (a stray comma, a word) would read as 0 and fit wrongly: refused before any
// fitting, naming the entry; so is a table named in the list that does not exist, in one line.
TEST_F(OrvantaProgram, TyposInTheGradientTableAreRefusedBeforeAnyFit) {
  std::istringstream row(slurp(dir.file("bvals")));
  std::vector<std::string> values;
  for (std::string value; row >> value;) values.push_back(value);
  // The first case alters the eleventh b-value, so the list must be at least that long.
  ASSERT_GT(values.size(), 11u);
  struct Case {
    int column;
    std::string entry;
  };
  // One entry ends in a comma and one starts with a letter, so 1000 would become "1000," in the
  // first case: a reader that stops at the first odd character would accept it.
  for (const Case& c : {Case{11, values[10] + ","}, Case{1, "b" + values[0]}}) {
    std::vector<std::string> typo = values;
    // Columns are counted from 1, as in the error message, and the vector from 0.
    typo[c.column - 1] = c.entry;
    std::string text;
    for (const std::string& v : typo) text += v + " ";
    orvanta_test::writeText(dir.file("bvals_typo"), text + "\n");
    // Overwrites the list that run() passes with --CFP, so the next run picks up the altered
    // table.
    orvanta_test::writeText(dir.file("cfp_list"), dir.file("bvecs") + "\n" + dir.file("bvals_typo") + "\n");
    EXPECT_EQ(run(""), 255) << c.entry;
    EXPECT_NE(err().find("ORVANTA Error: Common Fixed Parameters number 1 and file " + dir.file("bvals_typo") +
                         " hold \"" + c.entry + "\" in row 1, column " + std::to_string(c.column) +
                         ", which is not a number\n"),
              std::string::npos)
        << err();
    EXPECT_EQ(out().find("Part 1 of 1"), std::string::npos);
    EXPECT_FALSE(exists("Param_0_samples"));
  }
  orvanta_test::writeText(dir.file("cfp_list"), dir.file("gone") + "\n" + dir.file("bvals") + "\n");
  EXPECT_EQ(run(""), 255);
  EXPECT_EQ(err(), "ORVANTA Error: Unable to open file \"" + dir.file("gone") +
                       "\" (Common Fixed Parameters number 0), named in line 1 of the list " + dir.file("cfp_list") + "\n");
  // b-values written as a column: the sizes, and the cure.
  std::string column;
  for (const std::string& v : values) column += v + "\n";
  orvanta_test::writeText(dir.file("bvals_column"), column);
  // The list starts with a UTF-8 byte order mark. If it were taken as part of the first name, the
  // error would be about a missing file and not about the sizes of the second one.
  orvanta_test::writeText(dir.file("cfp_list"), "\xEF\xBB\xBF" + dir.file("bvecs") + "\n" + dir.file("bvals_column") + "\n");
  EXPECT_EQ(run(""), 255);
  const std::string n = std::to_string(values.size());
  EXPECT_EQ(err(), "ORVANTA Error: Common Fixed Parameters number 1 and file " + dir.file("bvals_column") +
                       " do not match the dimensions specified for this model: the file holds " + n +
                       " rows of 1 value, expected 1 row of " + n + " values (one column per measurement): transpose it\n");
}

// With no iteration, Levenberg-Marquardt still moves starting values outside their bounds onto the
// nearest bound; a blank before a key's "[" is read as none.
TEST_F(OrvantaProgram, NoIterationMovesStartsOntoTheirBounds) {
  // S0 starts at -5, below its bound of 0, and Dxx at 9, above its bound of 5. "(0,)" sets a lower
  // bound and leaves the upper one open.
  orvanta_test::writeText(dir.file("priors"), "P_init [-5,9,0.5,0,1,0,1]\nbounds [0]=(0,)\nbounds[1] =(0,5)\n");
  ASSERT_EQ(run("--priors=" + dir.file("priors") + " --iterLevMar=0"), 0) << err();
  EXPECT_EQ(err(), "");
  // The two starts outside their bounds become 0 and 5, and the other five keep their values
  // exactly since no iteration runs.
  const std::vector<double> expected = {0, 5, 0.5, 0, 1, 0, 1};
  for (int p = 0; p < NPARAMS; ++p) {
    int rows = 0;
    const std::vector<double> est = samples(p, rows);
    ASSERT_EQ(est.size(), static_cast<std::size_t>(kVoxels));
    for (int v = 0; v < kVoxels; ++v) EXPECT_EQ(est[v], expected[p]) << "parameter " << p << " voxel " << v;
  }
}

// A program whose own path does not fit the path buffer cannot find the model description beside
// it: without --priors that is an error, never a read of "_priors" in the working directory.
TEST_F(OrvantaProgram, OverlongProgramPathNeedsPriorsOption) {
  // Directories with names of 200 characters are nested until the path has at least 1100; a single
  // name of that length would exceed the usual file name limit of 255.
  std::filesystem::path deep = dir.str();
  while (deep.string().size() < 1100) deep /= std::string(200, 'd');
  std::filesystem::create_directories(deep);
  const std::filesystem::path copy = deep / "tensor";
  std::filesystem::copy_file(kProgram, copy);
  // Makes sure the owner may execute the copy, whatever permissions it was created with.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  orvanta_test::writeText(dir.file("_priors"), "P_init[1,2]\n");  // would be a count error if read
  // The same command as run(), but starting the copy, with a single part. The working directory is
  // the scratch directory, where the misleading "_priors" file lies.
  auto runCopy = [&](const std::string& options) {
    std::ostringstream cmd;
    cmd << "cd " << dir.str() << " && " << copy.string() << " --data=data --maskfile=mask --partsdir=" << dir.str()
        << " --outputdir=" << dir.str() << " --idPart=0 --nParts=1 --CFP=" << dir.file("cfp_list")
        << " --FixP=" << dir.file("fixp_list") << " --ld=" << dir.file("log") << " --forcedir " << options << " > "
        << dir.file("stdout") << " 2> " << dir.file("stderr");
    const int status = std::system(cmd.str().c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(runCopy(""), 255);
  EXPECT_NE(err().find("ORVANTA Error: Unable to find the path of this program"), std::string::npos) << err();
  // The description that belongs beside the original program, copied under a short path.
  orvanta_test::writeText(dir.file("priors"), slurp(std::string(kProgram) + "_priors"));
  // Succeeds with the same copy, which shows that the failure above came from the missing
  // description and not from the long path as such.
  EXPECT_EQ(runCopy("--priors=" + dir.file("priors")), 0) << err();
}

}  // namespace
