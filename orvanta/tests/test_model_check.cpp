// The default model's check of its gradient table.
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "modelfunctions.h"
#include "orvanta/model_defaults.h"

namespace {

TEST(TensorModelCheck, DoubtfulMeasurementsGetOneLineNamingTheirColumn) {
  struct Case {
    std::vector<double> row;  // gx, gy, gz, bval
    std::string warning;      // empty: nothing to say
  };
  const std::vector<Case> cases = {
      {{1, 0, 0, 1000}, ""},
      {{0, 0, 0, 0}, ""},           // b=0 needs no direction
      {{0.6, 0, 0.8, 3000}, ""},    // unit length
      {{0.95, 0, 0, 1000}, ""},     // within 0.9 .. 1.1
      {{0, 0, 0, 1000}, "the b-value 1000 has a gradient direction of length 0"},
      {{0, 0, 0, 5}, "the b-value 5 has a gradient direction of length 0"},
      {{0.5, 0, 0, 1000}, "the b-value 1000 has a gradient direction of length 0.5, not 1"},
      {{1, 1, 0, 1000}, "the b-value 1000 has a gradient direction of length 1.41421, not 1"},
      {{1, 0, 0, -1000}, "the b-value -1000 is negative"},
      {{0, 0, 0, -5}, "the b-value -5 is negative"},
  };
  std::vector<double> table;
  // The rows are joined into one table of four values per measurement, so the position of a case
  // in the list is also its measurement number.
  for (const Case& c : cases) table.insert(table.end(), c.row.begin(), c.row.end());
  const std::vector<std::string> warnings =
      MODEL::model_check_common_fixed(static_cast<int>(cases.size()), 4, table.data());

  std::vector<std::string> expected;
  // Measurements are counted from 1: the fifth case, at index 4, is reported as "Measurement 5
  // (column 5". Comparing whole lists also proves that the first four rows stay silent, that the
  // order is kept, and that the last row gets one line although its direction has length 0 too.
  for (std::size_t m = 0; m < cases.size(); m++)
    if (!cases[m].warning.empty())
      expected.push_back("Measurement " + std::to_string(m + 1) + " (column " + std::to_string(m + 1) +
                         " of the gradient table): " + cases[m].warning);
  EXPECT_EQ(warnings, expected);

  // The check is a template over the value type; this covers its single precision form.
  const std::vector<float> single = {0, 0, 0, 1000};
  EXPECT_EQ(MODEL::model_check_common_fixed(1, 4, single.data()).size(), 1u);
}

// The engines call the model's own optional functions where it has them, not the defaults.
TEST(TensorModelCheck, EnginesCallTheModelsOwnOptionalFunctions) {
  // The first row is fine, the second has b = 1000 without a direction and the third a negative
  // b-value, hence two warnings.
  const std::vector<double> table = {1, 0, 0, 1000, 0, 0, 0, 1000, 1, 0, 0, -5};
  const std::vector<std::string> own = MODEL::model_check_common_fixed(3, 4, table.data());
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(Orvanta::checkCommonFixed(3, 4, table.data()), own);
  const double P[NPARAMS] = {1000, 1, 0, 0, 1, 0, 1}, fixp[1] = {1};
  // Evaluated at compile time: if the model had no such function returning double, the test would
  // not build, and the call below could be satisfied by a default.
  static_assert(std::is_same<decltype(MODEL::model_custom_prior_energy(0, &P[0], &fixp[0])), double>::value,
                "the tensor's own prior energy");
  EXPECT_EQ(Orvanta::customPriorEnergy(2, P, fixp), 0.0);
}

}  // namespace
