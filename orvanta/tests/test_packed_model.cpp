// The model on packs of measurements against the model on one measurement at a time, on random
// parameters, protocols and measurements, for measurement counts around the pack width.
#include "orvanta/packed_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Orvanta::PackedModel;
// Doubles per pack. Measurement m sits in block m / W at lane m % W, which the first test relies
// on.
constexpr int W = device::simd::kPackWidth<double>;

struct Voxel {
  int nmeas;
  std::vector<double> cfp;      // gx, gy, gz, bval per measurement
  std::vector<double> blocked;  // the same in pack blocks
  std::vector<double> y;
  // Moved away from the values that generated y at the end of randomVoxel, so y - signal(P) is not
  // just noise.
  double P[NPARAMS];
  double fixp[1];
};

// Draws one random problem. The order of the draws matters: with a fixed seed it decides every
// later voxel of the test.
Voxel randomVoxel(int nmeas, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  Voxel v;
  v.nmeas = nmeas;
  for (int m = 0; m < nmeas; ++m) {
    double g[3] = {normal(rng), normal(rng), normal(rng)};
    const double norm = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    // Measurements 0, 7, 14 and so on get bval 0, so a voxel of one measurement has only a zero
    // bval.
    const double bval = m % 7 == 0 ? 0.0 : 3000.0 * u(rng);
    v.cfp.insert(v.cfp.end(), {g[0] / norm, g[1] / norm, g[2] / norm, bval});
  }
  v.blocked.resize(v.cfp.size());
  // The blocked array has exactly 4 * nmeas values and no padding, so with nmeas = W + 1 the last
  // block holds a single measurement.
  device::simd::toPackBlocks(v.blocked.data(), v.cfp.data(), nmeas, 4);
  v.P[0] = 100.0 + 2000.0 * u(rng);
  // Parameters 1, 4 and 6 start positive, between 0.1 and 3.1; the others are small and of either
  // sign.
  for (int i = 1; i < NPARAMS; ++i) v.P[i] = (i == 1 || i == 4 || i == 6) ? 0.1 + 3.0 * u(rng) : normal(rng) * 0.3;
  v.fixp[0] = 0.5 + u(rng);
  for (int m = 0; m < nmeas; ++m)
    v.y.push_back(MODEL::model_signal(v.P, &v.cfp[4 * m], v.fixp) * (1.0 + 0.1 * normal(rng)) + normal(rng));
  // Evaluate away from the generating point, so that residuals are not small.
  for (int i = 0; i < NPARAMS; ++i) v.P[i] *= 1.0 + 0.2 * normal(rng);
  return v;
}

// The caller chooses the scale. A scale of 0 demands exact equality, and a NaN on either side
// fails because the comparison is then false.
bool near(double a, double b, double scale, double relative) {
  return std::fabs(a - b) <= relative * scale;
}

// With W = 4 these are 1, 3, 4, 5, 9, 33, 66 and 67: 3 leaves the only block short, 4 fills it,
// and 5 spills one measurement into a second block.
const int kCounts[] = {1, W - 1, W, W + 1, 2 * W + 1, 33, 66, 67};

TEST(PackedModel, SignalsAndDerivativesMatchTheScalarModel) {
  std::mt19937_64 rng(5);
  for (int nmeas : kCounts) {
    for (int trial = 0; trial < 20; ++trial) {
      const Voxel v = randomVoxel(nmeas, rng);
      PackedModel<double> model(v.blocked.data(), nmeas, v.fixp);
      model.setParameters(v.P);
      // Counts the lanes visited, so a block count or lane count that drops measurements fails
      // even though every lane compared agrees.
      int seen = 0;
      for (int b = 0; b < model.blocks(); ++b) {
        device::simd::Pack<double> J[NPARAMS];
        const device::simd::Pack<double> withDerivatives = model.signalDerivatives(b, J);
        const device::simd::Pack<double> signal = model.signal(b);
        for (int l = 0; l < model.count(b); ++l, ++seen) {
          // With W = 4, lane 1 of block 2 is measurement 9.
          const int m = b * W + l;
          double dScalar[NPARAMS];
          const double sScalar = MODEL::model_signal_derivatives(v.P, &v.cfp[4 * m], v.fixp, dScalar);
          ASSERT_TRUE(near(signal[l], sScalar, std::fabs(sScalar), 1e-12)) << nmeas << " " << m;
          ASSERT_TRUE(near(withDerivatives[l], sScalar, std::fabs(sScalar), 1e-12)) << nmeas << " " << m;
          for (int i = 0; i < NPARAMS; ++i)
            ASSERT_TRUE(near(J[i][l], dScalar[i], std::fabs(dScalar[i]), 1e-12)) << nmeas << " " << m << " " << i;
        }
      }
      EXPECT_EQ(seen, nmeas);
    }
  }
}

