// One run at a time on a study's files: a lock on a file that names its holder (program, host and
// process) for a run that finds it held. A parts directory's lock, "dicer.lock" in it, is held by
// dicer for its whole split and by joiner for its whole merge; an output directory's, "joiner.lock"
// in it, by joiner while it puts its images in place.
//
//   const Tools::RunLock lock = Tools::RunLock::partsDirectory("parts", "dicer");  // StudyError (status -1) when held
//
// The lock is the system's (flock), so it ends with its process however that ends: a file left by a
// run that was killed is taken over. The file is removed when the lock is released, and by a stop.
// Where the directory cannot hold the file or the file system has no locks, the run goes on without
// it (and its own writes report a directory that cannot be written).
#pragma once

#include <string>

#include "orvanta/stagedFiles.h"

namespace Tools {

class RunLock {
 public:
  // The lock of the parts directory `partsdir`, for `program` ("dicer" or "joiner").
  static RunLock partsDirectory(const std::string& partsdir, const std::string& program);
  // The lock of joiner's output directory `outputdir`, for the last step of a merge.
  static RunLock outputDirectory(const std::string& outputdir);

  RunLock(RunLock&& other) noexcept;
  ~RunLock() { release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  RunLock& operator=(RunLock&&) = delete;

  // Removes the file and ends the lock (nothing when it is not held).
  void release();
  // True while the lock is held.
  bool held() const { return fd_ >= 0; }

  // The lock file of the parts directory `partsdir`, and that of an output directory.
  static std::string partsLockPath(const std::string& partsdir);
  static std::string outputLockPath(const std::string& outputdir);

  // Removes the lock file that a killed run left at `file`; one that a run holds stays.
  static void removeLeftBehind(const std::string& file);

 private:
  enum class Kind { Parts, Output };
  RunLock(const std::string& file, const std::string& directory, const std::string& program, Kind kind);

  std::string path_;
  int fd_ = -1;
  Orvanta::RemovedOnStop onStop_;
};

}  // namespace Tools
