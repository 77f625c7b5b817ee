// Device layer benchmark (CPU backend): the cost of launching an empty kernel over 10^5 voxel slots,
// and the toy kernel's throughput at one and at all threads, each against a plain host loop doing the
// same work in the same run.
//
//   bench_device [slots=100000] [repeats=20]
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "device/launch.h"
#include "device/runtime.h"
#include "device/tests/toy_kernel.h"

#include "bench/timing.h"

namespace {

using bench::Clock;
using bench::secondsSince;

template <typename F>
double bestSeconds(int repeats, F&& f) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    f();
    best = std::min(best, secondsSince(start));
  }
  return best;
}

__global__ void empty_kernel(int* sink) {
  if (sink == nullptr) std::abort();
}

__attribute__((noinline)) void emptyCall(int* sink) {
  if (sink == nullptr) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const int slots = argc > 1 ? std::atoi(argv[1]) / 8 * 8 : 100000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
  const int allThreads = omp_get_max_threads();
  int sink = 0;

  // Launch overhead: one warp call per slot, against the same calls in a plain loop.
  const double loop = bestSeconds(repeats, [&] {
    for (int v = 0; v < slots; ++v) emptyCall(&sink);
  });
  std::printf("empty kernel over %d slots (best of %d)\n", slots, repeats);
  std::printf("  plain loop of %d calls        %10.3f ms\n", slots, loop * 1e3);
  for (int threads : {1, allThreads}) {
    omp_set_num_threads(threads);
    const double launch = bestSeconds(repeats, [&] {
      DEVICE_LAUNCH(empty_kernel, dim3(slots / 8), dim3(256), 2976)(&sink);
    });
    std::printf("  launch, %2d thread(s)          %10.3f ms   ratio to the loop %6.2f\n", threads, launch * 1e3,
                launch / loop);
  }

  // Toy kernel: 66 measurements, a 4-value table per measurement.
  const int nmeas = 66, ncfp = 4;
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> meas(static_cast<std::size_t>(slots) * nmeas), params(2 * static_cast<std::size_t>(slots)),
      cfp(nmeas * ncfp), cost(slots);
  for (double& x : meas) x = u(rng);
  for (double& x : params) x = u(rng);
  for (double& x : cfp) x = 3 * u(rng);
  const double host = bestSeconds(repeats, [&] {
    for (int v = 0; v < slots; ++v) cost[v] = toy::hostCost(nmeas, ncfp, meas.data(), params.data(), cfp.data(), v);
  });
  std::printf("toy kernel, %d slots x %d measurements (best of %d)\n", slots, nmeas, repeats);
  std::printf("  host loop                      %10.3f ms   %8.2f Mvoxel/s\n", host * 1e3, slots / host / 1e6);
  double one = 0;
  for (int threads : {1, allThreads}) {
    omp_set_num_threads(threads);
    const double t = bestSeconds(repeats, [&] {
      DEVICE_LAUNCH(toy::cost_kernel<double>, dim3(slots / toy::kVoxelsPerBlock), dim3(toy::kThreadsPerBlock),
                    toy::sharedBytes<double>(nmeas, ncfp))(nmeas, ncfp, meas.data(), params.data(), cfp.data(),
                                                           cost.data());
    });
    if (threads == 1) one = t;
    std::printf("  launch, %2d thread(s)          %10.3f ms   %8.2f Mvoxel/s   ratio to the host loop %5.2f   "
                "speed-up %5.2f\n",
                threads, t * 1e3, slots / t / 1e6, t / host, one / t);
  }
  if (cudaGetLastError() != cudaSuccess) {
    std::fprintf(stderr, "bench_device: a launch failed\n");
    return 1;
  }
  return 0;
}
