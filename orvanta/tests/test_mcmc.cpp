// MCMC engine: posterior correctness against closed forms, bounds, fixed parameters, the Rician
// model, sample layout, seeding and thread independence.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "orvanta/MCMC.h"
#include "orvanta/fit_helpers.h"
#include "orvanta_test_support.h"
#include "tensor_phantom.h"

namespace {

using phantom::Part;

// Flat result of one run, filled by `sample`: the samples of one parameter of one slot lie next to
// each other, so nsamples is the stride of both arrays.
struct Chains {
  int nsamples = 0;
  std::vector<double> samples;  // [slot][parameter][sample]
  std::vector<double> tau;      // [slot][sample]
  // Example with 7 parameters and 50 samples: slot 2, parameter 3, sample 4 is element (2 * 7 + 3)
  // * 50 + 4 = 854. Indices are not range checked.
  double at(int slot, int p, int s) const { return samples[(static_cast<long>(slot) * NPARAMS + p) * nsamples + s]; }
};

// Arguments for the engine's constructor, preset to the phantom's defaults with prior type 0 for
// each parameter; a test overwrites just the entries it is about.
struct ChainModel {
  std::vector<int> types = phantom::defaultBoundTypes();
  std::vector<double> lo = phantom::defaultMin();
  std::vector<double> hi = phantom::defaultMax();
  std::vector<int> priorTypes = std::vector<int>(NPARAMS, 0);
  std::vector<double> priorA = std::vector<double>(NPARAMS, 0.0);
  std::vector<double> priorB = std::vector<double>(NPARAMS, 0.0);
  std::vector<int> fixed = phantom::noneFixed();
};

// The options are one object shared by the whole process, so they are reset both before and after
// a test; otherwise a schedule or seed set in one test would carry over into the next.
class MCMCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvanta_test::resetOptions();
    opts().runMCMC.set_T(true);
  }
  void TearDown() override { orvanta_test::resetOptions(); }
  static Orvanta::orvantaOptions& opts() { return Orvanta::orvantaOptions::getInstance(); }

  // The engine takes its schedule from the options when it is constructed, so a test must set them
  // before calling this. The part is passed by non-const reference; a test that compares runs
  // hands each one a fresh copy.
  static Chains sample(Part& part, const ChainModel& setup = ChainModel()) {
    Orvanta::MCMC<double> mcmc(part.nslots, setup.types, setup.lo, setup.hi, setup.priorTypes, setup.priorA,
                               setup.priorB, setup.fixed);
    Chains chains;
    chains.nsamples = mcmc.samplesPerVoxel();
    // NaN marks places not yet written: if the run skipped one, the finite and bounds checks on
    // the samples would fail there.
    chains.samples.assign(static_cast<std::size_t>(part.nslots) * NPARAMS * chains.nsamples, std::nan(""));
    chains.tau.assign(static_cast<std::size_t>(part.nslots) * chains.nsamples, std::nan(""));
    // The tau buffer is handed over for the Rician model only; otherwise the engine gets a null
    // pointer and chains.tau keeps its NaNs.
    mcmc.run(part.nslots, phantom::kMeasurements, phantom::kCFPSize, 1, part.measPtr(), part.paramsPtr(),
             part.cfpPtr(), part.fixpPtr(), chains.samples.data(), mcmc.rician() ? chains.tau.data() : nullptr);
    return chains;
  }

  // Pooled mean and variance of parameter p over the real slots.
  static void moments(const Chains& c, int nslots, int p, double& mean, double& variance) {
    double s = 0, s2 = 0;
    long n = 0;
    for (int v = 0; v < nslots; ++v)
      for (int k = 0; k < c.nsamples; ++k) s += c.at(v, p, k), s2 += c.at(v, p, k) * c.at(v, p, k), ++n;
    mean = s / n;
    // Mean of squares minus square of the mean, divided by n and not n - 1. For S0 near 1000 with
    // a spread near 6 this is about 1e6 - 1e6 = 36, which costs some five of a double's sixteen
    // digits, far from mattering to a 5% check.
    variance = s2 / n - mean * mean;
  }
};

