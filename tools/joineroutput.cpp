#include "tools/joineroutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "orvanta/stagedFiles.h"
#include "tools/partscleanup.h"

namespace Tools {

namespace {

// The name without its image extension; empty when it has none.
std::string withoutImageExtension(const std::string& fileName) {
  for (const char* extension : {".nii.gz", ".hdr.gz", ".img.gz", ".nii", ".hdr", ".img"}) {
    const std::string ext(extension);
    if (fileName.size() > ext.size() && fileName.compare(fileName.size() - ext.size(), ext.size(), ext) == 0)
      return fileName.substr(0, fileName.size() - ext.size());
  }
  return std::string();
}

bool isRegularFile(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// True for the name of an output that joiner writes: the name of a fit's result but its split's
// identity.
bool isOutputName(const std::string& name) { return name != "FittedSplitId" && isResultFileName(name); }

// True for an image file of an output; `name` receives the output's name.
bool isOutputImageName(const std::string& fileName, std::string& name) {
  name = withoutImageExtension(fileName);
  return isOutputName(name);
}

}  // namespace

void removeLeftTemporaryImages(const std::string& outputdir) {
  for (const std::string& entry : directoryEntries(outputdir)) {
    std::string finalName;
    Orvanta::TemporaryWriter writer;
    if (!Orvanta::isTemporaryName(withoutImageExtension(entry), &finalName, &writer) || !isOutputName(finalName))
      continue;
    const std::string path = outputdir + "/" + entry;
    if (isRegularFile(path) && Orvanta::isStaleTemporary(path, writer)) ::unlink(path.c_str());
  }
}

std::vector<std::string> otherOutputImages(const std::string& outputdir, const std::vector<std::string>& written) {
  std::vector<std::string> others;
  for (const std::string& entry : directoryEntries(outputdir)) {
    std::string name;
    if (isOutputImageName(entry, name) && std::find(written.begin(), written.end(), name) == written.end() &&
        isRegularFile(outputdir + "/" + entry))
      others.push_back(outputdir + "/" + entry);
  }
  std::sort(others.begin(), others.end());
  return others;
}

}  // namespace Tools
