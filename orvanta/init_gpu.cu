// GPU start-up of the fitting program.
#include "orvanta/init_gpu.h"

#include <cstdio>

#include "device/runtime.h"
#include "orvanta/checkCudaStep.h"

namespace Orvanta {

void init_gpu() {
  // Allocating and releasing a few bytes creates the context on the current device.
  void* probe = nullptr;
  cudaMalloc(&probe, 4);
  cudaFree(probe);
  checkCudaStep("init_gpu");
  int device = 0;
  cudaGetDevice(&device);
  printf("\n...................Allocated GPU %d...................\n", device);
  fflush(stdout);
  cudaDeviceSetCacheConfig(cudaFuncCachePreferShared);
  checkCudaStep("init_gpu");
}

double timeval_diff(const struct timeval* a, const struct timeval* b) {
  return (static_cast<double>(a->tv_sec) + static_cast<double>(a->tv_usec) / 1e6) -
         (static_cast<double>(b->tv_sec) + static_cast<double>(b->tv_usec) / 1e6);
}

}  // namespace Orvanta
