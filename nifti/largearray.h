// Arrays of many megabytes from array new, advised to the kernel as huge pages where it offers them,
// so that filling one takes a page fault per 2 MB instead of one per 4 kB. Release with delete[].
//
//   std::unique_ptr<char[]> voxels(NiftiIO::newLargeArray<char>(bytes));
#ifndef NIFTI_LARGEARRAY_H
#define NIFTI_LARGEARRAY_H

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace NiftiIO {

// Advice only: the memory and its contents are unchanged, and nothing happens where it is not offered.
inline void adviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  if (bytes < 2 * kHuge) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

template <class T>
T* newLargeArray(std::size_t n) {
  T* data = new T[n];
  adviseHugePages(data, n * sizeof(T));
  return data;
}

}  // namespace NiftiIO

#endif
