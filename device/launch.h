// Kernel launch: DEVICE_LAUNCH(kernel, grid, block, sharedBytes)(args...).
//
// Under nvcc this is kernel<<<grid, block, sharedBytes>>>(args...) on the default stream.
// On the CPU backend the launch first checks the configuration as a device would:
//   - at most 1024 threads per block (x, y <= 1024, z <= 64), none of the sizes zero,
//   - grid x below 2^31, grid y and z at most 65535,
//   - at most 48 KiB of dynamic shared memory;
// a bad configuration runs nothing and leaves a pending error (cudaGetLastError returns it).
// Then the grid's blocks run in parallel on the OpenMP pool. A block runs on one pool thread with
// one dynamic shared-memory buffer of sharedBytes; its warps run one after the other, each as a
// single lane whose threadIdx is that of the warp's first thread (threadIdx.x = 32 x warp index for
// a one-dimensional block). Arguments are passed by value, converted to the kernel's parameter types.
// So device code may share data between the warps of a block only through what every warp computes
// alike (copyToShared of device/warp.h); a warp never waits for another warp's results.
//
//   DEVICE_LAUNCH(setup_randoms_kernel, dim3(nblocks), dim3(256), 0)(states, seed);
//   DEVICE_LAUNCH(getPredictedSignal_kernel<T>, dim3(nblocks), dim3(256), shared)(nmeas, ...);
//   DEVICE_LAUNCH((levenberg_kernel<T, true, false>), dim3(nblocks), dim3(64), shared)(nmeas, ...);
// (a kernel name holding a comma goes in parentheses).
#pragma once

#include <cstddef>

#include "device/runtime.h"

#if defined(DEVICE_CUDA_RUNTIME)

namespace device {
constexpr int kWarpThreads = 32;
constexpr std::size_t kMaxSharedBytes = 48 * 1024;
constexpr unsigned int kMaxThreadsPerBlock = 1024;
}  // namespace device

// Only nvcc can launch; a plain C++ source of the cuda backend has no DEVICE_LAUNCH.
#if defined(__CUDACC__)
#define DEVICE_LAUNCH(kernel, grid, block, sharedBytes) kernel<<<(grid), (block), (sharedBytes)>>>
#endif

#else

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <tuple>
#include <utility>

namespace device {

// Threads of a hardware warp: launch shapes are counted in these on both backends.
constexpr int kWarpThreads = 32;
// Largest dynamic shared memory of one block.
constexpr std::size_t kMaxSharedBytes = 48 * 1024;
constexpr unsigned int kMaxThreadsPerBlock = 1024;

namespace detail {

// Base of the running block's dynamic shared memory (see sharedMemory<T>() in device/warp.h).
inline thread_local unsigned char* blockSharedBytes = nullptr;

// cudaSuccess, or the error a device would report for this configuration.
cudaError_t checkLaunchConfiguration(const dim3& grid, const dim3& block, std::size_t sharedBytes);
// Leaves `error` pending, as a failed launch or runtime call does.
void setPendingError(cudaError_t error);
// Shared-memory buffer of the calling pool thread, exactly `bytes` long (the address sanitizer catches
// a kernel running past it); reused while launches ask for the same size, so its contents at the
// start of a block are unspecified, as on a device.
unsigned char* threadSharedBuffer(std::size_t bytes);

// Runs body(blockLinearIndex) for every block of the grid on the pool; a body that throws marks
// the launch as failed (cudaErrorLaunchFailure, reported by the next synchronisation and query).
template <typename Body>
void forEachBlock(const dim3& grid, Body&& body);

void recordLaunchFailure();

template <typename... Params>
class Launch {
 public:
  using Kernel = void (*)(Params...);

  Launch(Kernel kernel, const dim3& grid, const dim3& block, std::size_t sharedBytes)
      : kernel_(kernel), grid_(grid), block_(block), sharedBytes_(sharedBytes) {}

  template <typename... Args>
  void operator()(Args&&... args) const {
    static_assert(sizeof...(Args) == sizeof...(Params), "kernel launched with the wrong number of arguments");
    const cudaError_t status = checkLaunchConfiguration(grid_, block_, sharedBytes_);
    if (status != cudaSuccess) {
      setPendingError(status);
      return;
    }
    // By value, once, as the runtime copies the argument list.
    const std::tuple<std::decay_t<Params>...> values(std::forward<Args>(args)...);
    run(values, std::index_sequence_for<Params...>{});
  }

 private:
  template <typename Tuple, std::size_t... I>
  void run(const Tuple& values, std::index_sequence<I...>) const {
    const dim3 grid = grid_;
    const dim3 block = block_;
    const std::size_t sharedBytes = sharedBytes_;
    const Kernel kernel = kernel_;
    const unsigned int threads = block.x * block.y * block.z;
    const unsigned int warps = (threads + kWarpThreads - 1) / kWarpThreads;
    forEachBlock(grid, [&](unsigned long long b) {
      gridDim = grid;
      blockDim = block;
      blockIdx = uint3{static_cast<unsigned int>(b % grid.x), static_cast<unsigned int>((b / grid.x) % grid.y),
                       static_cast<unsigned int>(b / (static_cast<unsigned long long>(grid.x) * grid.y))};
      blockSharedBytes = threadSharedBuffer(sharedBytes);
      for (unsigned int w = 0; w < warps; ++w) {
        const unsigned int t = w * kWarpThreads;
        threadIdx = uint3{t % block.x, (t / block.x) % block.y, t / (block.x * block.y)};
        kernel(std::get<I>(values)...);
      }
    });
  }

  Kernel kernel_;
  dim3 grid_;
  dim3 block_;
  std::size_t sharedBytes_;
};

template <typename... Params>
Launch<Params...> makeLaunch(void (*kernel)(Params...), const dim3& grid, const dim3& block, std::size_t sharedBytes) {
  return Launch<Params...>(kernel, grid, block, sharedBytes);
}

template <typename Body>
void forEachBlock(const dim3& grid, Body&& body) {
  const long long nblocks = static_cast<long long>(grid.x) * grid.y * grid.z;
  // Chunks of blocks, several per pool thread: blocks may differ in work (voxels converge at different
  // iterations), but one block is too small a unit to hand out.
  const long long chunk = std::max(1LL, nblocks / (16LL * omp_get_max_threads()));
  bool failed = false;
#pragma omp parallel for schedule(dynamic, chunk) reduction(|| : failed)
  for (long long b = 0; b < nblocks; ++b) {
    if (failed) continue;
    try {
      body(static_cast<unsigned long long>(b));
    } catch (...) {
      failed = true;
    }
  }
  if (failed) recordLaunchFailure();
}

}  // namespace detail
}  // namespace device

#define DEVICE_LAUNCH(kernel, grid, block, sharedBytes) \
  ::device::detail::makeLaunch(kernel, (grid), (block), static_cast<std::size_t>(sharedBytes))

#endif  // DEVICE_CUDA_RUNTIME
