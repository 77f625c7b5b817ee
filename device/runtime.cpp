// CPU backend of the device runtime: host memory with the runtime's checks and error codes.
#include "device/runtime.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "device/host_memory.h"

namespace device {
namespace detail {
namespace {

constexpr std::size_t kAlignment = 256;  // as device allocations
// Largest allocation; larger requests fail as a device with this much memory would.
constexpr std::size_t kMemoryBytes = static_cast<std::size_t>(1) << 39;

// Both error slots are process-wide, not per thread, and hold one code each, so a newer failure
// overwrites an unread one. They are read and cleared independently.
std::atomic<int> pendingError{cudaSuccess};
std::atomic<int> synchronizeError{cudaSuccess};

// Live allocations: start address -> size in bytes.
class Allocations {
 public:
  void* allocate(std::size_t size) {
    // Checking the limit before rounding also keeps the addition below from wrapping for sizes
    // near the top of std::size_t.
    if (size > kMemoryBytes) return nullptr;
    void* p = nullptr;
    // std::aligned_alloc wants a multiple of the alignment, so 300 bytes become (300 + 255) / 256
    // * 256 = 512.
    const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    // Large buffers on huge pages where the kernel has them (aligned beyond kAlignment).
    p = rounded >= kHugePageBytes ? allocateLarge(rounded) : std::aligned_alloc(kAlignment, rounded);
    if (!p) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // The requested size is recorded, not the rounded one, so contains() refuses an access to byte
    // 300 of a 300-byte block although its padding exists.
    blocks_[reinterpret_cast<std::uintptr_t>(p)] = size;
    return p;
  }

  // Only the exact start address of a live block matches. An interior pointer or a second release
  // returns false and frees nothing. Blocks from allocateLarge pass through here too, so that
  // function must return memory std::free accepts.
  bool release(void* p) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = blocks_.find(reinterpret_cast<std::uintptr_t>(p));
    if (it == blocks_.end()) return false;
    blocks_.erase(it);
    std::free(p);
    return true;
  }

  // Whether [p, p + count) lies inside one live allocation.
  bool contains(const void* p, std::size_t count) const {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    std::lock_guard<std::mutex> lock(mutex_);
    // upper_bound gives the first block that starts after the address, so the one before it is the
    // only candidate. If there is none, the address lies below every block or the map is empty.
    auto it = blocks_.upper_bound(address);
    if (it == blocks_.begin()) return false;
    --it;
    const std::uintptr_t offset = address - it->first;
    // Comparing with the remaining bytes avoids a sum that could wrap. In a 100-byte block at
    // offset 40, a count of 60 passes and 61 fails.
    return offset <= it->second && count <= it->second - offset;
  }

  void releaseAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& block : blocks_) std::free(reinterpret_cast<void*>(block.first));
    blocks_.clear();
  }

  ~Allocations() { releaseAll(); }

 private:
  mutable std::mutex mutex_;
  std::map<std::uintptr_t, std::size_t> blocks_;
};

// The function-local static is built on first use, with thread-safe initialisation, and its
// destructor frees whatever is still live at exit.
Allocations& allocations() {
  static Allocations instance;
  return instance;
}

// Records a failed call as the pending error and returns it.
cudaError_t fail(cudaError_t error) {
  setPendingError(error);
  return error;
}

}  // namespace

void setPendingError(cudaError_t error) { pendingError.store(error); }

// Filling both slots lets cudaGetLastError and cudaDeviceSynchronize each report the fault once,
// whichever is called first.
void recordLaunchFailure() {
  setPendingError(cudaErrorLaunchFailure);
  synchronizeError.store(cudaErrorLaunchFailure);
}

cudaError_t copyToSymbol(void* symbol, std::size_t symbolBytes, const void* src, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind) {
  // The destination is a device symbol, so the kinds that write to the host are refused.
  if (kind != cudaMemcpyHostToDevice && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
    return fail(cudaErrorInvalidMemcpyDirection);
  // Testing the offset first keeps the subtraction from wrapping. For a 16-byte symbol and offset
  // 12, a count of 4 fits and 8 does not. An offset past the end fails even when count is 0.
  if (offset > symbolBytes || count > symbolBytes - offset) return fail(cudaErrorInvalidValue);
  if (count == 0) return cudaSuccess;
  if (!src) return fail(cudaErrorInvalidValue);
  // Only blocks from cudaMalloc are registered, so another symbol's storage is refused as a device
  // source. With cudaMemcpyDefault the source is not checked.
  if (kind == cudaMemcpyDeviceToDevice && !allocations().contains(src, count)) return fail(cudaErrorInvalidValue);
  std::memmove(static_cast<unsigned char*>(symbol) + offset, src, count);
  return cudaSuccess;
}

}  // namespace detail

namespace cpu {
void failNextSynchronize(cudaError_t error) { detail::synchronizeError.store(error); }
}  // namespace cpu

}  // namespace device

using device::detail::allocations;
using device::detail::fail;

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
  // The output is nulled before anything else can fail, so after a zero size or a failed
  // allocation the caller holds a null pointer, which cudaFree accepts.
  if (!devPtr) return fail(cudaErrorInvalidValue);
  *devPtr = nullptr;
  if (size == 0) return cudaSuccess;
  void* p = allocations().allocate(size);
  if (!p) return fail(cudaErrorMemoryAllocation);
  *devPtr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr) {
  if (!devPtr) return cudaSuccess;
  if (!allocations().release(devPtr)) return fail(cudaErrorInvalidValue);
  return cudaSuccess;
}