// Every real slot holds the same voxel: S0 is the only free parameter.
Part oneVoxelRepeated(int copies, double sigma) {
  const phantom::Params truth = phantom::tensor(1000.0, 1.7, 0.4, 0.3, 0.5, 1.0);
  // The noise is drawn once, for a single voxel, and copied into each of the first `copies` slots
  // below. The slots then share one posterior, so their chains can be pooled as repeated draws
  // from it.
  Part noisy = phantom::makePart({truth}, truth, sigma, 11);
  Part part = phantom::makePart(std::vector<phantom::Params>(copies, truth), truth);
  for (int v = 0; v < copies; ++v)
    std::copy_n(noisy.meas.begin(), phantom::kMeasurements, part.meas.begin() + v * phantom::kMeasurements);
  return part;
}

ChainModel onlyS0Free() {
  ChainModel setup;
  // A flag of 1 holds a parameter at its starting value and 0 samples it.
  setup.fixed = std::vector<int>(NPARAMS, 1);
  setup.fixed[0] = 0;
  return setup;
}

// Density of S0 given the data, the noise integrated out (up to a constant): SSE(S0)^(-n/2).
double logPosteriorS0(const Part& part, double S0) {
  phantom::Params p = part.truth[0];
  p[0] = S0;
  double sse = 0;
  for (int m = 0; m < phantom::kMeasurements; ++m) {
    const double r = part.meas[m] - MODEL::model_signal(p.data(), part.cfp.data() + m * phantom::kCFPSize,
                                                        part.fixp.data());
    sse += r * r;
  }
  // Kept as a logarithm because the density itself is tiny: with n = 66 and SSE = 60000 it is near
  // 1e-158. The caller subtracts the peak before taking the exponential.
  return -0.5 * phantom::kMeasurements * std::log(sse);
}

TEST_F(MCMCTest, OneParameterPosteriorMatchesClosedForm) {
  // 20000 jumps recorded every 10th give 2000 samples per slot, 32000 over the 16 copies.
  opts().njumps.set_T(20000);
  opts().sampleevery.set_T(10);
  const int copies = 16;
  Part part = oneVoxelRepeated(copies, 30.0);
  const Chains chains = sample(part, onlyS0Free());

  // Student t: location A^-1 sum(y a), variance R / (A (n - 3)), with a the attenuations.
  double A = 0, ya = 0;
  // The signal is proportional to S0, so with S0 = 1 the model returns the attenuations a, and
  // fitting S0 becomes the linear regression y = S0 * a.
  phantom::Params unit = part.truth[0];
  unit[0] = 1.0;
  std::vector<double> att(phantom::kMeasurements);
  for (int m = 0; m < phantom::kMeasurements; ++m) {
    att[m] = MODEL::model_signal(unit.data(), part.cfp.data() + m * phantom::kCFPSize, part.fixp.data());
    A += att[m] * att[m];
    ya += part.meas[m] * att[m];
  }
  const double location = ya / A;
  double R = 0;
  for (int m = 0; m < phantom::kMeasurements; ++m) R += std::pow(part.meas[m] - location * att[m], 2);
  // SSE^(-n/2) in one unknown is a Student t with n - 1 degrees of freedom and squared scale R /
  // (A (n - 1)). Its variance is that times (n - 1) / (n - 3), which leaves n - 3 in the divisor.
  const double variance = R / (A * (phantom::kMeasurements - 3));

  double mean = 0, var = 0;
  moments(chains, copies, 0, mean, var);
  // Successive samples of a chain are correlated, so they are counted as half as many independent
  // ones: 32000 / 2 = 16000. The mean may then be off by four standard errors, about 0.03
  // posterior standard deviations.
  const double nEffective = copies * chains.nsamples / 2.0;
  EXPECT_NEAR(mean, location, 4 * std::sqrt(variance / nEffective));
  // With 16000 independent draws the relative error of a variance is about sqrt(2 / 16000) = 1.1%,
  // so 5% leaves more than four standard errors.
  EXPECT_NEAR(var / variance, 1.0, 0.05);
  // The fixed parameters never move.
  for (int k = 0; k < chains.nsamples; ++k)
    for (int p = 1; p < NPARAMS; ++p) ASSERT_EQ(chains.at(3, p, k), part.truth[0][p]);
}

