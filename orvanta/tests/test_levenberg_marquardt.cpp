// Levenberg-Marquardt engine on synthetic tensor voxels.
#include <fenv.h>
#include <omp.h>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "orvanta/Levenberg_Marquardt.h"
#include "orvanta/fit_helpers.h"
#include "orvanta_test_support.h"
#include "tensor_phantom.h"

namespace {

using phantom::Part;

// The damped system's solve: A x = b for positive definite A (lower triangle read), refused when a
// pivot is not positive and finite.
TEST(SymmetricSolve, SolvesPositiveDefiniteSystemsAndRefusesOthers) {
  constexpr int N = 7;
  double M[N * N];
  // The sine of a sum splits into two products, so M has rank 2 and M M^T alone is singular. The
  // 0.1 added to the diagonal is what makes the system positive definite.
  for (int i = 0; i < N; ++i)
    for (int k = 0; k < N; ++k) M[i * N + k] = std::sin(1.0 + i * 7 + k * 3);
  double spd[N * N] = {};  // M M^T + 0.1 I, badly scaled rows as a tensor's JtJ has
  for (int i = 0; i < N; ++i)
    for (int k = 0; k < N; ++k) {
      for (int m = 0; m < N; ++m) spd[i * N + k] += M[i * N + m] * M[k * N + m];
      // Rows and columns get the same factors, which keeps the matrix symmetric: entry (0, 0) is
      // scaled by 1e6, the rest of row and column 0 by 1, and the others by 1e-6. The 0.1 is added
      // after the scaling, so no pivot falls below it except by rounding.
      spd[i * N + k] *= (i == 0 ? 1e3 : 1e-3) * (k == 0 ? 1e3 : 1e-3);
      if (i == k) spd[i * N + k] += 0.1;
    }
  const double b[N] = {1, -2, 3, 0.5, -0.25, 4, 2};
  double A[N * N], x[N];
  // The solve gets a copy, so that spd is still intact for the residual check.
  std::memcpy(A, spd, sizeof A);
  ASSERT_TRUE(Orvanta::choleskySolve(A, b, x));
  for (int i = 0; i < N; ++i) {
    double Ax = 0;
    for (int k = 0; k < N; ++k) Ax += spd[i >= k ? i * N + k : k * N + i] * x[k];
    EXPECT_NEAR(Ax, b[i], 1e-9 * (1 + std::fabs(b[i]))) << i;
  }

  struct Case { const char* what; int row, col; double value; };
  // A NaN fails any comparison, while infinity passes a test for being positive, so a pivot needs
  // both checks. The indefinite case changes no diagonal entry: 1e6 at (6, 5) makes the last pivot
  // negative once the earlier columns are subtracted. It lies in the lower triangle, the half that
  // is read.
  const Case refused[] = {{"zero pivot", 0, 0, 0.0},
                          {"negative pivot", 3, 3, -1.0},
                          {"indefinite", 6, 5, 1e6},
                          {"NaN pivot", 2, 2, NAN},
                          {"infinite pivot", 4, 4, INFINITY}};
  for (const Case& c : refused) {
    // Restores the good matrix, so that a case holds its own defect and none from the case before.
    std::memcpy(A, spd, sizeof A);
    A[c.row * N + c.col] = c.value;
    EXPECT_FALSE(Orvanta::choleskySolve(A, b, x)) << c.what;
  }
}

// The engine takes its iteration limit and the choice of damping from the global options, so they
// are reset on both sides of a test.
class LevenbergMarquardtTest : public ::testing::Test {
 protected:
  void SetUp() override { orvanta_test::resetOptions(); }
  void TearDown() override { orvanta_test::resetOptions(); }

  // Fits the part in place: the starting values in its parameters are replaced by the results. A
  // test that needs the start again has to copy the part first.
  static void fit(Part& part, std::vector<int> types = phantom::defaultBoundTypes(),
                  std::vector<double> lo = phantom::defaultMin(), std::vector<double> hi = phantom::defaultMax(),
                  std::vector<int> fixed = phantom::noneFixed()) {
    Orvanta::Levenberg_Marquardt<double> lm(types, lo, hi, fixed);
    lm.run(part.nslots, phantom::kMeasurements, phantom::kCFPSize, 1, part.measPtr(), part.paramsPtr(),
           part.cfpPtr(), part.fixpPtr());
  }

