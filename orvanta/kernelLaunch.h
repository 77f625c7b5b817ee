// Launch conventions of the fitting kernels: one warp of 32 threads per voxel slot, whole voxels
// per block, dynamic shared memory = room for the common fixed parameters + the engine's constant.
//
//   const Orvanta::EngineLaunch& gs = Orvanta::engineLaunch(Orvanta::Engine::GridSearch);
//   const long long shared = Orvanta::sharedMemoryBytes<T>(Orvanta::Engine::GridSearch, nmeas, CFP_Tsize);
//   Orvanta::printLaunchLine(Orvanta::Engine::GridSearch, shared);    // "Shared Memory used in ... 2976"
//   DEVICE_LAUNCH((gridSearch_kernel<T, false>), Orvanta::launchGrid(gs, nvox), Orvanta::launchBlock(gs),
//                 shared)(nGridParams, ...);
//   checkCudaStep("GridSearch Kernel");
#pragma once

#include <cstddef>
#include <iosfwd>

#include "device/runtime.h"

namespace Orvanta {

constexpr int kThreadsPerVoxel = 32;

enum class Engine { GridSearch, LevenbergMarquardt, MCMC, BicAic, PredictedSignal, RandomSetup };

// One engine's launch: block shape and shared-memory constant C = perElement x sizeof(T) + fixedBytes.
struct EngineLaunch {
  const char* kernel;      // kernel name
  int threadsPerBlock;
  int voxelsPerBlock;      // voxel slots one block covers
  int perElement;          // C's multiple of sizeof(T)
  int fixedBytes;          // C's constant part
  const char* lineText;    // text before the byte count in the launch line; empty: no line
};

const EngineLaunch& engineLaunch(Engine engine);

// Blocks for nslots voxel slots: nslots / voxels per block, rounded up.
int launchBlocks(const EngineLaunch& launch, int nslots);
inline dim3 launchGrid(const EngineLaunch& launch, int nslots) {
  return dim3(static_cast<unsigned int>(launchBlocks(launch, nslots)), 1, 1);
}
inline dim3 launchBlock(const EngineLaunch& launch) {
  return dim3(static_cast<unsigned int>(launch.threadsPerBlock), 1, 1);
}

// nmeas x CFP_Tsize x elementSize + constantBytes: a block's copy of the common fixed parameters and
// the kernel's own working room. Formed in 64 bits, so large counts cannot wrap.
long long sharedMemoryBytes(int nmeas, int CFP_Tsize, std::size_t elementSize, long long constantBytes);

// The engine's constant C for element type T (1056 for the double grid search, 608 for float).
template <typename T>
long long sharedConstant(Engine engine) {
  const EngineLaunch& launch = engineLaunch(engine);
  return static_cast<long long>(launch.perElement) * static_cast<long long>(sizeof(T)) + launch.fixedBytes;
}

template <typename T>
long long sharedMemoryBytes(Engine engine, int nmeas, int CFP_Tsize) {
  return sharedMemoryBytes(nmeas, CFP_Tsize, sizeof(T), sharedConstant<T>(engine));
}

// Writes the engine's line ("Shared Memory used in GridSearch kernel: " + bytes) and an end of line
// to `out` (standard output by default) and flushes it.
void printLaunchLine(Engine engine, long long sharedBytes);
void printLaunchLine(Engine engine, long long sharedBytes, std::ostream& out);

}  // namespace Orvanta
