/*
 * Checks the per-parameter constant tables from both sides: their byte sizes on the host, and
 * their contents as a kernel reads them after a whole-table copy. Host arrays go in through
 * cudaMemcpyToSymbol and come back through a kernel with one block per parameter. A copy that is
 * too long must then fail without changing the loaded values.
 */
#include "orvanta/constantTables.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device/launch.h"

namespace {

TEST(ConstantTables, HoldOneFourByteEntryPerParameter) {
  const std::size_t sizes[] = {sizeof(Orvanta::gridParams),    sizeof(Orvanta::GSbound_types),
                               sizeof(Orvanta::GSbounds_min),  sizeof(Orvanta::GSbounds_max),
                               sizeof(Orvanta::LMbound_types), sizeof(Orvanta::LMbounds_min),
                               sizeof(Orvanta::LMbounds_max),  sizeof(Orvanta::LMfixed),
                               sizeof(Orvanta::MCbound_types), sizeof(Orvanta::MCbounds_min),
                               sizeof(Orvanta::MCbounds_max),  sizeof(Orvanta::MCprior_types),
                               sizeof(Orvanta::MCpriors_a),    sizeof(Orvanta::MCpriors_b),
                               sizeof(Orvanta::MCfixed)};
  for (std::size_t s : sizes) EXPECT_EQ(s, NPARAMS * 4u);
}

// The block index selects the entry, so the launch needs NPARAMS blocks; the threads of a block
// write the same value to the same place.
__global__ void read_tables_kernel(float* lo, int* fixed) {
  const int p = blockIdx.x;
  lo[p] = Orvanta::MCbounds_min[p];
  fixed[p] = Orvanta::MCfixed[p];
}

TEST(ConstantTables, AWholeTableCopyIsWhatKernelsRead) {
  std::array<float, NPARAMS> lo{};
  std::array<int, NPARAMS> fixed{};
  for (int p = 0; p < NPARAMS; ++p) {
    lo[p] = 0.5f * p;
    fixed[p] = p % 2;
  }
  ASSERT_EQ(cudaMemcpyToSymbol(Orvanta::MCbounds_min, lo.data(), NPARAMS * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMemcpyToSymbol(Orvanta::MCfixed, fixed.data(), NPARAMS * sizeof(int)), cudaSuccess);
  // No table entry is negative, so a -1 left here marks an entry that the kernel did not write.
  std::vector<float> readLo(NPARAMS, -1);
  std::vector<int> readFixed(NPARAMS, -1);
  DEVICE_LAUNCH(read_tables_kernel, dim3(NPARAMS), dim3(32), 0)(readLo.data(), readFixed.data());
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(readLo, std::vector<float>(lo.begin(), lo.end()));
  EXPECT_EQ(readFixed, std::vector<int>(fixed.begin(), fixed.end()));
  // One entry too many is refused and leaves the table as it was.
  const std::array<int, NPARAMS + 1> more{};
  EXPECT_EQ(cudaMemcpyToSymbol(Orvanta::MCfixed, more.data(), more.size() * sizeof(int)), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  // Entry 1 was loaded as 1 % 2 = 1 and the refused source holds zeros, so a partial copy would
  // show here as 0.
  EXPECT_EQ(Orvanta::MCfixed[1], 1);
}

}  // namespace
