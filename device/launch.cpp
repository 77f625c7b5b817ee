// CPU backend of the kernel launch: configuration check and per-thread shared memory.
#include "device/launch.h"

#include <new>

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

namespace {

// Exactly the launch's size (so the address sanitizer sees a kernel overrun its shared memory),
// aligned for any element type; reallocated only when a launch asks for a different size.
class SharedBuffer {
 public:
  unsigned char* get(std::size_t bytes) {
    if (bytes != bytes_) {
      release();
      if (bytes > 0) data_ = static_cast<unsigned char*>(::operator new(bytes, std::align_val_t(kAlignment)));
      bytes_ = bytes;
    }
    return data_;
  }
  ~SharedBuffer() { release(); }

 private:
  static constexpr std::size_t kAlignment = 64;
  void release() {
    if (data_) ::operator delete(data_, std::align_val_t(kAlignment));
    data_ = nullptr;
    bytes_ = 0;
  }
  unsigned char* data_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace

unsigned char* threadSharedBuffer(std::size_t bytes) {
  thread_local SharedBuffer buffer;
  return buffer.get(bytes);
}

}  // namespace detail
}  // namespace device
