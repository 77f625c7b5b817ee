// One dicer at a time in a parts directory: a lock on the file "dicer.lock" in it, held for the
// whole split, that names its holder (host and process) for a dicer that finds it held.
//
//   const Tools::PartsLock lock("parts");  // StudyError (status -1) when another dicer holds it
//
// The lock is the system's (flock), so it ends with its process however that ends: a file left by a
// run that was killed is taken over. The file is removed when the lock is released, and by a stop.
// Where the parts directory cannot hold the file or the file system has no locks, the split runs
// without it (and its own writes report a directory that cannot be written).
#pragma once

#include <string>

#include "orvanta/stagedFiles.h"

namespace Tools {

class PartsLock {
 public:
  explicit PartsLock(const std::string& partsdir);
  ~PartsLock();
  PartsLock(const PartsLock&) = delete;
  PartsLock& operator=(const PartsLock&) = delete;

  // The lock file of `partsdir`.
  static std::string path(const std::string& partsdir);

  // Removes the lock file that a killed dicer left in `partsdir`; one that a dicer holds stays.
  static void removeLeftBehind(const std::string& partsdir);

 private:
  std::string path_;
  int fd_ = -1;
  Orvanta::RemovedOnStop onStop_;
};

}  // namespace Tools
