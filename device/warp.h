// Warp helpers: one voxel slot is one warp, and device code never assumes how many lanes a warp has.
// On a GPU a warp is 32 lanes; on the CPU backend it is one lane (the warp's first thread).
//
//   template <typename T>
//   __global__ void sumsq_kernel(int nmeas, int ncfp, const T* meas, const T* cfp, T* out) {
//     T* table = sharedMemory<T>();                       // dynamic shared memory of the block
//     copyToShared(table, cfp, nmeas * ncfp);             // whole block copies, then waits
//     const int slot = blockIdx.x * warpsPerBlock() + warpInBlock();
//     T partial = 0;
//     for (int m : laneRange(nmeas)) partial += meas[slot * nmeas + m] * table[m * ncfp];
//     const T total = warpSum(partial);                   // every lane gets the sum
//     if (laneId() == 0) out[slot] = total;
//   }
//
// Launch with blocks of kWarpThreads x (voxels per block) threads and a grid covering the slots.
#pragma once

#include "device/runtime.h"

// Device code: nvcc, or any source of the CPU backend. Plain C++ sources of the cuda backend see none
// of it.
#if defined(__CUDACC__) || !defined(DEVICE_CUDA_RUNTIME)

// Linear index of the calling thread within its block.
__device__ __forceinline__ int threadInBlock() {
  return static_cast<int>(threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z));
}

// Threads of the block (the hardware count, also on the CPU).
__device__ __forceinline__ int threadsPerBlock() { return static_cast<int>(blockDim.x * blockDim.y * blockDim.z); }

// Index of the calling warp within its block.
__device__ __forceinline__ int warpInBlock() { return threadInBlock() / device::kWarpThreads; }

// Warps (voxel slots) in one block.
__device__ __forceinline__ int warpsPerBlock() {
  return (threadsPerBlock() + device::kWarpThreads - 1) / device::kWarpThreads;
}

#if defined(__CUDACC__)

__device__ __forceinline__ int laneId() { return threadInBlock() % device::kWarpThreads; }
__device__ __forceinline__ constexpr int warpWidth() { return device::kWarpThreads; }
__device__ __forceinline__ void warpSync() { __syncwarp(); }

// Sum over the lanes of the warp; every lane receives it.
template <typename T>
__device__ __forceinline__ T warpSum(T value) {
  for (int offset = device::kWarpThreads / 2; offset > 0; offset /= 2)
    value += __shfl_xor_sync(0xffffffffu, value, offset);
  return value;
}

// The running block's dynamic shared memory (the launch's sharedBytes), aligned for any element type.
template <typename T>
__device__ __forceinline__ T* sharedMemory() {
  extern __shared__ __align__(16) unsigned char deviceSharedBytes[];
  return reinterpret_cast<T*>(deviceSharedBytes);
}

#else

__device__ __forceinline__ int laneId() { return 0; }
__device__ __forceinline__ constexpr int warpWidth() { return 1; }
__device__ __forceinline__ void warpSync() {}

template <typename T>
__device__ __forceinline__ T warpSum(T value) {
  return value;
}

template <typename T>
__device__ __forceinline__ T* sharedMemory() {
  return reinterpret_cast<T*>(device::detail::blockSharedBytes);
}

#endif

// Range of indices [begin, end) that the calling lane handles: begin + lane, then every warpWidth().
//   for (int m : laneRange(nmeas)) ...
class LaneRange {
 public:
  class iterator {
   public:
    __device__ __forceinline__ explicit iterator(int i) : i_(i) {}
    __device__ __forceinline__ int operator*() const { return i_; }
    __device__ __forceinline__ iterator& operator++() {
      i_ += warpWidth();
      return *this;
    }
    // Ends once past the end, whatever the stride.
    __device__ __forceinline__ bool operator!=(const iterator& end) const { return i_ < end.i_; }

   private:
    int i_;
  };

  __device__ __forceinline__ LaneRange(int begin, int end) : begin_(begin + laneId()), end_(end) {}
  __device__ __forceinline__ iterator begin() const { return iterator(begin_); }
  __device__ __forceinline__ iterator end() const { return iterator(end_); }

 private:
  int begin_;
  int end_;
};

__device__ __forceinline__ LaneRange laneRange(int end) { return LaneRange(0, end); }
__device__ __forceinline__ LaneRange laneRange(int begin, int end) { return LaneRange(begin, end); }

// Copies n values from src into dst (usually shared memory) with every thread of the block, then
// waits for the block. Call it from all threads of the block with the same arguments, and leave the
// copy unchanged afterwards. On the CPU the block's first warp, which runs first, copies the whole
// range and the later warps find it in place.
template <typename T>
__device__ __forceinline__ void copyToShared(T* dst, const T* src, int n) {
#if defined(__CUDACC__)
  for (int i = threadInBlock(); i < n; i += threadsPerBlock()) dst[i] = src[i];
  __syncthreads();
#else
  if (warpInBlock() == 0)
    for (int i = 0; i < n; ++i) dst[i] = src[i];
#endif
}

#endif  // device code
