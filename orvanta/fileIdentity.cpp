#include "orvanta/fileIdentity.h"

namespace Orvanta {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat info;
  // Any stat failure gives no value, an unsearchable folder as well as a missing file.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity(info);
}

}  // namespace Orvanta
