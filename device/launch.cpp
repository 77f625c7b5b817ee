// CPU backend of the kernel launch: configuration check and per-thread shared memory.
#include "device/launch.h"

#include <vector>

namespace device {
namespace detail {

cudaError_t checkLaunchConfiguration(const dim3& grid, const dim3& block, std::size_t sharedBytes) {
  if (block.x == 0 || block.y == 0 || block.z == 0 || grid.x == 0 || grid.y == 0 || grid.z == 0)
    return cudaErrorInvalidConfiguration;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return cudaErrorInvalidConfiguration;
  const unsigned long long threads = static_cast<unsigned long long>(block.x) * block.y * block.z;
  if (threads > kMaxThreadsPerBlock) return cudaErrorInvalidConfiguration;
  if (grid.x > 2147483647u || grid.y > 65535u || grid.z > 65535u) return cudaErrorInvalidConfiguration;
  if (sharedBytes > kMaxSharedBytes) return cudaErrorInvalidValue;
  return cudaSuccess;
}

unsigned char* threadSharedBuffer(std::size_t bytes) {
  // max_align_t elements keep the buffer aligned for any element type.
  thread_local std::vector<std::max_align_t> buffer;
  const std::size_t elements = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  if (buffer.size() < elements) buffer.resize(elements);
  return buffer.empty() ? nullptr : reinterpret_cast<unsigned char*>(buffer.data());
}

}  // namespace detail
}  // namespace device
