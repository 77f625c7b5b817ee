/*
 * Checks that the predicted signal is the mean of the tensor model's signal over the parameter
 * samples, in double and single precision. One helper builds the voxels and their samples, runs
 * the prediction and compares it with the signal computed on the host.
 */
#include "orvanta/getPredictedSignal.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "modelparameters.h"

using namespace orvanta_test;

namespace {

// Slots 0..nreal-1 hold real voxels; the rest are padding with all-zero parameters.
template <typename T>
void checkPrediction(int nsamples) {
  const int nslots = 16, nreal = 11, nmeas = 24;
  const std::vector<T> cfp = tensorCFP<T>(nmeas);
  std::vector<T> fixp(nslots, T(1));
  // One voxel gets a different fixed value, so using another voxel's value would show.
  fixp[3] = T(0.5);
  // [slot][parameter][sample]; sample s scales S0 by (1 + s / 10).
  std::vector<T> sets(static_cast<std::size_t>(nslots) * NPARAMS * nsamples, T(0));
  // The samples differ in S0 alone, which scales the whole signal, so the expected mean is the
  // unscaled signal times the mean scale: 1 + 4 / 20 = 1.2 for 5 samples.
  for (int v = 0; v < nreal; v++) {
    const std::vector<T> P = tensorParams<T>(v);
    for (int p = 0; p < NPARAMS; p++)
      for (int s = 0; s < nsamples; s++)
        sets[(v * NPARAMS + p) * nsamples + s] = p == 0 ? T(P[0] * (1 + s / 10.0)) : P[p];
  }
  DeviceBuffer<T> dSets(sets), dCFP(cfp), dFixP(fixp), dPred(static_cast<std::size_t>(nslots) * nmeas);

  ::testing::internal::CaptureStdout();
  Orvanta::getPredictedSignal<T>().run(nslots, nmeas, nsamples, 4, 1, dSets.get(), dCFP.get(), dFixP.get(),
                                       dPred.get());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // In double precision this is 24 * 4 * 8 + 56 * 8 = 1216 bytes.
  const long long shared = static_cast<long long>(nmeas) * 4 * sizeof(T) + 56 * sizeof(T);
  EXPECT_EQ(out, "Shared Memory used in PredictedSignal kernel: " + std::to_string(shared) + "\n");

  const std::vector<T> pred = dPred.host();
  const double tolerance = sizeof(T) == 8 ? 1e-12 : 1e-5;
  for (int v = 0; v < nslots; v++) {
    const std::vector<T> P = v < nreal ? tensorParams<T>(v) : std::vector<T>(NPARAMS, T(0));
    const std::vector<double> s = tensorSignal<T>(P, cfp, fixp[v], nmeas);
    const double meanScale = 1 + (nsamples - 1) / 20.0;  // mean of 1 + s / 10
    for (int m = 0; m < nmeas; m++) {
      const double expected = v < nreal ? s[m] * meanScale : 0.0;
      // The tolerance is relative for signals above 1 and absolute below, so the zeros expected in
      // padding slots can be compared too.
      EXPECT_NEAR(pred[v * nmeas + m], expected, tolerance * std::max(1.0, expected)) << v << " " << m;
    }
  }
}

TEST(PredictedSignal, OneEstimatePerVoxel) {
  checkPrediction<double>(1);
  checkPrediction<float>(1);
}

TEST(PredictedSignal, MeanOverTheSamples) {
  checkPrediction<double>(5);
  checkPrediction<float>(5);
}

}  // namespace
