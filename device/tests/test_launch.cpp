/*
 * Launches small kernels on the CPU through DEVICE_LAUNCH and checks from the host what came of
 * them. Kernels write into host arrays, mostly into slots owned by one block or warp, and the
 * tests compare these with values worked out from the grid and block sizes. The pending error is
 * state shared between launches: cudaGetLastError returns and resets it, so tests read it right
 * after launching.
 */
#include "device/launch.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "device/runtime.h"
#include "device/tests/toy_kernel.h"
#include "device/warp.h"

namespace {

struct Visit {
  int count;
  uint3 block;
  uint3 thread;
  int lane, width, warp, warps;
  bool sharedAligned;
};

__global__ void record_kernel(Visit* visits) {
  const unsigned long long blockLinear = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  // In the 3 x 2 x 2 grid, block (2, 1, 1) has linear index 2 + 3 * (1 + 2 * 1) = 11, and its warp
  // 3 writes slot 11 * 4 + 3 = 47, the last of 48. No two warps share a slot, so no locking is
  // needed.
  Visit& v = visits[blockLinear * warpsPerBlock() + warpInBlock()];
  // Adding to a zeroed count lets a warp that ran twice show as 2 and one that did not run as 0.
  v.count += 1;
  v.block = blockIdx;
  v.thread = threadIdx;
  v.lane = laneId();
  v.width = warpWidth();
  v.warp = warpInBlock();
  v.warps = warpsPerBlock();
  v.sharedAligned = reinterpret_cast<std::uintptr_t>(sharedMemory<double>()) % alignof(double) == 0;
}

TEST(Launch, RunsEveryWarpOfEveryBlockOnceAsOneLane) {
  const dim3 grid(3, 2, 2);
  const dim3 block(64, 2, 1);  // 128 threads: 4 warps
  std::vector<Visit> visits(12 * 4, Visit{});
  DEVICE_LAUNCH(record_kernel, grid, block, 100)(visits.data());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  for (unsigned b = 0; b < 12; ++b) {
    for (int w = 0; w < 4; ++w) {
      const Visit& v = visits[b * 4 + w];
      SCOPED_TRACE(testing::Message() << "block " << b << " warp " << w);
      EXPECT_EQ(v.count, 1);
      EXPECT_EQ(v.block.x, b % 3);
      EXPECT_EQ(v.block.y, (b / 3) % 2);
      EXPECT_EQ(v.block.z, b / 6);
      EXPECT_EQ(v.thread.x, (w % 2) * 32u);  // the warp's first thread
      EXPECT_EQ(v.thread.y, static_cast<unsigned>(w / 2));
      EXPECT_EQ(v.thread.z, 0u);
      EXPECT_EQ(v.lane, 0);
      EXPECT_EQ(v.width, 1);
      EXPECT_EQ(v.warp, w);
      EXPECT_EQ(v.warps, 4);
      EXPECT_TRUE(v.sharedAligned);
    }
  }
}

// Warps on different pool threads add to one counter, so without the atomic update increments
// could be lost.
__global__ void count_kernel(int* runs) {
#pragma omp atomic
  ++*runs;
}

TEST(Launch, RefusesWhatADeviceRefusesAndLeavesThePendingError) {
  struct Case {
    const char* what;
    dim3 grid, block;
    std::size_t shared;
    cudaError_t expected;
  };
  // The first row sits exactly on the thread and shared memory limits and must still run. 32 x 33
  // is refused for its product, 1056, although neither side is large.
  const Case cases[] = {
      {"1024 threads, 48 KiB", dim3(2), dim3(1024), 48 * 1024, cudaSuccess},
      {"1025 threads", dim3(1), dim3(1025), 0, cudaErrorInvalidConfiguration},
      {"32 x 33 threads", dim3(1), dim3(32, 33), 0, cudaErrorInvalidConfiguration},
      {"block z 65", dim3(1), dim3(1, 1, 65), 0, cudaErrorInvalidConfiguration},
      {"empty block", dim3(1), dim3(0), 0, cudaErrorInvalidConfiguration},
      {"empty grid", dim3(0), dim3(256), 0, cudaErrorInvalidConfiguration},
      {"grid y 65536", dim3(1, 65536), dim3(32), 0, cudaErrorInvalidConfiguration},
      {"grid x 2^31", dim3(2147483648u), dim3(32), 0, cudaErrorInvalidConfiguration},
      {"48 KiB + 1 shared", dim3(1), dim3(256), 48 * 1024 + 1, cudaErrorInvalidValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int runs = 0;
    DEVICE_LAUNCH(count_kernel, c.grid, c.block, c.shared)(&runs);
    EXPECT_EQ(cudaGetLastError(), c.expected);
    // The read above resets the pending error; a second read must find nothing, or one case would
    // leak into the next.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    // Rounds up to whole warps: 1024 threads give 32, so the accepted case expects 2 * 32 = 64
    // runs, while a refused launch must not enter the kernel.
    const int warps = static_cast<int>((c.block.x * c.block.y * c.block.z + 31) / 32);
    EXPECT_EQ(runs, c.expected == cudaSuccess ? static_cast<int>(c.grid.x * c.grid.y * c.grid.z) * warps : 0);
  }
}

// Static shared memory belongs to the block: what its first warp writes, its later warps read, and
// blocks running at the same time on other pool threads do not see it.
__global__ void shared_owner_kernel(int* owner) {
  __shared__ int blockOwner;
  if (warpInBlock() == 0) blockOwner = static_cast<int>(blockIdx.x);
  __syncthreads();
  // Rereading blockOwner a hundred times keeps the block busy while others run, so a write by
  // another block into the same storage would have time to show.
  for (int spin = 0; spin < 100; ++spin) owner[blockIdx.x * warpsPerBlock() + warpInBlock()] = blockOwner;
}

TEST(Launch, StaticSharedMemoryIsPerBlock) {
  const int blocks = 4096;
  std::vector<int> owner(blocks * 8, -1);
  DEVICE_LAUNCH(shared_owner_kernel, dim3(blocks), dim3(256), 0)(owner.data());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  // 256 threads make 8 warps, so slots 8 to 15 belong to block 1. The initial -1 exposes a slot
  // that was not written.
  for (int slot = 0; slot < blocks * 8; ++slot) ASSERT_EQ(owner[slot], slot / 8) << slot;
}

// Fills the whole region before summing it, so storage shared with a concurrent block could spoil
// the sum. With 32 threads a block is one warp, and sum[blockIdx.x] has one writer.
__global__ void fill_shared_kernel(int nbytes, int* sum) {
  unsigned char* bytes = sharedMemory<unsigned char>();
  for (int i = 0; i < nbytes; ++i) bytes[i] = static_cast<unsigned char>(i);
  int s = 0;
  for (int i = 0; i < nbytes; ++i) s += bytes[i];
  sum[blockIdx.x] = s;
}

// Each launch gets the dynamic shared memory it asked for, also after a launch asking for more or less.
TEST(Launch, DynamicSharedMemoryHasTheLaunchsSize) {
  for (int nbytes : {3232, 1, 48 * 1024, 2976, 2976}) {
    std::vector<int> sum(64, -1);
    DEVICE_LAUNCH(fill_shared_kernel, dim3(64), dim3(32), nbytes)(nbytes, sum.data());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    // Byte values wrap at 256: for 2976 bytes the sum is 11 * 32640 for the full runs of 0 to 255
    // plus 12720 for 0 to 159, or 371760.
    int expected = 0;
    for (int i = 0; i < nbytes; ++i) expected += static_cast<unsigned char>(i);
    for (int s : sum) EXPECT_EQ(s, expected) << nbytes;
  }
}

__global__ void throwing_kernel(int failingBlock) {
  if (static_cast<int>(blockIdx.x) == failingBlock) throw std::runtime_error("device fault");
}

TEST(Launch, AFaultingKernelIsALaunchFailure) {
  DEVICE_LAUNCH(throwing_kernel, dim3(64), dim3(32), 0)(17);
  // Synchronizing reports the failure without clearing it, so cudaGetLastError still sees it; that
  // read resets the state and lets the next synchronize succeed.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

__global__ void convert_kernel(double scale, long long count, double* out) { *out = scale * count; }

TEST(Launch, ArgumentsTakeTheKernelsParameterTypes) {
  double out = 0;
  DEVICE_LAUNCH(convert_kernel, 1, 1, 0)(3, 5, &out);  // ints become double and long long
  EXPECT_EQ(out, 15.0);
}

// The toy kernel's results do not depend on the number of pool threads.
class ToyKernel : public ::testing::Test {
 protected:
  static constexpr int kSlots = 8 * 37;
  static constexpr int kMeas = 66;
  static constexpr int kCfp = 4;

  void SetUp() override {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    meas.resize(kSlots * kMeas);
    params.resize(2 * kSlots);
    cfp.resize(kMeas * kCfp);
    for (double& x : meas) x = u(rng);
    for (double& x : params) x = u(rng) * 2;
    for (double& x : cfp) x = u(rng) * 3;
  }

  std::vector<double> run(int threads) {
    // Must come before the launch, which is to run with this many pool threads.
    omp_set_num_threads(threads);
    double *dMeas, *dParams, *dCfp, *dCost;
    cudaMalloc(&dMeas, meas.size() * sizeof(double));
    cudaMalloc(&dParams, params.size() * sizeof(double));
    cudaMalloc(&dCfp, cfp.size() * sizeof(double));
    cudaMalloc(&dCost, kSlots * sizeof(double));
    cudaMemcpy(dMeas, meas.data(), meas.size() * sizeof(double), cudaMemcpyHostToDevice);
    cudaMemcpy(dParams, params.data(), params.size() * sizeof(double), cudaMemcpyHostToDevice);
    cudaMemcpy(dCfp, cfp.data(), cfp.size() * sizeof(double), cudaMemcpyHostToDevice);
    // The division truncates, so kSlots must be a multiple of kVoxelsPerBlock, or the last slots
    // would get no block to compute their costs.
    DEVICE_LAUNCH(toy::cost_kernel<double>, dim3(kSlots / toy::kVoxelsPerBlock), dim3(toy::kThreadsPerBlock),
                  toy::sharedBytes<double>(kMeas, kCfp))(kMeas, kCfp, dMeas, dParams, dCfp, dCost);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<double> cost(kSlots);
    cudaMemcpy(cost.data(), dCost, kSlots * sizeof(double), cudaMemcpyDeviceToHost);
    for (double* p : {dMeas, dParams, dCfp, dCost}) cudaFree(p);
    omp_set_num_threads(omp_get_num_procs());
    return cost;
  }

  std::vector<double> meas, params, cfp;
};

// The one-thread result is tied to the host reference within a few units in the last place; the
// other runs must then equal it exactly, as == on vectors allows no tolerance.
TEST_F(ToyKernel, GivesTheSameCostsForOneTwoAndAllThreads) {
  const std::vector<double> one = run(1);
  for (int v = 0; v < kSlots; ++v)
    ASSERT_DOUBLE_EQ(one[v], toy::hostCost(kMeas, kCfp, meas.data(), params.data(), cfp.data(), v)) << v;
  EXPECT_EQ(run(2), one);
  EXPECT_EQ(run(omp_get_num_procs()), one);
}

}  // namespace
