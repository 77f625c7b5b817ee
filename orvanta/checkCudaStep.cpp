/*
 * Waits for the device before reading the pending error, so failures of asynchronous kernels
 * surface at the step that launched them.
 */
#include "orvanta/checkCudaStep.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Orvanta {

const char* sourceFileName(const char* path) {
  // The result points into `path`, so it is valid only as long as that string.
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void checkCudaStepAt(const char* context, const char* sourceFile, int line) {
  const cudaError_t waited = cudaDeviceSynchronize();
  if (waited != cudaSuccess)
    std::fprintf(stderr, "cuda error at %s:%d. %s\n", sourceFile, line, cudaGetErrorString(waited));
  const cudaError_t pending = cudaGetLastError();
  if (pending != cudaSuccess) {
    std::fprintf(stderr, "ERROR: %s: %s\n", context, cudaGetErrorString(pending));
    std::fflush(stderr);
    std::exit(-1);
  }
}

}  // namespace Orvanta
