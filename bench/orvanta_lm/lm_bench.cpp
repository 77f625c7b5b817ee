// Levenberg-Marquardt voxels per second per core for the tensor model (66 measurements, 10^5 voxels,
// SNR 30), at one thread (the baseline) and at 2, 4, 8 and all threads, with the parallel efficiency
// against the baseline.
//
//   bench_orvanta_lm [voxels]
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "orvanta/Levenberg_Marquardt.h"
#include "orvanta/tests/tensor_phantom.h"

#include "bench/timing.h"

namespace {

double secondsFor(const phantom::Part& start, int threads) {
  omp_set_num_threads(threads);
  phantom::Part part = start;
  Orvanta::Levenberg_Marquardt<double> lm(phantom::defaultBoundTypes(), phantom::defaultMin(), phantom::defaultMax(),
                                          phantom::noneFixed());
  // The engine's launch line goes to a string, so only the results reach the terminal.
  std::stringstream quiet;
  std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
  const bench::Clock::time_point t0 = bench::Clock::now();
  lm.run(part.nslots, phantom::kMeasurements, phantom::kCFPSize, 1, part.measPtr(), part.paramsPtr(), part.cfpPtr(),
         part.fixpPtr());
  const double seconds = bench::secondsSince(t0);
  std::cout.rdbuf(saved);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int nvox = argc > 1 ? std::atoi(argv[1]) : 100000;
  const phantom::Part start =
      phantom::makePart(phantom::variedTensors(nvox), phantom::defaultStart(), 1000.0 / 30.0);
  const int all = omp_get_max_threads();
  std::printf("Levenberg-Marquardt, tensor model, %d measurements, %d voxels\n", phantom::kMeasurements, nvox);
  std::printf("%8s %10s %16s %12s\n", "threads", "seconds", "voxels/s/core", "efficiency");
  const double baseline = secondsFor(start, 1);
  std::printf("%8d %10.3f %16.0f %12.2f\n", 1, baseline, nvox / baseline, 1.0);
  std::vector<int> counts;
  for (int threads : {2, 4, 8})
    if (threads < all) counts.push_back(threads);
  counts.push_back(all);
  for (int threads : counts) {
    const double t = secondsFor(start, threads);
    std::printf("%8d %10.3f %16.0f %12.2f\n", threads, t, nvox / t / threads, baseline / (t * threads));
  }
  return 0;
}