  // Largest error of a voxel's parameters: S0 relative to itself, the tensor relative to its size.
  static double worstError(const Part& part) {
    double worst = 0;
    for (int v = 0; v < part.nreal; ++v) {
      const double* p = part.slot(v);
      const phantom::Params& t = part.truth[v];
      worst = std::max(worst, std::fabs(p[0] - t[0]) / t[0]);
      // Tensor elements are measured against the voxel's mean diffusivity, because an element's
      // own true value may be 0. An error of 0.01 with a mean diffusivity of 0.8 counts as 0.0125.
      const double scale = phantom::meanDiffusivity(t.data());
      for (int i = 1; i < NPARAMS; ++i) worst = std::max(worst, std::fabs(p[i] - t[i]) / scale);
    }
    return worst;
  }
};

TEST_F(LevenbergMarquardtTest, RecoversNoiseFreeTensorsWithAndWithoutMarquardtTerm) {
  for (const bool marquardt : {true, false}) {
    SCOPED_TRACE(marquardt ? "Marquardt" : "Levenberg");
    // Drops the setting of the previous round before the new one is made.
    orvanta_test::resetOptions();
    Orvanta::orvantaOptions::getInstance().no_Marquardt.set_T(!marquardt);
    Part part = phantom::makePart(phantom::variedTensors(200), phantom::defaultStart());
    fit(part);
    EXPECT_LT(worstError(part), 1e-6);
  }
}

TEST_F(LevenbergMarquardtTest, MarquardtTermChangesTheSteps) {
  Orvanta::orvantaOptions& opts = Orvanta::orvantaOptions::getInstance();
  // Three iterations stop the fit on its way. Run to convergence, both variants reach nearly the
  // same minimum and the difference in their steps would hardly show.
  opts.iterLevMar.set_T(3);
  Part withTerm = phantom::makePart(phantom::variedTensors(16), phantom::defaultStart());
  // Copied before the first fit, so both variants have the same data and start.
  Part without = withTerm;
  fit(withTerm);
  opts.no_Marquardt.set_T(true);
  fit(without);
  int differing = 0;
  for (int v = 0; v < withTerm.nreal; ++v)
    if (std::memcmp(withTerm.slot(v), without.slot(v), NPARAMS * sizeof(double)) != 0) ++differing;
  EXPECT_EQ(differing, withTerm.nreal);
}

// FA of a noisy tensor is biased upwards whatever the fit, so the fit's FA is judged on the mean
// fitted tensor; every element and the per-voxel MD must be unbiased.
TEST_F(LevenbergMarquardtTest, TensorFractionalAnisotropyAndMeanDiffusivityUnbiasedAtSnr30) {
  const int n = 10000;
  const phantom::Params truth = phantom::tensor(1000.0, 1.6, 0.5, 0.3, 0.4, 1.1);
  // The noise level is S0 / 30 = 33.3, which is the signal-to-noise ratio of 30 in the test's
  // name.
  Part part = phantom::makePart(std::vector<phantom::Params>(n, truth), phantom::defaultStart(), 1000.0 / 30.0);
  fit(part);
  phantom::Params sum{}, sum2{};
  double sumMD = 0, sumMD2 = 0, sumFA = 0, sumFA2 = 0;
  for (int v = 0; v < n; ++v) {
    const double* p = part.slot(v);
    for (int i = 0; i < NPARAMS; ++i) sum[i] += p[i], sum2[i] += p[i] * p[i];
    const double md = phantom::meanDiffusivity(p), fa = phantom::fractionalAnisotropy(p);
    sumMD += md, sumMD2 += md * md, sumFA += fa, sumFA2 += fa * fa;
  }
  // Standard error of a mean from the sum and the sum of squares: the variance is the mean square
  // minus the squared mean, divided by n before the root. A spread of 0.05 over 10000 voxels gives
  // 0.0005, so the checks allow 0.0015.
  auto se = [n](double s, double s2) { return std::sqrt((s2 / n - (s / n) * (s / n)) / n); };
  phantom::Params mean{};
  for (int i = 0; i < NPARAMS; ++i) {
    mean[i] = sum[i] / n;
    EXPECT_NEAR(mean[i], truth[i], 3 * se(sum[i], sum2[i])) << "parameter " << i;
  }
  EXPECT_NEAR(sumMD / n, phantom::meanDiffusivity(truth.data()), 3 * se(sumMD, sumMD2));
  // The tolerance comes from the spread of the single voxels' FA, though the value under test is
  // the FA of the mean tensor.
  EXPECT_NEAR(phantom::fractionalAnisotropy(mean.data()), phantom::fractionalAnisotropy(truth.data()),
              3 * se(sumFA, sumFA2));
}

TEST_F(LevenbergMarquardtTest, BoundsHoldAndFixedParametersKeepTheirValues) {
  // Truth outside the S0 bound and a flat direction pushed against the Dzz bound by noise.
  std::vector<phantom::Params> truth(64, phantom::tensor(1000.0, 1.5, 0.4, 0.0, 0.0, 0.0));
  Part part = phantom::makePart(truth, phantom::defaultStart(), 20.0);
  std::vector<double> hi = phantom::defaultMax();
  // The cap lies below the true S0 of 1000, so the data pull S0 against the bound. Type 3 below
  // makes the upper bound count.
  hi[0] = 900.0;
  std::vector<int> types = phantom::defaultBoundTypes();
  types[0] = 3;
  fit(part, types, phantom::defaultMin(), hi);
  for (int v = 0; v < part.nreal; ++v) {
    const double* p = part.slot(v);
    EXPECT_LE(p[0], 900.0);
    // These are the diagonal elements Dxx, Dyy and Dzz, bounded to 0 to 5.
    for (int i : {1, 4, 6}) {
      EXPECT_GE(p[i], 0.0);
      EXPECT_LE(p[i], 5.0);
    }
  }
  // The fit must end on the bound itself, not merely somewhere below it.
  EXPECT_DOUBLE_EQ(part.slot(0)[0], 900.0);

  Part fixedPart = phantom::makePart(phantom::variedTensors(16), phantom::defaultStart());
  std::vector<int> fixed = phantom::noneFixed();
  // S0 and Dxz are held at their starting values, 1000 and 0, even where the truth differs. Dxx is
  // free and must leave its start of 1, which shows that the fit did run.
  fixed[0] = 1;
  fixed[3] = 1;
  fit(fixedPart, phantom::defaultBoundTypes(), phantom::defaultMin(), phantom::defaultMax(), fixed);
  for (int v = 0; v < fixedPart.nreal; ++v) {
    EXPECT_EQ(fixedPart.slot(v)[0], 1000.0);
    EXPECT_EQ(fixedPart.slot(v)[3], 0.0);
    EXPECT_NE(fixedPart.slot(v)[1], 1.0);
  }
}

// No iteration: the starting values stay, but those outside their bounds move onto the nearest bound
// (fixed parameters excepted), as before any iteration.
TEST_F(LevenbergMarquardtTest, IterationLimitOfZeroOnlyMovesStartsOntoTheirBounds) {
  Orvanta::orvantaOptions::getInstance().iterLevMar.set_T(0);
  struct Case {
    const char* what;
    phantom::Params start, expected;
    std::vector<int> fixed;
  };
  // In the second case S0 -5 moves to 0, Dxx 9 to 5, Dxy -7 to -5 and Dzz -1 to 0. In the third S0
  // is fixed and keeps -5 although it is out of bounds, while the free Dxx still moves to 5.
  const std::vector<Case> cases = {
      {"within bounds", {1000.0, 1.0, 0.5, 0.0, 1.0, -0.5, 1.0}, {1000.0, 1.0, 0.5, 0.0, 1.0, -0.5, 1.0},
       phantom::noneFixed()},
      {"outside bounds", {-5.0, 9.0, -7.0, 0.0, 1.0, 0.0, -1.0}, {0.0, 5.0, -5.0, 0.0, 1.0, 0.0, 0.0},
       phantom::noneFixed()},
      {"outside and fixed", {-5.0, 9.0, 0.0, 0.0, 1.0, 0.0, 1.0}, {-5.0, 5.0, 0.0, 0.0, 1.0, 0.0, 1.0},
       {1, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Part part = phantom::makePart(phantom::variedTensors(8), c.start);
    fit(part, phantom::defaultBoundTypes(), phantom::defaultMin(), phantom::defaultMax(), c.fixed);
    // The loop runs over the padding slots as well: their starts are moved in the same way.
    for (int v = 0; v < part.nslots; ++v)
      for (int i = 0; i < NPARAMS; ++i) EXPECT_EQ(part.slot(v)[i], c.expected[i]) << c.what << ", slot " << v << ", " << i;
  }
}

TEST_F(LevenbergMarquardtTest, ResultsDoNotDependOnThreadCount) {
  const Part start = phantom::makePart(phantom::variedTensors(100), phantom::defaultStart(), 25.0);
  std::vector<std::vector<double>> results;
  const int saved = omp_get_max_threads();
  for (int threads : {1, 2, 7}) {
    omp_set_num_threads(threads);
    // A fresh copy per thread count, since the fit overwrites the starting values.
    Part part = start;
    fit(part);
    results.push_back(part.params);
  }
  omp_set_num_threads(saved);
  // Results must be equal, not just close: a voxel's arithmetic may not depend on which thread
  // runs it or on what runs beside it.
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

TEST_F(LevenbergMarquardtTest, PaddingSlotsRaiseNoFloatingPointExceptionAndStayApart) {
  Part part = phantom::makePart(phantom::variedTensors(5), phantom::defaultStart());
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);  // traps are per thread
  // Flags left by earlier code are cleared before the traps are switched on. From then on an
  // invalid operation, a division by zero or an overflow stops the program with a signal instead
  // of quietly producing a NaN or infinity.
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  fit(part);
  // The traps come off right after the fit, so that they do not reach the checks or later tests.
  fedisableexcept(FE_ALL_EXCEPT);
  omp_set_num_threads(saved);
  EXPECT_LT(worstError(part), 1e-6);

  // Whatever a padding slot holds, it cannot reach the real voxels.
  Part poisoned = phantom::makePart(phantom::variedTensors(5), phantom::defaultStart());
  // A NaN spreads through any sum it enters, so a real voxel that took in a padding value would no
  // longer equal the result of the first fit.
  for (int v = poisoned.nreal; v < poisoned.nslots; ++v)
    for (int i = 0; i < NPARAMS; ++i) poisoned.params[v * NPARAMS + i] = std::nan("");
  fit(poisoned);
  for (int v = 0; v < poisoned.nreal; ++v)
    for (int i = 0; i < NPARAMS; ++i) EXPECT_EQ(poisoned.slot(v)[i], part.slot(v)[i]);
}

TEST_F(LevenbergMarquardtTest, FloatInstanceFitsToItsPrecision) {
  const std::vector<phantom::Params> truth = phantom::variedTensors(16);
  Part part = phantom::makePart(truth, phantom::defaultStart());
  // The phantom is built in double and narrowed here. The fit writes to the float vector, so the
  // results are read from params and part.params keeps the start.
  std::vector<float> meas(part.meas.begin(), part.meas.end()), params(part.params.begin(), part.params.end());
  std::vector<float> cfp(part.cfp.begin(), part.cfp.end()), fixp(part.fixp.begin(), part.fixp.end());
  // The upper bound of 0 for S0 has no effect, because the default type bounds S0 from below only;
  // fits near 1000 would be impossible otherwise.
  Orvanta::Levenberg_Marquardt<float> lm(phantom::defaultBoundTypes(), {0, 0, -5, -5, 0, -5, 0},
                                         {0, 5, 5, 5, 5, 5, 5}, phantom::noneFixed());
  lm.run(part.nslots, phantom::kMeasurements, phantom::kCFPSize, 1, meas.data(), params.data(), cfp.data(),
         fixp.data());
  for (int v = 0; v < part.nreal; ++v) {
    // S0 is judged relative to its size and the tensor elements by absolute error, both far more
    // loosely than the 1e-6 asked of the double fit.
    EXPECT_NEAR(params[v * NPARAMS] / truth[v][0], 1.0, 1e-3);
    for (int i = 1; i < NPARAMS; ++i) EXPECT_NEAR(params[v * NPARAMS + i], truth[v][i], 2e-3);
  }
}

}  // namespace
