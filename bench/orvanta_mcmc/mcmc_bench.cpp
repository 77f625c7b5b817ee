// MCMC voxels per second per core for the tensor model at the default schedule (1000 burn-in and
// 1250 recorded jumps, 66 measurements), Gaussian and Rician: the engine at one thread and at all
// threads, against the same chains with the scalar likelihood at one thread (the baseline, run
// here); one slot's likelihood alone, scalar against SIMD; and the grid search's cost per
// combination and voxel, against the cost of one evaluation of the model's signal over all
// measurements measured in the same run.
//
//   bench_orvanta_mcmc [voxels at one thread]      (rates count every slot, padding included)
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "device/simd.h"
#include "orvanta/GridSearch.h"
#include "orvanta/MCMC.h"
#include "orvanta/mcmc_chain.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/tests/tensor_phantom.h"

#include "bench/timing.h"
#include "scalar_reference.h"

namespace {

using bench::Clock;
using bench::secondsSince;

// Runs `work` with the engines' launch lines kept off the terminal; returns the seconds taken.
template <typename Work>
double quietly(Work&& work) {
  std::stringstream quiet;
  std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
  const auto t0 = Clock::now();
  work();
  const double seconds = secondsSince(t0);
  std::cout.rdbuf(saved);
  return seconds;
}

double mcmcSeconds(const phantom::Part& start, int threads) {
  omp_set_num_threads(threads);
  phantom::Part part = start;
  const std::vector<int> none(NPARAMS, 0);
  const std::vector<double> zeros(NPARAMS, 0.0);
  Orvanta::MCMC<double> mcmc(part.nslots, phantom::defaultBoundTypes(), phantom::defaultMin(), phantom::defaultMax(),
                             none, zeros, zeros, none);
  std::vector<double> samples(static_cast<std::size_t>(part.nslots) * NPARAMS * mcmc.samplesPerVoxel());
  std::vector<double> tau(static_cast<std::size_t>(part.nslots) * mcmc.samplesPerVoxel());
  return quietly([&] {
    mcmc.run(part.nslots, phantom::kMeasurements, phantom::kCFPSize, 1, part.measPtr(), part.paramsPtr(),
             part.cfpPtr(), part.fixpPtr(), samples.data(), tau.data());
  });
}

// Nanoseconds per likelihood evaluation over one slot's measurements, scalar and SIMD (the fastest
// of five rounds of `evaluations` evaluations each, parameters moving a little every time).
template <bool RICIAN>
void likelihoodAlone(const phantom::Part& part, int evaluations, double& scalarNs, double& packedNs) {
  const int n = phantom::kMeasurements;
  std::vector<double> blocked(part.cfp.size());
  device::simd::toPackBlocks(blocked.data(), part.cfp.data(), n, phantom::kCFPSize);
  Orvanta::ScalarSlotLikelihood<double, RICIAN> scalar(n, phantom::kCFPSize, part.meas.data(), part.cfp.data(),
                                                       part.fixp.data());
  Orvanta::PackedSlotLikelihood<double, RICIAN> packed(n, phantom::kCFPSize, 1, part.meas.data(), blocked.data(),
                                                       part.fixp.data());
  phantom::Params P = part.truth[0];
  volatile double sink = 0;
  auto round = [&](auto& likelihood) {
    const auto t0 = Clock::now();
    double sum = 0;
    for (int k = 0; k < evaluations; ++k) {
      P[1 + k % 6] *= 1.0 + 1e-9 * ((k & 1) ? 1 : -1);
      sum += likelihood.energy(P.data(), 1e-3);
    }
    sink = sink + sum;
    return secondsSince(t0) / evaluations * 1e9;
  };
  scalarNs = packedNs = INFINITY;
  for (int r = 0; r < 5; ++r) {
    scalarNs = std::min(scalarNs, round(scalar));
    packedNs = std::min(packedNs, round(packed));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int nvox = argc > 1 ? std::atoi(argv[1]) : 200;
  const int all = omp_get_max_threads();
  Orvanta::orvantaOptions& opts = Orvanta::orvantaOptions::getInstance();
  opts.runMCMC.set_T(true);
  // The all-thread runs get 16 blocks of voxels per thread, so every thread stays busy.
  const int nvoxAll = 128 * all;
  const std::vector<phantom::Params> truth = phantom::variedTensors(std::max(nvox, nvoxAll));
  const phantom::Part start =
      phantom::makePart(std::vector<phantom::Params>(truth.begin(), truth.begin() + nvox), truth[0], 1000.0 / 30.0);
  const phantom::Part startAll =
      phantom::makePart(std::vector<phantom::Params>(truth.begin(), truth.begin() + nvoxAll), truth[0], 1000.0 / 30.0);

  std::printf("MCMC, tensor model, %d measurements, %d voxel slots (%d at all threads), %d burn-in + %d jumps, "
              "SIMD width %d\n",
              phantom::kMeasurements, start.nslots, startAll.nslots, opts.nburn.value(), opts.njumps.value(),
              device::simd::kPackWidth<double>);
  std::printf("%10s %18s %8s %10s %16s %12s\n", "noise", "likelihood", "threads", "seconds", "voxels/s/core",
              "x scalar");
  {
    double scalarNs = 0, packedNs = 0;
    likelihoodAlone<false>(start, 200000, scalarNs, packedNs);
    std::printf("Likelihood alone, ns per evaluation: Gaussian scalar %.1f, SIMD %.1f (%.2f x)", scalarNs, packedNs,
                scalarNs / packedNs);
    likelihoodAlone<true>(start, 100000, scalarNs, packedNs);
    std::printf("; Rician scalar %.1f, SIMD %.1f (%.2f x)\n", scalarNs, packedNs, scalarNs / packedNs);
  }
  for (const bool rician : {false, true}) {
    opts.rician.set_T(rician);
    omp_set_num_threads(1);
    phantom::Part reference = start;
    const double scalar = quietly([&] {
      bench_mcmc::scalarReferenceSeconds(reference.nslots, phantom::kMeasurements, phantom::kCFPSize, reference.meas,
                                         reference.params, reference.cfp, reference.fixp,
                                         phantom::defaultBoundTypes(), phantom::defaultMin(), phantom::defaultMax(),
                                         rician);
    });
    const double one = mcmcSeconds(start, 1);
    const double t = mcmcSeconds(startAll, all);
    const char* noise = rician ? "Rician" : "Gaussian";
    const double scalarRate = start.nslots / scalar;
    std::printf("%10s %18s %8d %10.3f %16.1f %12.2f\n", noise, "scalar (baseline)", 1, scalar, scalarRate, 1.0);
    std::printf("%10s %18s %8d %10.3f %16.1f %12.2f\n", noise, "SIMD (engine)", 1, one, start.nslots / one,
                scalar / one);
    const double perCore = startAll.nslots / t / all;
    std::printf("%10s %18s %8d %10.3f %16.1f %12.2f\n", noise, "SIMD (engine)", all, t, perCore,
                perCore / scalarRate);
  }
  opts.rician.set_T(false);

  // Grid search: 20 x 20 x 10 combinations over S0, Dxx and Dyy, one thread.
  omp_set_num_threads(1);
  opts.gridSearch.set_T("bench");
  std::vector<double> grid;
  for (int a = 0; a < 20; ++a)
    for (int b = 0; b < 20; ++b)
      for (int c = 0; c < 10; ++c) grid.insert(grid.end(), {400.0 + 80.0 * a, 0.1 + 0.15 * b, 0.1 + 0.3 * c});
  const int combos = 4000;
  const int gridVoxels = nvox < 200 ? nvox : 200;
  phantom::Part part = phantom::makePart(std::vector<phantom::Params>(truth.begin(), truth.begin() + gridVoxels),
                                         phantom::defaultStart(), 1000.0 / 30.0);
  Orvanta::GridSearch<double> gs(3, {0, 1, 4}, combos, grid.data(), phantom::defaultBoundTypes(),
                                 phantom::defaultMin(), phantom::defaultMax());
  const double gsSeconds = quietly([&] {
    gs.run(part.nslots, phantom::kMeasurements, phantom::kCFPSize, 1, part.measPtr(), part.paramsPtr(),
           part.cfpPtr(), part.fixpPtr());
  });
  // Baseline: the model's signal over all measurements, as many times as the search evaluates it.
  volatile double sink = 0;
  const auto t0 = Clock::now();
  for (long k = 0; k < static_cast<long>(part.nslots) * combos; ++k) {
    double sse = 0;
    const double* y = part.meas.data() + (k % part.nslots) * phantom::kMeasurements;
    for (int m = 0; m < phantom::kMeasurements; ++m) {
      const double r = y[m] - MODEL::model_signal(part.slot(0), part.cfp.data() + m * phantom::kCFPSize, part.fixp.data());
      sse += r * r;
    }
    sink = sink + sse;
  }
  const double baseline = secondsSince(t0);
  const double perCombination = gsSeconds / (static_cast<double>(part.nslots) * combos);
  std::printf("Grid search: %d combinations x %d voxel slots in %.3f s, %.1f ns per combination and voxel, %.2f x "
              "one evaluation of the model over all measurements\n",
              combos, part.nslots, gsSeconds, perCombination * 1e9, gsSeconds / baseline);
  return 0;
}
