// Grid search over S0, Dxx and Dyy (20 x 20 x 10 combinations) for the tensor model, 66 measurements,
// SNR 30, one thread: nanoseconds per combination and voxel. The baseline of the same run is the
// kernel's lane loop over measurements (the form device code has on a GPU), which the engine runs
// when the common fixed parameters are not laid out as the model declares them, here through a table
// with one unused extra column. Both must choose the same combinations.
//
//   bench_orvanta_grid [voxels]
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "orvanta/GridSearch.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/tests/tensor_phantom.h"

#include "bench/timing.h"

namespace {

double searchSeconds(phantom::Part& part, std::vector<double>& cfp, int cfpSize, std::vector<double>& grid,
                     int combos) {
  Orvanta::GridSearch<double> gs(3, {0, 1, 4}, combos, grid.data(), phantom::defaultBoundTypes(),
                                 phantom::defaultMin(), phantom::defaultMax());
  std::stringstream quiet;
  std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
  const bench::Clock::time_point t0 = bench::Clock::now();
  gs.run(part.nslots, phantom::kMeasurements, cfpSize, 1, part.measPtr(), part.paramsPtr(), cfp.data(),
         part.fixpPtr());
  const double seconds = bench::secondsSince(t0);
  std::cout.rdbuf(saved);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int nvox = argc > 1 ? std::atoi(argv[1]) : 400;
  omp_set_num_threads(1);
  Orvanta::orvantaOptions::getInstance().gridSearch.set_T("bench");
  std::vector<double> grid;
  for (int a = 0; a < 20; ++a)
    for (int b = 0; b < 20; ++b)
      for (int c = 0; c < 10; ++c) grid.insert(grid.end(), {400.0 + 80.0 * a, 0.1 + 0.15 * b, 0.1 + 0.3 * c});
  const int combos = 4000;
  const phantom::Part start =
      phantom::makePart(phantom::variedTensors(nvox), phantom::defaultStart(), 1000.0 / 30.0);

  std::vector<double> wideCFP;
  for (int m = 0; m < phantom::kMeasurements; ++m) {
    wideCFP.insert(wideCFP.end(), start.cfp.begin() + m * phantom::kCFPSize,
                   start.cfp.begin() + (m + 1) * phantom::kCFPSize);
    wideCFP.push_back(0.0);
  }
  phantom::Part reference = start;
  const double laneLoop = searchSeconds(reference, wideCFP, phantom::kCFPSize + 1, grid, combos);
  phantom::Part packed = start;
  const double t = searchSeconds(packed, packed.cfp, phantom::kCFPSize, grid, combos);

  const double evaluations = static_cast<double>(packed.nslots) * combos;
  std::printf("Grid search, tensor model, %d measurements, %d combinations x %d voxel slots, 1 thread\n",
              phantom::kMeasurements, combos, packed.nslots);
  std::printf("lane loop over measurements (baseline): %.3f s, %.1f ns per combination and voxel\n", laneLoop,
              laneLoop / evaluations * 1e9);
  std::printf("packs of measurements:                  %.3f s, %.1f ns per combination and voxel, %.2f x baseline\n",
              t, t / evaluations * 1e9, laneLoop / t);
  std::printf("same combinations chosen: %s\n", packed.params == reference.params ? "yes" : "no");
  return 0;
}
