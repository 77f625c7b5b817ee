// Which file a path names, and in what state: to tell, at the end of a run, whether the file it read
// is still the one under that name, unchanged.
//
//   const std::optional<Orvanta::FileIdentity> read = Orvanta::fileIdentity(dir + "/data");
//   ...  // read the file
//   if (Orvanta::fileIdentity(dir + "/data") != read) ...  // replaced, rewritten or removed meanwhile
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Orvanta {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file `path` names (through links); no value when there is none.
std::optional<FileIdentity> fileIdentity(const std::string& path);

}  // namespace Orvanta
