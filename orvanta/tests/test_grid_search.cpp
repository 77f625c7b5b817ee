// Grid search engine: selection, bounds, untouched parameters, the no-grid case and thread independence.
#include <omp.h>

#include <gtest/gtest.h>

#include "orvanta/GridSearch.h"
#include "orvanta_test_support.h"
#include "tensor_phantom.h"

namespace {

using phantom::Part;

// The engine takes its settings from the global options when it is constructed, so the grid option
// is set before a test and everything is reset afterwards, or the next test would inherit it.
class GridSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvanta_test::resetOptions();
    Orvanta::orvantaOptions::getInstance().gridSearch.set_T("grid.txt");  // the engine only asks whether it is set
  }
  void TearDown() override { orvanta_test::resetOptions(); }

  // Grid over S0 (slowest) and Dxx, in the model's row layout.
  static std::vector<double> grid(const std::vector<double>& s0, const std::vector<double>& dxx) {
    // A row is one combination, S0 first: S0 {600, 800} with Dxx {1, 2} gives 600 1, 600 2, 800 1,
    // 800 2.
    std::vector<double> g;
    for (double a : s0)
      for (double b : dxx) g.insert(g.end(), {a, b});
    return g;
  }

  // Runs one search in place on the part's parameters. combos must be the number of rows in g, the
  // product of the two list lengths given to grid().
  static void search(Part& part, std::vector<double>& g, int combos, std::vector<int> types = phantom::defaultBoundTypes(),
                     std::vector<double> lo = phantom::defaultMin(), std::vector<double> hi = phantom::defaultMax()) {
    Orvanta::GridSearch<double> gs(2, {0, 1}, combos, g.data(), types, lo, hi);
    gs.run(part.nslots, phantom::kMeasurements, phantom::kCFPSize, 1, part.measPtr(), part.paramsPtr(),
           part.cfpPtr(), part.fixpPtr());
  }
};

TEST_F(GridSearchTest, PicksTheBestAdmissibleCombinationAndLeavesOtherParameters) {
  // Voxels whose S0 and Dxx lie on the grid; the other parameters start at their truth.
  std::vector<phantom::Params> truth;
  for (double s0 : {800.0, 1200.0})
    for (double dxx : {0.5, 1.5, 2.5}) truth.push_back({s0, dxx, 0.1, 0.0, 0.8, -0.1, 0.6});
  Part part = phantom::makePart(truth, phantom::defaultStart());
  // With the five parameters outside the grid at their truth, the true S0 and Dxx reproduce the
  // data exactly, so one grid row is the clear best.
  for (int v = 0; v < part.nreal; ++v)
    for (int i = 2; i < NPARAMS; ++i) part.params[v * NPARAMS + i] = truth[v][i];
  std::vector<double> g = grid({600.0, 800.0, 1000.0, 1200.0}, {0.5, 1.5, 2.5});
  search(part, g, 12);
  // Exact comparison is justified: the chosen values are grid entries and the others must not be
  // touched.
  for (int v = 0; v < part.nreal; ++v)
    for (int i = 0; i < NPARAMS; ++i) EXPECT_EQ(part.slot(v)[i], truth[v][i]) << "voxel " << v << " parameter " << i;

  // With S0 capped at 1000 the 1200 voxels take the best admissible value instead.
  Part capped = phantom::makePart(truth, phantom::defaultStart());
  std::vector<int> types = phantom::defaultBoundTypes();
  std::vector<double> hi = phantom::defaultMax();
  // Type 3 makes the upper bound count for S0, so the rows with 1200 drop out and 600, 800 and
  // 1000 remain.
  types[0] = 3;
  hi[0] = 1000.0;
  search(capped, g, 12, types, phantom::defaultMin(), hi);
  for (int v = 0; v < capped.nreal; ++v) EXPECT_LE(capped.slot(v)[0], 1000.0);
}

TEST_F(GridSearchTest, SlotWithoutAdmissibleCombinationKeepsItsValues) {
  Part part = phantom::makePart(phantom::variedTensors(3), phantom::defaultStart());
  const std::vector<double> before = part.params;
  std::vector<double> g = grid({-10.0, -20.0}, {1.0});  // every S0 below the bound
  search(part, g, 2);
  EXPECT_EQ(part.params, before);

  // A grid file without search lines: nothing to search.
  Orvanta::GridSearch<double> empty(0, {}, 0, nullptr, phantom::defaultBoundTypes(), phantom::defaultMin(),
                                    phantom::defaultMax());
  // Being active follows from the option, not from the number of combinations, so run() has to
  // cope with zero rows and a null grid.
  EXPECT_TRUE(empty.active());
  empty.run(part.nslots, phantom::kMeasurements, phantom::kCFPSize, 1, part.measPtr(), part.paramsPtr(),
            part.cfpPtr(), part.fixpPtr());
  EXPECT_EQ(part.params, before);
}

TEST_F(GridSearchTest, WithoutGridOptionNothingIsSetUp) {
  // Clears the grid option that SetUp has set; the constructor then ignores the grid it is given
  // and reports no combinations.
  orvanta_test::resetOptions();
  std::vector<double> g = grid({1000.0}, {1.0});
  Orvanta::GridSearch<double> gs(2, {0, 1}, 1, g.data(), phantom::defaultBoundTypes(), phantom::defaultMin(),
                                 phantom::defaultMax());
  EXPECT_FALSE(gs.active());
  EXPECT_EQ(gs.combinations(), 0);
}

TEST_F(GridSearchTest, GridParameterTableAndDebugVoxel) {
  Orvanta::orvantaOptions::getInstance().debug.set_T("17");
  // 12 combinations of 2 parameters.
  std::vector<double> g(24, 1.0);
  Orvanta::GridSearch<double> gs(2, {1, 4}, 12, g.data(), phantom::defaultBoundTypes(), phantom::defaultMin(),
                                 phantom::defaultMax());
  // Unused places at the end are filled with 0, which is also the id of S0, so the table can be
  // read only together with the parameter count.
  EXPECT_EQ(gs.gridParameterIds(), (std::array<int, NPARAMS>{1, 4, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(gs.debugOn());
  EXPECT_EQ(gs.debugVoxel(), 17);
  // Debug text that is not a number selects voxel 0.
  Orvanta::orvantaOptions::getInstance().debug.set_T("x");
  Orvanta::GridSearch<double> other(2, {1, 4}, 12, g.data(), phantom::defaultBoundTypes(), phantom::defaultMin(),
                                    phantom::defaultMax());
  EXPECT_EQ(other.debugVoxel(), 0);
}

TEST_F(GridSearchTest, ResultsDoNotDependOnThreadCount) {
  const Part start = phantom::makePart(phantom::variedTensors(40), phantom::defaultStart(), 30.0);
  std::vector<double> s0, dxx;
  // Gives 20 x 20 = 400 combinations, with S0 from 400 to 2110 and Dxx from 0.1 to 2.95.
  for (int k = 0; k < 20; ++k) s0.push_back(400.0 + 90.0 * k), dxx.push_back(0.1 + 0.15 * k);
  std::vector<double> g = grid(s0, dxx);
  const int saved = omp_get_max_threads();
  std::vector<std::vector<double>> results;
  for (int threads : {1, 5}) {
    omp_set_num_threads(threads);
    // Every round starts from the same untouched part, since the search overwrites the parameters.
    Part part = start;
    search(part, g, 400);
    results.push_back(part.params);
  }
  omp_set_num_threads(saved);
  EXPECT_EQ(results[0], results[1]);
  // Guards against a search that does nothing, which would pass the comparison above.
  EXPECT_NE(results[0], start.params);
}

}  // namespace
