// Which file a path names, and in what state: to tell, at the end of a run, whether the file it read
// is still the one under that name, unchanged.
//
//   const std::optional<Orvanta::FileIdentity> read = Orvanta::fileIdentity(dir + "/data");
//   ...  // read the file
//   if (Orvanta::fileIdentity(dir + "/data") != read) ...  // replaced, rewritten or removed meanwhile
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Orvanta {

// What tells a file from one that replaced it under the same name, or from itself rewritten: its
// device and inode, its size and its modification time (ns).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;

  FileIdentity() = default;
  explicit FileIdentity(const struct stat& info)
      : device(static_cast<std::uint64_t>(info.st_dev)),
        inode(static_cast<std::uint64_t>(info.st_ino)),
        size(static_cast<std::int64_t>(info.st_size)),
        modifiedNs(static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec) {}

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file `path` names (through links); no value when there is none.
std::optional<FileIdentity> fileIdentity(const std::string& path);

}  // namespace Orvanta