TEST_F(MCMCTest, GaussianPriorMovesPosteriorAsQuadratureSays) {
  opts().njumps.set_T(20000);
  opts().sampleevery.set_T(10);
  const int copies = 16;
  Part part = oneVoxelRepeated(copies, 30.0);
  ChainModel setup = onlyS0Free();
  setup.priorTypes[0] = 1;
  setup.priorA[0] = 960.0;  // mean
  setup.priorB[0] = 6.0;    // standard deviation, about the likelihood's width
  const Chains chains = sample(part, setup);

  // Posterior moments by quadrature over a wide grid.
  double w = 0, m1 = 0, m2 = 0, peak = -INFINITY;
  std::vector<double> grid, logd;
  // The range covers both the prior's centre at 960 and the true S0 of 1000. The step is uniform,
  // so it cancels in the ratios m1 / w and m2 / w.
  for (double s = 900.0; s <= 1100.0; s += 0.01) {
    const double z = (s - 960.0) / 6.0;
    grid.push_back(s);
    logd.push_back(logPosteriorS0(part, s) - 0.5 * z * z);
    peak = std::max(peak, logd.back());
  }
  for (std::size_t k = 0; k < grid.size(); ++k) {
    // Relative to the peak the largest weight is exactly 1, so the sums cannot vanish through
    // underflow.
    const double d = std::exp(logd[k] - peak);
    w += d, m1 += d * grid[k], m2 += d * grid[k] * grid[k];
  }
  const double exactMean = m1 / w, exactVar = m2 / w - exactMean * exactMean;

  double mean = 0, var = 0;
  moments(chains, copies, 0, mean, var);
  const double nEffective = copies * chains.nsamples / 2.0;
  EXPECT_NEAR(mean, exactMean, 4 * std::sqrt(exactVar / nEffective));
  EXPECT_NEAR(var / exactVar, 1.0, 0.05);
  // The prior pulls the chain well away from where the likelihood alone puts it.
  double peakS0 = 0, best = -INFINITY;
  for (double s = 900.0; s <= 1100.0; s += 0.01)
    if (logPosteriorS0(part, s) > best) best = logPosteriorS0(part, s), peakS0 = s;
  // If both widths were 6 and the centres 960 and 1000, the posterior would sit near 980 with a
  // standard deviation of 4.2. Ten standard errors are then about 0.34, so an ignored prior cannot
  // pass.
  EXPECT_GT(peakS0 - mean, 10 * std::sqrt(exactVar / nEffective));
}

TEST_F(MCMCTest, SamplesStayInsideBoundsAndFillEveryRecordedPlace) {
  opts().njumps.set_T(1000);
  opts().sampleevery.set_T(20);
  opts().nburn.set_T(200);
  Part part = phantom::makePart(phantom::variedTensors(12), phantom::defaultStart(), 40.0);
  ChainModel setup;
  // Bound type 3 uses both lo and hi. The intervals for S0 and Dxy are narrow beside noise of 40,
  // so proposals are likely to fall outside them.
  setup.types[0] = 3;
  setup.lo[0] = 995.0;
  setup.hi[0] = 1005.0;
  setup.lo[2] = -0.05;
  setup.hi[2] = 0.05;
  const Chains chains = sample(part, setup);
  ASSERT_EQ(chains.nsamples, 50);
  for (int v = 0; v < part.nreal; ++v)
    for (int k = 0; k < chains.nsamples; ++k) {
      ASSERT_TRUE(std::isfinite(chains.at(v, 0, k)));
      EXPECT_GE(chains.at(v, 0, k), 995.0);
      EXPECT_LE(chains.at(v, 0, k), 1005.0);
      // The limits are written as floats because 0.05f is slightly larger than 0.05; a bound
      // rounded to single precision still passes.
      EXPECT_GE(chains.at(v, 2, k), -0.05f);
      EXPECT_LE(chains.at(v, 2, k), 0.05f);
      // The diagonal elements Dxx, Dyy and Dzz must not go negative.
      for (int p : {1, 4, 6}) EXPECT_GE(chains.at(v, p, k), 0.0);
    }
}