namespace {

// memmove, with large copies between separate ranges split over the OpenMP pool (a part's staging
// copies are tens of megabytes, and one core's copy would stand between kernel launches).
void copyBytes(void* dst, const void* src, std::size_t count) {
  constexpr std::size_t kPiece = std::size_t(1) << 18;
  const auto* from = static_cast<const unsigned char*>(src);
  auto* to = static_cast<unsigned char*>(dst);
  // Pieces run in no fixed order, so with overlapping ranges one could overwrite bytes another has
  // yet to read; memmove handles that case.
  const bool overlap = from < to + count && to < from + count;
  // Below 1 MiB the copy stays on one thread, as it does inside a parallel region, where a nested
  // split is avoided.
  if (overlap || count < 4 * kPiece || omp_in_parallel()) {
    std::memmove(dst, src, count);
    return;
  }
  // Rounding up covers the tail: 1,100,000 bytes make 5 pieces, the last starting at 1,048,576 and
  // copying 51,424 bytes.
  const long long pieces = static_cast<long long>((count + kPiece - 1) / kPiece);
#pragma omp parallel for schedule(static)
  for (long long piece = 0; piece < pieces; piece++) {
    const std::size_t offset = static_cast<std::size_t>(piece) * kPiece;
    std::memcpy(to + offset, from + offset, std::min(kPiece, count - offset));
  }
}

}  // namespace

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
  // The range test relies on the kinds being numbered without gaps from 0 to 4.
  if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return fail(cudaErrorInvalidMemcpyDirection);
  // This comes before the pointer checks, so an empty copy succeeds even with null pointers.
  if (count == 0) return cudaSuccess;
  if (!dst || !src) return fail(cudaErrorInvalidValue);
  const bool dstOnDevice = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
  const bool srcOnDevice = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
  // Only the sides that the kind names as device memory are looked up; cudaMemcpyHostToHost and
  // cudaMemcpyDefault skip both lookups.
  if (dstOnDevice && !allocations().contains(dst, count)) return fail(cudaErrorInvalidValue);
  if (srcOnDevice && !allocations().contains(src, count)) return fail(cudaErrorInvalidValue);
  copyBytes(dst, src, count);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
  if (count == 0) return cudaSuccess;
  if (!devPtr || !allocations().contains(devPtr, count)) return fail(cudaErrorInvalidValue);
  std::memset(devPtr, value, count);
  return cudaSuccess;
}

// Reading clears the slot, so a second call succeeds unless a new fault was recorded. The pending
// error stays for cudaGetLastError.
cudaError_t cudaDeviceSynchronize() {
  // Launches and copies finish before they return; only a fault left by a launch is reported.
  return static_cast<cudaError_t>(device::detail::synchronizeError.exchange(cudaSuccess));
}

cudaError_t cudaGetLastError() {
  return static_cast<cudaError_t>(device::detail::pendingError.exchange(cudaSuccess));
}

// Unlike cudaGetLastError, this leaves the error in place for the next reader.
cudaError_t cudaPeekAtLastError() { return static_cast<cudaError_t>(device::detail::pendingError.load()); }

const char* cudaGetErrorString(cudaError_t error) {
  // Without a default case, compilers can warn about an enumerator missing here; values outside
  // the enum reach the final return.
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInitializationError: return "initialization error";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidSymbol: return "invalid device symbol";
    case cudaErrorInvalidDevicePointer: return "invalid device pointer";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    case cudaErrorUnknown: return "unknown error";
  }
  return "unrecognized error code";
}

cudaError_t cudaGetDeviceCount(int* count) {
  if (!count) return fail(cudaErrorInvalidValue);
  *count = 1;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (!device) return fail(cudaErrorInvalidValue);
  *device = 0;  // the one CPU device
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  if (device != 0) return fail(cudaErrorInvalidDevice);
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (!prop) return fail(cudaErrorInvalidValue);
  if (device != 0) return fail(cudaErrorInvalidDevice);
  *prop = cudaDeviceProp{};
  std::snprintf(prop->name, sizeof(prop->name), "CPU (%d OpenMP threads)", omp_get_max_threads());
  // This is the limit for a single allocation, and live allocations are not subtracted from it.
  prop->totalGlobalMem = device::detail::kMemoryBytes;
  prop->sharedMemPerBlock = device::kMaxSharedBytes;
  prop->regsPerBlock = 65536;
  prop->warpSize = device::kWarpThreads;
  prop->maxThreadsPerBlock = static_cast<int>(device::kMaxThreadsPerBlock);
  prop->maxThreadsDim[0] = 1024;
  prop->maxThreadsDim[1] = 1024;
  prop->maxThreadsDim[2] = 64;
  prop->maxGridSize[0] = 2147483647;
  prop->maxGridSize[1] = 65535;
  prop->maxGridSize[2] = 65535;
  prop->totalConstMem = 65536;
  prop->major = 0;
  prop->minor = 0;
  // The thread count is read at each call, so it follows later changes to the OpenMP setting.
  prop->multiProcessorCount = omp_get_max_threads();
  return cudaSuccess;
}

cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache cacheConfig) {
  if (cacheConfig < cudaFuncCachePreferNone || cacheConfig > cudaFuncCachePreferEqual)
    return fail(cudaErrorInvalidValue);
  return cudaSuccess;  // the CPU has no such choice
}

cudaError_t cudaDeviceReset() {
  // Every pointer from cudaMalloc dangles after this, so no kernel or copy may still be using one.
  allocations().releaseAll();
  device::detail::pendingError.store(cudaSuccess);
  device::detail::synchronizeError.store(cudaSuccess);
  return cudaSuccess;
}
