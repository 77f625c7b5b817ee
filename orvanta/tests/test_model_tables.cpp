// The model's size tables as C arrays and as std::arrays, empty ones included.
#include "orvanta/model_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// constexpr tables let the sums be checked by static_assert, so a mistake stops the build before
// any test runs.
constexpr int kCArray[3] = {3, 1, 2};
constexpr std::array<int, 2> kStdArray = {4, 5};
// Standard C++ has no C array of length 0, so an empty table has to be a std::array.
constexpr std::array<int, 0> kEmpty = {};

static_assert(Orvanta::tableSum(kCArray, 3) == 6, "a C array");
static_assert(Orvanta::tableSum(kCArray, 2) == 4, "the first entries only");
static_assert(Orvanta::tableSum(kStdArray, 2) == 9, "a std::array");
static_assert(Orvanta::tableSum(kEmpty, 0) == 0, "an empty table");
// 3 direction components plus 1 b-value give 4.
static_assert(Orvanta::kModelCFPValues == 4 && Orvanta::kModelFixPValues == 1, "the tensor's tables");

TEST(ModelTables, EntriesInOrderWhateverTheTablesForm) {
  EXPECT_EQ(Orvanta::tableEntries(kCArray, 3), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(Orvanta::tableEntries(kStdArray, 2), (std::vector<int>{4, 5}));
  EXPECT_TRUE(Orvanta::tableEntries(kEmpty, 0).empty());
  EXPECT_EQ(Orvanta::tableEntries(MODEL::CFP_size, NCFP), (std::vector<int>{3, 1}));
}

}  // namespace