TEST_F(MCMCTest, RicianModelRecordsNoisePrecision) {
  opts().rician.set_T(true);
  opts().njumps.set_T(2000);
  opts().sampleevery.set_T(20);
  const double sigma = 25.0;
  const std::vector<phantom::Params> truth(32, phantom::tensor(1000.0, 1.5, 0.5, 0.4, 0.2, 0.7));
  Part part = phantom::makePart(truth, truth[0], sigma, 5);
  const Chains chains = sample(part);
  double meanTau = 0, meanS0 = 0;
  for (int v = 0; v < part.nreal; ++v)
    for (int k = 0; k < chains.nsamples; ++k) {
      // An unwritten place holds NaN and fails this comparison too, so the check also shows that
      // the buffer was filled.
      ASSERT_GT(chains.tau[v * chains.nsamples + k], 0.0);
      meanTau += chains.tau[v * chains.nsamples + k];
      meanS0 += chains.at(v, 0, k);
    }
  meanTau /= part.nreal * chains.nsamples;
  meanS0 /= part.nreal * chains.nsamples;
  // tau is a precision, 1 / sigma^2: for sigma = 25 it should be near 0.0016, so the product with
  // sigma^2 should be near 1.
  EXPECT_NEAR(meanTau * sigma * sigma, 1.0, 0.12);
  EXPECT_NEAR(meanS0, 1000.0, 5.0);
}

TEST_F(MCMCTest, SameSeedSameChainsWhateverTheThreadsAnotherSeedOthers) {
  opts().njumps.set_T(200);
  opts().nburn.set_T(100);
  opts().sampleevery.set_T(10);
  const Part start = phantom::makePart(phantom::variedTensors(20), phantom::defaultStart(), 30.0);
  // The thread count belongs to the process, not to the fixture, so it is put back by hand once
  // both runs are done.
  const int saved = omp_get_max_threads();
  std::vector<std::vector<double>> runs;
  for (int threads : {1, 3}) {
    omp_set_num_threads(threads);
    Part part = start;
    runs.push_back(sample(part).samples);
  }
  omp_set_num_threads(saved);
  // Equality is exact, and NaN equals nothing, so this also requires that each place of both runs
  // was written, padding slots included.
  EXPECT_EQ(runs[0], runs[1]);
  opts().seed.set_T(8220);
  Part part = start;
  EXPECT_NE(sample(part).samples, runs[0]);
  opts().seed.set_T(8219);
  opts().idPart.set_T(1);  // parts of one study differ by their number
  part = start;
  EXPECT_NE(sample(part).samples, runs[0]);
}

TEST_F(MCMCTest, ScheduleFromOptions) {
  struct Case {
    int nj, se, bi;
    int samples, burnin;
  };
  // The sample count is the truncated quotient, 1000 / 30 = 33, and a burn-in below 1 is raised to
  // 1.
  for (const Case& c : {Case{1250, 25, 1000, 50, 1000}, Case{1000, 30, 0, 33, 1}, Case{25, 25, -4, 1, 1}}) {
    opts().njumps.set_T(c.nj);
    opts().sampleevery.set_T(c.se);
    opts().nburn.set_T(c.bi);
    ChainModel s;
    Orvanta::MCMC<double> mcmc(8, s.types, s.lo, s.hi, s.priorTypes, s.priorA, s.priorB, s.fixed);
    EXPECT_EQ(mcmc.samplesPerVoxel(), c.samples);
    EXPECT_EQ(mcmc.burninIterations(), c.burnin);
  }
  opts().no_updateproposal.set_T(true);
  {
    ChainModel s;
    Orvanta::MCMC<double> fixedWidths(8, s.types, s.lo, s.hi, s.priorTypes, s.priorA, s.priorB, s.fixed);
    EXPECT_FALSE(fixedWidths.updateProposal());
  }
  // Without MCMC a sample spacing of 0 is never used.
  opts().runMCMC.set_T(false);
  // Dividing by this spacing would be undefined, so the engine must look at runMCMC first and
  // report 0 samples.
  opts().sampleevery.set_T(0);
  ChainModel s;
  Orvanta::MCMC<double> unused(8, s.types, s.lo, s.hi, s.priorTypes, s.priorA, s.priorB, s.fixed);
  EXPECT_EQ(unused.samplesPerVoxel(), 0);
}

