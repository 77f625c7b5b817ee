// Device runtime: the subset of the GPU runtime the toolbox calls, under the runtime's own names.
//
// One kernel source builds for two backends:
//  - nvcc (ORVANTA_BACKEND=cuda): this header includes the real runtime and nothing else changes;
//  - the CPU backend (default): the qualifiers below expand to nothing (or to per-thread storage),
//    memory calls work on host memory with the runtime's error codes, and a launch runs the grid's
//    blocks in parallel on the OpenMP pool.
//
// Writing and launching a kernel (see device/launch.h and device/warp.h for the helpers):
//
//   #include "device/runtime.h"
//   #include "device/warp.h"
//
//   template <typename T>
//   __global__ void scale_kernel(int nvalues, T factor, T* values) {   // one warp per voxel slot
//     const int slot = blockIdx.x * warpsPerBlock() + warpInBlock();
//     for (int i : laneRange(nvalues)) values[slot * nvalues + i] *= factor;
//   }
//
//   T* d_values;
//   cudaMalloc(&d_values, nslots * nvalues * sizeof(T));
//   cudaMemcpy(d_values, host, nslots * nvalues * sizeof(T), cudaMemcpyHostToDevice);
//   DEVICE_LAUNCH(scale_kernel<T>, dim3(nslots / 8), dim3(256), 0)(nvalues, T(2), d_values);
//   cudaDeviceSynchronize();
//   if (cudaGetLastError() != cudaSuccess) ...
//
// A kernel name with a comma (a template with several arguments) is put in parentheses:
//   DEVICE_LAUNCH((levenberg_kernel<T, true, false>), grid, block, shared)(args...);
//
// On the CPU every pointer from cudaMalloc is host memory, and cudaMemcpy checks that a device range
// lies inside one allocation (an overrun is cudaErrorInvalidValue, as the runtime reports it).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>

// Host sources of the cuda backend (plain C++ files) see the real runtime too; the device target
// defines ORVANTA_BACKEND_CUDA there.
#if defined(__CUDACC__) || defined(ORVANTA_BACKEND_CUDA)
#define DEVICE_CUDA_RUNTIME 1
#endif

#if defined(DEVICE_CUDA_RUNTIME)

#include <cuda_runtime.h>

#else  // CPU backend

// Function qualifiers: plain C++ functions on the CPU.
#define __global__
#define __device__
#define __host__
#define __forceinline__ inline __attribute__((always_inline))
#define __launch_bounds__(...)
// Constant memory is ordinary (host) storage written by cudaMemcpyToSymbol.
#define __constant__
// Static shared memory: one copy per pool thread, i.e. per running block.
#define __shared__ static thread_local
#define __align__(n) alignas(n)

struct uint3 {
  unsigned int x, y, z;
};

struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
  constexpr dim3(const uint3& v) : x(v.x), y(v.y), z(v.z) {}
  constexpr operator uint3() const { return uint3{x, y, z}; }
};

// Position of the running thread; set by the launch for each block and warp of the pool thread.
inline thread_local uint3 threadIdx{0, 0, 0};
inline thread_local uint3 blockIdx{0, 0, 0};
inline thread_local dim3 blockDim{1, 1, 1};
inline thread_local dim3 gridDim{1, 1, 1};

// Warps of a block run one after the other on the CPU, so a block barrier has nothing to wait for.
inline void __syncthreads() {}

enum cudaError {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInitializationError = 3,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidSymbol = 13,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorLaunchFailure = 719,
  cudaErrorUnknown = 999
};
typedef enum cudaError cudaError_t;

enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4
};

enum cudaFuncCache {
  cudaFuncCachePreferNone = 0,
  cudaFuncCachePreferShared = 1,
  cudaFuncCachePreferL1 = 2,
  cudaFuncCachePreferEqual = 3
};

struct cudaDeviceProp {
  char name[256];
  std::size_t totalGlobalMem;
  std::size_t sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  std::size_t totalConstMem;
  int major;
  int minor;
  int multiProcessorCount;
};

cudaError_t cudaMalloc(void** devPtr, std::size_t size);
template <typename T>
inline cudaError_t cudaMalloc(T** devPtr, std::size_t size) {
  return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaMemset(void* devPtr, int value, std::size_t count);

namespace device {
namespace detail {
cudaError_t copyToSymbol(void* symbol, std::size_t symbolBytes, const void* src, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind);
}  // namespace detail
}  // namespace device

// `symbol` is the __constant__ (or __device__) variable itself, as with the runtime.
template <typename Symbol>
inline cudaError_t cudaMemcpyToSymbol(Symbol& symbol, const void* src, std::size_t count, std::size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
  return device::detail::copyToSymbol(static_cast<void*>(&symbol), sizeof(Symbol), src, count, offset, kind);
}

cudaError_t cudaDeviceSynchronize();
cudaError_t cudaGetLastError();
cudaError_t cudaPeekAtLastError();
const char* cudaGetErrorString(cudaError_t error);
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache cacheConfig);
cudaError_t cudaDeviceReset();

namespace device {
namespace cpu {
// Test hook: the next cudaDeviceSynchronize returns `error` (a device fault that a launch left behind)
// without leaving a pending error of its own.
void failNextSynchronize(cudaError_t error);
}  // namespace cpu
}  // namespace device

#endif  // DEVICE_CUDA_RUNTIME

#include "device/launch.h"
