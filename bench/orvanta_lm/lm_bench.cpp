// Levenberg-Marquardt voxels per second per core for the tensor model (66 measurements, 10^5 voxels,
// SNR 30), at one thread and at 2, 4, 8 and all threads, with the parallel efficiency against one
// thread. The baseline of the same run is the kernel's lane loop over measurements (the form device
// code has on a GPU): it is what the engine runs when the common fixed parameters are not laid out as
// the model declares them, here through a table with one unused extra column. The fits of the two
// are compared on FA and MD.
//
//   bench_orvanta_lm [voxels]
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "orvanta/Levenberg_Marquardt.h"
#include "orvanta/tests/tensor_phantom.h"

#include "bench/timing.h"

namespace {

// Fits `part` in place with `threads` threads; returns the seconds of the engine's run.
double fitSeconds(phantom::Part& part, std::vector<double>& cfp, int cfpSize, int threads) {
  omp_set_num_threads(threads);
  Orvanta::Levenberg_Marquardt<double> lm(phantom::defaultBoundTypes(), phantom::defaultMin(), phantom::defaultMax(),
                                          phantom::noneFixed());
  // The engine's launch line goes to a string, so only the results reach the terminal.
  std::stringstream quiet;
  std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
  const bench::Clock::time_point t0 = bench::Clock::now();
  lm.run(part.nslots, phantom::kMeasurements, cfpSize, 1, part.measPtr(), part.paramsPtr(), cfp.data(),
         part.fixpPtr());
  const double seconds = bench::secondsSince(t0);
  std::cout.rdbuf(saved);
  return seconds;
}

// The protocol with an extra zero column after each measurement's values.
std::vector<double> widened(const std::vector<double>& cfp) {
  std::vector<double> out;
  for (std::size_t m = 0; m < cfp.size() / phantom::kCFPSize; ++m) {
    out.insert(out.end(), cfp.begin() + m * phantom::kCFPSize, cfp.begin() + (m + 1) * phantom::kCFPSize);
    out.push_back(0.0);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int nvox = argc > 1 ? std::atoi(argv[1]) : 100000;
  const phantom::Part start =
      phantom::makePart(phantom::variedTensors(nvox), phantom::defaultStart(), 1000.0 / 30.0);
  const int all = omp_get_max_threads();
  std::printf("Levenberg-Marquardt, tensor model, %d measurements, %d voxels\n", phantom::kMeasurements, nvox);

  phantom::Part reference = start;
  std::vector<double> wideCFP = widened(start.cfp);
  const double laneLoop = fitSeconds(reference, wideCFP, phantom::kCFPSize + 1, 1);
  std::printf("lane loop over measurements (baseline), 1 thread: %.3f s, %.0f voxels/s\n", laneLoop,
              nvox / laneLoop);

  std::printf("%8s %10s %16s %12s %14s\n", "threads", "seconds", "voxels/s/core", "efficiency", "x baseline");
  phantom::Part packed = start;
  const double one = fitSeconds(packed, packed.cfp, phantom::kCFPSize, 1);
  std::printf("%8d %10.3f %16.0f %12.2f %14.2f\n", 1, one, nvox / one, 1.0, laneLoop / one);
  std::vector<int> counts;
  for (int threads : {2, 4, 8})
    if (threads < all) counts.push_back(threads);
  counts.push_back(all);
  for (int threads : counts) {
    phantom::Part part = start;
    const double t = fitSeconds(part, part.cfp, phantom::kCFPSize, threads);
    std::printf("%8d %10.3f %16.0f %12.2f %14.2f\n", threads, t, nvox / t / threads, one / (t * threads),
                laneLoop / t);
  }

  int agree = 0;
  for (int v = 0; v < nvox; ++v) {
    const double* a = packed.slot(v);
    const double* b = reference.slot(v);
    if (std::fabs(phantom::fractionalAnisotropy(a) - phantom::fractionalAnisotropy(b)) <= 1e-6 &&
        std::fabs(phantom::meanDiffusivity(a) - phantom::meanDiffusivity(b)) <= 1e-6)
      ++agree;
  }
  std::printf("FA and MD within 1e-6 of the baseline's: %.3f %% of the voxels\n", 100.0 * agree / nvox);
  return 0;
}
