/*
 * Keeps one constant launch record per engine and derives block counts, shared-memory sizes and
 * launch lines from it. Callers look a record up by engine, and the sizing functions take its
 * numbers as arguments.
 */
#include "orvanta/kernelLaunch.h"

#include <iostream>
#include <stdexcept>

namespace Orvanta {
namespace {

// Initialisers are positional, so their order must match the fields of EngineLaunch; 256 threads
// over 8 voxels keeps 32 per voxel.
const EngineLaunch kGridSearch{"gridSearch_kernel", 256, 8, 112, 160,
                               "Shared Memory used in GridSearch kernel: "};
const EngineLaunch kLevenberg{"levenberg_kernel", 64, 2, 154, 80,
                              "Shared Memory used in Levenberg-Marquardt kernel: "};
const EngineLaunch kMCMC{"mcmc_kernel", 256, 8, 232, 896, "Shared Memory used in MCMC kernel: "};
const EngineLaunch kBicAic{"bic_aic_kernel", 256, 8, 80, 0, "Shared Memory used in BIC_AIC kernel: "};
const EngineLaunch kPredicted{"getPredictedSignal_kernel", 256, 8, 56, 0,
                              "Shared Memory used in PredictedSignal kernel: "};
// One thread per slot here, not a warp of 32.
const EngineLaunch kRandomSetup{"setup_randoms_kernel", 256, 256, 0, 0, ""};

}  // namespace

const EngineLaunch& engineLaunch(Engine engine) {
  switch (engine) {
    case Engine::GridSearch: return kGridSearch;
    case Engine::LevenbergMarquardt: return kLevenberg;
    case Engine::MCMC: return kMCMC;
    case Engine::BicAic: return kBicAic;
    case Engine::PredictedSignal: return kPredicted;
    case Engine::RandomSetup: return kRandomSetup;
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  throw std::invalid_argument("engineLaunch: unknown engine");
}

int launchBlocks(const EngineLaunch& launch, int nslots) {
  if (nslots <= 0) return 0;
  // Rounds up without adding to nslots first, which could overflow: 17 slots at 8 per block give 2
  // + 1 = 3.
  return nslots / launch.voxelsPerBlock + (nslots % launch.voxelsPerBlock != 0 ? 1 : 0);
}

long long sharedMemoryBytes(int nmeas, int CFP_Tsize, std::size_t elementSize, long long constantBytes) {
  // Casting the first factor makes the whole product 64-bit.
  return static_cast<long long>(nmeas) * CFP_Tsize * static_cast<long long>(elementSize) + constantBytes;
}

void printLaunchLine(Engine engine, long long sharedBytes, std::ostream& out) {
  out << engineLaunch(engine).lineText << sharedBytes << std::endl;
}

void printLaunchLine(Engine engine, long long sharedBytes) { printLaunchLine(engine, sharedBytes, std::cout); }

}  // namespace Orvanta
