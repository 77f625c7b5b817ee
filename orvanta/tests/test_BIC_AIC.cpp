/*
 * Checks the criteria engine on the device against the same formulas worked out on the host. Scene
 * makes measurements with known residuals and candidate parameter sets of known quality, runEngine
 * uploads them, runs the engine once and brings both criteria back, and the tests compare slot by
 * slot. Options are global state, so setOptions must come before runEngine.
 */
#include "orvanta/BIC_AIC.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "modelparameters.h"
#include "orvanta/fit_helpers.h"
#include "orvanta_test_support.h"

using namespace orvanta_test;

namespace {

constexpr int kSlots = 16;
constexpr int kReal = 10;
constexpr int kMeas = 64;

// Measurements: the model's signal of slot v's tensor plus a fixed pattern of residuals of size
// v + 1; padding slots are all zeros, as staged.
struct Scene {
  std::vector<double> cfp = tensorCFP<double>(kMeas);
  std::vector<double> fixp = std::vector<double>(kSlots, 1.0);
  std::vector<double> meas = std::vector<double>(static_cast<std::size_t>(kSlots) * kMeas, 0.0);
  Scene() {
    for (int v = 0; v < kReal; v++) {
      const std::vector<double> s = tensorSignal<double>(tensorParams<double>(v), cfp, 1.0, kMeas);
      // The pattern is -(v + 1), 0, +(v + 1) in turn. Over 64 measurements 43 residuals are
      // non-zero, so the residual sum of squares is about 43 * (v + 1)^2: 43 in slot 0, 4300 in
      // slot 9.
      for (int m = 0; m < kMeas; m++) meas[v * kMeas + m] = s[m] + (v + 1) * ((m % 3) - 1.0);
    }
  }
  // nsamples sets per slot; set s of slot v has S0 off by |s - best| * 5.
  std::vector<double> sets(int nsamples, int best) const {
    // Layout is [slot][parameter][sample]. With nsamples = 4 and best = 2 the S0 offsets are 10,
    // 5, 0, 5, so picking another sample shows in the criteria.
    std::vector<double> out(static_cast<std::size_t>(kSlots) * NPARAMS * nsamples, 0.0);
    for (int v = 0; v < kReal; v++) {
      const std::vector<double> P = tensorParams<double>(v);
      for (int p = 0; p < NPARAMS; p++)
        for (int s = 0; s < nsamples; s++)
          out[(v * NPARAMS + p) * nsamples + s] = p == 0 ? P[0] + 5.0 * std::abs(s - best) : P[p];
    }
    return out;
  }
  double rss(int v, const std::vector<double>& P) const {
    const std::vector<double> s = tensorSignal<double>(P, cfp, 1.0, kMeas);
    double sum = 0;
    for (int m = 0; m < kMeas; m++) sum += (meas[v * kMeas + m] - s[m]) * (meas[v * kMeas + m] - s[m]);
    return sum;
  }
};

struct Criteria {
  std::vector<double> bic, aic;
  std::string out;
};

Criteria runEngine(const Scene& scene, const std::vector<double>& sets, int nsamples, const std::vector<double>& tau) {
  DeviceBuffer<double> dMeas(scene.meas), dSets(sets), dCFP(scene.cfp), dFixP(scene.fixp), dBIC(kSlots),
      dAIC(kSlots), dTau(tau);
  // Built before the capture starts, so the captured text holds just what run() prints.
  Orvanta::BIC_AIC<double> engine(kSlots);
  ::testing::internal::CaptureStdout();
  engine.run(kSlots, kMeas, nsamples, 4, 1, dMeas.get(), dSets.get(), dCFP.get(), dFixP.get(), dBIC.get(), dAIC.get(),
             dTau.get());
  Criteria c;
  c.out = ::testing::internal::GetCapturedStdout();
  c.bic = dBIC.host();
  c.aic = dAIC.host();
  return c;
}

TEST(BicAic, GaussianCriteriaAtTheBestParameterSet) {
  setOptions({"--rician"});  // Rician noise counts only together with MCMC
  const Scene scene;
  const int nsamples = 4, best = 2;
  const Criteria c = runEngine(scene, scene.sets(nsamples, best), nsamples, std::vector<double>(kSlots * nsamples, 1.0));
  EXPECT_EQ(c.out, "Shared Memory used in BIC_AIC kernel: 2688\n");
  const double n = kMeas, k = NPARAMS;
  for (int v = 0; v < kReal; v++) {
    std::vector<double> P = tensorParams<double>(v);
    // Gaussian log-likelihood with the noise variance at its best value, rss / n; that variance is
    // not counted in k.
    const double logL = -0.5 * n * (std::log(2 * M_PI * scene.rss(v, P) / n) + 1);
    EXPECT_NEAR(c.bic[v], -2 * logL + k * std::log(n), 1e-9 * std::fabs(logL)) << v;
    EXPECT_NEAR(c.aic[v], -2 * logL + 2 * k, 1e-9 * std::fabs(logL)) << v;
    // With k = 7 and n = 64 the difference is 7 * 4.1589 - 14 = 15.112 whatever the fit, which
    // catches swapped outputs.
    EXPECT_NEAR(c.bic[v] - c.aic[v], k * std::log(n) - 2 * k, 1e-9);
  }
  // Padding slots (zero measurements, zero parameters: a perfect fit) stay finite.
  for (int v = kReal; v < kSlots; v++) {
    EXPECT_TRUE(std::isfinite(c.bic[v])) << v;
    EXPECT_TRUE(std::isfinite(c.aic[v])) << v;
  }
}

// A NaN measurement makes its slot's criteria NaN, never the best of the map; other slots keep
// their values to the bit.
TEST(BicAic, NaNResidualSumGivesNaNCriteria) {
  setOptions({});
  Scene scene;
  const std::vector<double> sets = scene.sets(1, 0);
  const std::vector<double> tau(kSlots, 1.0);
  const Criteria clean = runEngine(scene, sets, 1, tau);
  // sets and tau stay as in the first run, so the one changed input is measurement 7 of slot 4.
  scene.meas[4 * kMeas + 7] = NAN;
  const Criteria spoiled = runEngine(scene, sets, 1, tau);
  for (int v = 0; v < kSlots; v++) {
    if (v == 4) {
      EXPECT_TRUE(std::isnan(spoiled.bic[v]));
      EXPECT_TRUE(std::isnan(spoiled.aic[v]));
    } else {
      // An exact match also fails on NaN, so the spoiled slot must not leak into its neighbours or
      // the padding.
      EXPECT_EQ(spoiled.bic[v], clean.bic[v]) << v;
      EXPECT_EQ(spoiled.aic[v], clean.aic[v]) << v;
    }
  }
}

TEST(BicAic, RicianCriteriaUseTheRecordedPrecision) {
  setOptions({"--rician", "--runMCMC"});
  const Scene scene;
  const int nsamples = 3, best = 1;
  // Precision is 1 / (v + 1)^2, matching the residual size: 0.25 for slot 1 with residuals of 2.
  // Padding slots keep 0.
  std::vector<double> tau(static_cast<std::size_t>(kSlots) * nsamples, 0.0);
  for (int v = 0; v < kReal; v++)
    for (int s = 0; s < nsamples; s++) tau[v * nsamples + s] = 1.0 / ((v + 1) * (v + 1));
  const std::vector<double> sets = scene.sets(nsamples, best);
  const Criteria c = runEngine(scene, sets, nsamples, tau);
  for (int v = 0; v < kReal; v++) {
    double bestLogL = -INFINITY;
    for (int s = 0; s < nsamples; s++) {
      std::vector<double> P(NPARAMS);
      for (int p = 0; p < NPARAMS; p++) P[p] = sets[(v * NPARAMS + p) * nsamples + s];
      const std::vector<double> signal = tensorSignal<double>(P, scene.cfp, 1.0, kMeas);
      double logL = 0;
      for (int m = 0; m < kMeas; m++) {
        const double y = scene.meas[v * kMeas + m];
        // The expected value adds log(y) on top of ricianLogLikelihood; a helper that included the
        // term would count it twice. y must be positive.
        logL += Orvanta::ricianLogLikelihood(y, signal[m], tau[v * nsamples + s]) + std::log(y);
      }
      // The criteria rest on the largest likelihood among the samples, not on an average.
      bestLogL = std::max(bestLogL, logL);
    }
    EXPECT_NEAR(c.bic[v], -2 * bestLogL + NPARAMS * std::log(double(kMeas)), 1e-9 * std::fabs(bestLogL)) << v;
    EXPECT_NEAR(c.aic[v], -2 * bestLogL + 2 * NPARAMS, 1e-9 * std::fabs(bestLogL)) << v;
  }
}

}  // namespace
