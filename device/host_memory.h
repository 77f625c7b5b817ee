// Host memory for large buffers (a part's measurements, parameters and results). Blocks of 2 MB and
// more are aligned to 2 MB and advised to the kernel as huge pages where it offers them, so that the
// first touch of a buffer takes one page fault per 2 MB instead of one per 4 kB; smaller blocks come
// from malloc. Header-only: both backends use it for host buffers.
//
//   device::LargeVector<double> values(n);   // a std::vector with this allocator
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace device {

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// `bytes` of memory (nullptr when there is none); release with releaseLarge.
inline void* allocateLarge(std::size_t bytes) {
  if (bytes < kHugePageBytes) return std::malloc(bytes == 0 ? 1 : bytes);
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (rounded < bytes) return nullptr;
  void* p = std::aligned_alloc(kHugePageBytes, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (p) madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without huge pages nothing changes
#endif
  return p;
}

inline void releaseLarge(void* p) noexcept { std::free(p); }

template <typename T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() noexcept = default;
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* p = allocateLarge(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { releaseLarge(p); }
};

template <typename T, typename U>
bool operator==(const LargeBufferAllocator<T>&, const LargeBufferAllocator<U>&) noexcept {
  return true;
}
template <typename T, typename U>
bool operator!=(const LargeBufferAllocator<T>&, const LargeBufferAllocator<U>&) noexcept {
  return false;
}

template <typename T>
using LargeVector = std::vector<T, LargeBufferAllocator<T>>;

}  // namespace device
