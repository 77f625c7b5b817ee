/*
 * Checks the numbers that go into an engine's launch, namely its shared memory, its blocks and
 * threads and the line printed about it, and then uses them in real launches. The toy kernel's
 * costs are compared with the same costs computed on the host, which shows that the shapes reach
 * all slots. The last launch asks for too much shared memory and must be refused.
 */
#include "orvanta/kernelLaunch.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "device/launch.h"
#include "device/tests/toy_kernel.h"

namespace {

using Orvanta::Engine;

TEST(SharedMemory, FollowsTheTableCopyPlusTheEngineConstant) {
  struct Case {
    Engine engine;
    int nmeas, cfp;
    long long doubleBytes, floatBytes;
  };
  // The size is measurements times common fixed values times the value size, plus a constant per
  // engine: 60 * 4 * 8 + 1056 = 2976 for the grid search in double. With either count at 0 the
  // constant alone remains. It is not simply halved for float (2752 against 1824 for MCMC), so
  // both are listed. In the last row the product is 3 * 10^9, more than a 32-bit int holds.
  const Case cases[] = {
      {Engine::GridSearch, 60, 4, 2976, 60 * 4 * 4 + 608},
      {Engine::LevenbergMarquardt, 60, 4, 3232, 960 + 696},
      {Engine::GridSearch, 60, 0, 1056, 608},
      {Engine::LevenbergMarquardt, 1, 0, 1312, 696},
      {Engine::MCMC, 0, 4, 2752, 1824},
      {Engine::BicAic, 10, 0, 640, 320},
      {Engine::PredictedSignal, 10, 0, 448, 224},
      {Engine::GridSearch, 100000, 30000, 100000LL * 30000 * 8 + 1056, 100000LL * 30000 * 4 + 608},  // no wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Orvanta::engineLaunch(c.engine).kernel);
    EXPECT_EQ(Orvanta::sharedMemoryBytes<double>(c.engine, c.nmeas, c.cfp), c.doubleBytes);
    EXPECT_EQ(Orvanta::sharedMemoryBytes<float>(c.engine, c.nmeas, c.cfp), c.floatBytes);
  }
}

TEST(LaunchShape, BlocksCoverTheSlotsWithWholeVoxels) {
  struct Case {
    Engine engine;
    int slots, blocks, threads;
  };
  // Blocks are rounded up: 9 slots at 8 voxels a block need 2 blocks, and 0 slots need none.
  // Levenberg-Marquardt puts 2 voxels in a block, so 12800 slots take 6400 blocks.
  const Case cases[] = {
      {Engine::GridSearch, 8, 1, 256},         {Engine::LevenbergMarquardt, 8, 4, 64},
      {Engine::RandomSetup, 8, 1, 256},        {Engine::MCMC, 12800, 1600, 256},
      {Engine::LevenbergMarquardt, 12800, 6400, 64}, {Engine::RandomSetup, 12808, 51, 256},
      {Engine::BicAic, 9, 2, 256},             {Engine::PredictedSignal, 0, 0, 256},
  };
  for (const Case& c : cases) {
    const Orvanta::EngineLaunch& launch = Orvanta::engineLaunch(c.engine);
    SCOPED_TRACE(testing::Message() << launch.kernel << " " << c.slots);
    EXPECT_EQ(Orvanta::launchBlocks(launch, c.slots), c.blocks);
    EXPECT_EQ(Orvanta::launchGrid(launch, c.slots).x, static_cast<unsigned>(c.blocks));
    EXPECT_EQ(Orvanta::launchBlock(launch).x, static_cast<unsigned>(c.threads));
    // The fitting engines give a voxel 32 threads, one warp. Random setup does not: it covers
    // 12808 slots with 51 blocks of 256 threads.
    if (c.engine != Engine::RandomSetup) {
      EXPECT_EQ(launch.threadsPerBlock, launch.voxelsPerBlock * 32);
    }
  }
}

TEST(LaunchLine, NamesTheEngineAndTheBytes) {
  struct Case {
    Engine engine;
    const char* line;
  };
  // The byte count is printed as passed in, so the same number serves all rows.
  const Case cases[] = {
      {Engine::GridSearch, "Shared Memory used in GridSearch kernel: 2976\n"},
      {Engine::LevenbergMarquardt, "Shared Memory used in Levenberg-Marquardt kernel: 2976\n"},
      {Engine::MCMC, "Shared Memory used in MCMC kernel: 2976\n"},
      {Engine::BicAic, "Shared Memory used in BIC_AIC kernel: 2976\n"},
      {Engine::PredictedSignal, "Shared Memory used in PredictedSignal kernel: 2976\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    Orvanta::printLaunchLine(c.engine, 2976, out);
    EXPECT_EQ(out.str(), c.line);
  }
}

// The engines' launch shapes and sizes run a warp-per-voxel kernel over every slot; a size the
// device cannot give is refused.
TEST(LaunchShape, AToyKernelRunsWithEachEnginesShape) {
  // 40 slots fill whole blocks at both 8 and 2 voxels a block, giving 5 or 20 blocks.
  const int nmeas = 60, ncfp = 4, slots = 8 * 5;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> meas(slots * nmeas), params(2 * slots), cfp(nmeas * ncfp);
  for (std::vector<double>* v : {&meas, &params, &cfp})
    for (double& x : *v) x = u(rng);
  for (Engine engine : {Engine::GridSearch, Engine::LevenbergMarquardt, Engine::MCMC, Engine::BicAic,
                        Engine::PredictedSignal}) {
    const Orvanta::EngineLaunch& launch = Orvanta::engineLaunch(engine);
    SCOPED_TRACE(launch.kernel);
    const long long shared = Orvanta::sharedMemoryBytes<double>(engine, nmeas, ncfp);
    // The engine's size must leave room for the table and one double per voxel of the block: (240
    // + 8) * 8 = 1984 bytes at 8 voxels, against 2976 for the grid search.
    ASSERT_GE(shared, static_cast<long long>(nmeas * ncfp + launch.voxelsPerBlock) * 8);
    std::vector<double> cost(slots, -1.0);
    DEVICE_LAUNCH(toy::cost_kernel<double>, Orvanta::launchGrid(launch, slots), Orvanta::launchBlock(launch),
                  shared)(nmeas, ncfp, meas.data(), params.data(), cfp.data(), cost.data());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (int v = 0; v < slots; ++v)
      EXPECT_DOUBLE_EQ(cost[v], toy::hostCost(nmeas, ncfp, meas.data(), params.data(), cfp.data(), v)) << v;
  }
  // 1600 measurements of 4 values no longer fit a block's shared memory.
  const long long tooBig = Orvanta::sharedMemoryBytes<double>(Engine::GridSearch, 1600, 4);
  const Orvanta::EngineLaunch& gs = Orvanta::engineLaunch(Engine::GridSearch);
  std::vector<double> cost(slots, -1.0);
  // The kernel still gets the 60 measurements that the buffers hold, so the requested size is the
  // sole reason for the refusal. The -1 left in cost shows that the kernel did not run.
  DEVICE_LAUNCH(toy::cost_kernel<double>, Orvanta::launchGrid(gs, slots), Orvanta::launchBlock(gs), tooBig)(
      nmeas, ncfp, meas.data(), params.data(), cfp.data(), cost.data());
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cost[0], -1.0);
}

}  // namespace
