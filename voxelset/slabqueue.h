// The frames of an image file slab by slab, read ahead on a thread of their own.
//
//   VOXELSET::FrameReader<float> reader("/data/study1/dwi.nii.gz");
//   VOXELSET::SlabQueue<float> slabs(reader, 8);              // reading from here on
//   ...                                                       // other work meanwhile
//   slabs.forEach([&](VOXELSET::volume<float>& slab, std::int64_t first) { use(slab, first); });
#pragma once

#include <omp.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "voxelset/generalio.h"
#include "voxelset/volume.h"

namespace VOXELSET {

// A file's frames slab by slab, the voxels in the file's order (FrameReader::next without turning them
// radiological). With more than one thread, a thread of its own reads (and inflates) the slabs from
// construction on, a few ahead of their use, so that reading overlaps the work before the first slab
// is used and the use of each. With one thread, slabs are read as used.
template <typename T>
class SlabQueue {
 public:
  SlabQueue(FrameReader<T>& reader, std::int64_t framesPerSlab)
      : reader_(reader), framesPerSlab_(framesPerSlab) {
    if (omp_get_max_threads() >= 2) producer_ = std::thread([this] { produce(); });
  }
  SlabQueue(const SlabQueue&) = delete;
  SlabQueue& operator=(const SlabQueue&) = delete;
  ~SlabQueue() { stop(); }

  // Hands every slab to use(slab, first frame), in order; a failure to read or in use is thrown.
  template <typename Use>
  void forEach(Use use) {
    if (!producer_.joinable()) {
      volume<T> slab;
      for (std::int64_t first = 0, n; (n = reader_.next(slab, framesPerSlab_, false)) > 0; first += n) use(slab, first);
      return;
    }
    std::int64_t first = 0;
    while (true) {
      std::unique_ptr<volume<T>> slab;
      {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return !ready_.empty() || done_; });
        if (ready_.empty()) break;
        slab = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
      }
      try {
        use(*slab, first);
      } catch (...) {
        stop();
        throw;
      }
      first += slab->tsize();
      std::lock_guard<std::mutex> guard(lock_);
      used_.push_back(std::move(slab));
    }
    stop();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kQueued = 6;

  void produce() {
    try {
      while (true) {
        std::unique_ptr<volume<T>> slab;
        {
          std::unique_lock<std::mutex> guard(lock_);
          changed_.wait(guard, [&] { return ready_.size() < kQueued || stopping_; });
          if (stopping_) break;
          if (!used_.empty()) {
            slab = std::move(used_.front());
            used_.pop_front();
          }
        }
        if (!slab) slab = std::make_unique<volume<T>>();
        if (reader_.next(*slab, framesPerSlab_, false) == 0) break;
        std::lock_guard<std::mutex> guard(lock_);
        ready_.push_back(std::move(slab));
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> guard(lock_);
      failure_ = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
    changed_.notify_all();
  }

  void stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (producer_.joinable()) producer_.join();
  }

  FrameReader<T>& reader_;
  const std::int64_t framesPerSlab_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<volume<T>>> ready_, used_;
  bool done_ = false, stopping_ = false;
  std::exception_ptr failure_;
  std::thread producer_;  // last: started once everything it uses is there
};

}  // namespace VOXELSET