// The sums of the fits: squared residuals, JtJ and Jt r, and the Gaussian log-likelihood of BIC/AIC.
TEST(PackedModel, NormalEquationsAndGaussianLikelihoodMatchTheScalarSums) {
  std::mt19937_64 rng(9);
  for (int nmeas : kCounts) {
    for (int trial = 0; trial < 20; ++trial) {
      const Voxel v = randomVoxel(nmeas, rng);
      double cost = 0, JtJ[NPARAMS * NPARAMS] = {}, Jtr[NPARAMS] = {};
      double JtJScale[NPARAMS * NPARAMS] = {}, JtrScale[NPARAMS] = {};
      for (int m = 0; m < nmeas; ++m) {
        double J[NPARAMS];
        const double r = v.y[m] - MODEL::model_signal_derivatives(v.P, &v.cfp[4 * m], v.fixp, J);
        cost += r * r;
        for (int i = 0; i < NPARAMS; ++i) {
          Jtr[i] += J[i] * r;
          // The terms of Jt r have both signs and may nearly cancel, while rounding error grows
          // with their sizes. The tolerance is therefore relative to the sum of absolute terms,
          // not to the result.
          JtrScale[i] += std::fabs(J[i] * r);
          // Only the lower triangle, k <= i, is summed and compared; nothing is checked about the
          // entries above the diagonal.
          for (int k = 0; k <= i; ++k) {
            JtJ[i * NPARAMS + k] += J[i] * J[k];
            JtJScale[i * NPARAMS + k] += std::fabs(J[i] * J[k]);
          }
        }
      }
      // Left uninitialised, so packedNormalEquations has to set the entries compared below rather
      // than add to them.
      double packedJtJ[NPARAMS * NPARAMS], packedJtr[NPARAMS];
      const double packedCost =
          Orvanta::packedNormalEquations(nmeas, v.y.data(), v.P, v.blocked.data(), v.fixp, packedJtJ, packedJtr);
      ASSERT_TRUE(near(packedCost, cost, cost, 1e-12)) << nmeas;
      for (int i = 0; i < NPARAMS; ++i) {
        ASSERT_TRUE(near(packedJtr[i], Jtr[i], JtrScale[i], 1e-12)) << nmeas << " " << i;
        for (int k = 0; k <= i; ++k)
          ASSERT_TRUE(near(packedJtJ[i * NPARAMS + k], JtJ[i * NPARAMS + k], JtJScale[i * NPARAMS + k], 1e-12))
              << nmeas << " " << i << " " << k;
      }
      const double rss = Orvanta::packedSquaredResiduals(nmeas, v.y.data(), v.P, v.blocked.data(), v.fixp);
      // The Gaussian log-likelihood with the variance at its best value, sumOfSquares / nmeas. A
      // relative error of 1e-12 in the sum moves it by about 0.5 * 67 * 1e-12 = 3.4e-11 at 67
      // measurements, well inside the 1e-9 allowed.
      auto logL = [nmeas](double sumOfSquares) {
        return -0.5 * nmeas * (std::log(6.283185307179586 * sumOfSquares / nmeas) + 1.0);
      };
      EXPECT_NEAR(logL(rss), logL(cost), 1e-9) << nmeas;
    }
  }
}

}  // namespace