TEST_F(MCMCTest, InconsistentScheduleIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no thread pool to fork
  ChainModel s;
  auto build = [&s] { Orvanta::MCMC<double>(8, s.types, s.lo, s.hi, s.priorTypes, s.priorA, s.priorB, s.fixed); };
  // 10 / 25 truncates to 0 samples, which the constructor must refuse by ending the process.
  opts().njumps.set_T(10);
  opts().sampleevery.set_T(25);
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
              "ORVANTA Error: If MCMC is run, the method must record at least one sample. The number of jumps "
              "\\(--nj\\) must be greater than or equal to space between samples \\(--se\\)");
  opts().sampleevery.set_T(0);
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255), "ORVANTA Error: The space between samples \\(--se\\)");
}

TEST_F(MCMCTest, FloatInstanceSamplesNearTheTruth) {
  opts().njumps.set_T(1000);
  opts().sampleevery.set_T(10);
  Part part = oneVoxelRepeated(8, 20.0);
  std::vector<float> meas(part.meas.begin(), part.meas.end()), params(part.params.begin(), part.params.end());
  std::vector<float> cfp(part.cfp.begin(), part.cfp.end()), fixp(part.fixp.begin(), part.fixp.end());
  const ChainModel s = onlyS0Free();
  const std::vector<float> lo(s.lo.begin(), s.lo.end()), hi(s.hi.begin(), s.hi.end()), zeros(NPARAMS, 0.0f);
  Orvanta::MCMC<float> mcmc(part.nslots, s.types, lo, hi, s.priorTypes, zeros, zeros, s.fixed);
  std::vector<float> samples(static_cast<std::size_t>(part.nslots) * NPARAMS * mcmc.samplesPerVoxel());
  mcmc.run(part.nslots, phantom::kMeasurements, phantom::kCFPSize, 1, meas.data(), params.data(), cfp.data(),
           fixp.data(), samples.data(), nullptr);
  double mean = 0;
  // v * NPARAMS selects parameter 0 of slot v. The buffer covers nslots slots, but just the 8 real
  // ones are averaged.
  for (int v = 0; v < 8; ++v)
    for (int k = 0; k < mcmc.samplesPerVoxel(); ++k) mean += samples[(v * NPARAMS) * mcmc.samplesPerVoxel() + k];
  mean /= 8 * mcmc.samplesPerVoxel();
  EXPECT_NEAR(mean, 1000.0, 10.0);
}

TEST(RicianHelpers, LogBesselI0IsAccurateAndNeverOverflows) {
  // 3.7 and 3.8 lie on either side of the switch at 3.75 between the two approximations. The
  // tolerance grows with x, to 6e-4 at 300.
  for (double x : {0.0, 0.5, 2.0, 3.7, 3.8, 10.0, 50.0, 300.0})
    EXPECT_NEAR(Orvanta::logBesselI0(x), std::log(std::cyl_bessel_i(0.0, x)), 2e-6 * std::max(1.0, x)) << x;
  for (double x : {1e3, 1e6, 1e12}) {
    const double v = Orvanta::logBesselI0(x);
    EXPECT_TRUE(std::isfinite(v));
    // For large x, I0(x) approaches exp(x) / sqrt(2 pi x). The next term of the logarithm is about
    // 1 / (8x), 1.25e-4 at x = 1000, which fits within the tolerance.
    EXPECT_NEAR(v, x - 0.5 * std::log(2 * M_PI * x), 1e-3);
  }
  // The product of the three arguments is 249500, while exp overflows a double beyond about 709:
  // the logarithm must be formed without computing I0 itself.
  EXPECT_TRUE(std::isfinite(Orvanta::ricianLogLikelihood(5000.0, 4990.0, 0.01)));
  EXPECT_TRUE(std::isfinite(Orvanta::logBesselI0(1e6f)));
}

}  // namespace
