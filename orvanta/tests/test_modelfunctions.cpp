// The default model's signal and its analytic derivatives.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "modelfunctions.h"
#include "modelparameters.h"

namespace {

// Other tests write tables with four columns and seven parameters by hand; a changed model fails
// here first, with a plain message.
TEST(TensorModel, BuildConstants) {
  EXPECT_EQ(NPARAMS, 7);
  EXPECT_EQ(NCFP, 2);
  EXPECT_EQ(NFIXP, 1);
  EXPECT_EQ(MODEL::CFP_size[0], 3);
  EXPECT_EQ(MODEL::CFP_size[1], 1);
  EXPECT_EQ(MODEL::FixP_size[0], 1);
}

TEST(TensorModel, SignalFollowsTheTensorAlongTheGradient) {
  // S0, Dxx, Dxy, Dxz, Dyy, Dyz, Dzz
  const double P[NPARAMS] = {900, 1.7, 0.2, -0.1, 0.4, 0.05, 0.3};
  // Makes (s, s, 0) a unit vector, since s * s = 0.5.
  const double s = 1 / std::sqrt(2.0);
  struct Case {
    double g[3], bval, scale, gDg;
  };
  // gDg is worked out by hand. For (s, s, 0) it is 0.5 Dxx + 0.5 Dyy + Dxy = 0.5 * 2.1 + 0.2 =
  // 1.25; the off-diagonal element counts twice, times 0.5. The last case has b = 0 and must
  // return S0.
  const std::vector<Case> cases = {
      {{1, 0, 0}, 1000, 1, 1.7},
      {{0, 0, 1}, 1000, 1, 0.3},
      {{s, s, 0}, 2000, 1, 0.5 * (1.7 + 0.4) + 0.2},
      {{0, s, s}, 1000, 0.5, 0.5 * (0.4 + 0.3) + 0.05},
      {{1, 0, 0}, 0, 1, 1.7},
  };
  for (const Case& c : cases) {
    const double CFP[4] = {c.g[0], c.g[1], c.g[2], c.bval};
    const double FixP[1] = {c.scale};
    // Diffusivities are in units of 1e-3, hence the division: b = 1000 along x gives 900 *
    // exp(-1.7), about 164.
    const double expected = 900 * std::exp(-c.bval * c.scale / 1000 * c.gDg);
    EXPECT_NEAR(MODEL::model_signal(P, CFP, FixP), expected, 1e-12 * expected) << c.bval;
  }
}

TEST(TensorModel, DerivativesMatchCentralDifferences) {
  const std::vector<std::vector<double>> params = {
      {1000, 1.7, 0.2, -0.1, 0.4, 0.05, 0.3}, {1, 0.1, 0, 0, 3, -0.5, 2}, {50, 0, 0, 0, 0, 0, 0}};
  const std::vector<std::vector<double>> cfps = {
      {0.267, -0.535, 0.802, 1000}, {0, 1, 0, 3000}, {0.577350269, 0.577350269, 0.577350269, 700}};
  for (const auto& base : params) {
    for (const auto& cfp : cfps) {
      // A scale other than 1, so that a derivative that left it out would be 10% off.
      const double FixP[1] = {1.1};
      double d[NPARAMS];
      const double signal = MODEL::model_signal_derivatives(base.data(), cfp.data(), FixP, d);
      EXPECT_DOUBLE_EQ(signal, MODEL::model_signal(base.data(), cfp.data(), FixP));
      for (int p = 0; p < NPARAMS; p++) {
        std::vector<double> up = base, down = base;
        // The step follows the parameter's size, 1e-3 for S0 = 1000, with a floor of 1e-6 so that
        // a parameter of 0 still gets a step.
        const double h = 1e-6 * std::max(1.0, std::fabs(base[p]));
        up[p] += h;
        down[p] -= h;
        const double numeric =
            (MODEL::model_signal(up.data(), cfp.data(), FixP) - MODEL::model_signal(down.data(), cfp.data(), FixP)) /
            (2 * h);
        // Relative for derivatives above 1 and absolute below, where a relative test would fail on
        // values near 0.
        EXPECT_NEAR(d[p], numeric, 1e-6 * std::max(1.0, std::fabs(numeric))) << "parameter " << p;
      }
    }
  }
  // Single precision gives the same values to its own accuracy.
  const float Pf[NPARAMS] = {1000, 1.7f, 0.2f, -0.1f, 0.4f, 0.05f, 0.3f};
  const float Cf[4] = {0.267f, -0.535f, 0.802f, 1000};
  const float Ff[1] = {1};
  float df[NPARAMS];
  // The double inputs are built from the same float literals, so both instances see identical
  // numbers and any difference comes from the arithmetic alone.
  const double Pd[NPARAMS] = {1000, 1.7f, 0.2f, -0.1f, 0.4f, 0.05f, 0.3f};
  const double Cd[4] = {0.267f, -0.535f, 0.802f, 1000};
  const double Fd[1] = {1};
  double dd[NPARAMS];
  EXPECT_NEAR(MODEL::model_signal_derivatives(Pf, Cf, Ff, df), MODEL::model_signal_derivatives(Pd, Cd, Fd, dd), 1e-3);
  for (int p = 0; p < NPARAMS; p++) EXPECT_NEAR(df[p], dd[p], 1e-4 * std::max(1.0, std::fabs(dd[p])));
}

}  // namespace
