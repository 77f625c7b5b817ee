#include "tools/outputsave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "orvanta/stagedFiles.h"
#include "tools/studyprogram.h"
#include "voxelset/generalio.h"
#include "voxelset/imagenames.h"

namespace Tools {

ImageFiles imageFilesFor(const std::string& name, int filetype) {
  ImageFiles files;
  files.header = VOXELSET::make_basename(name) + VOXELSET::outputExtension(filetype);
  if (!VOXELSET::VyrIsSingleFileType(filetype)) files.image = NiftiIO::pairDataFileName(files.header);
  return files;
}

namespace {

void removeQuietly(const std::string& file) {
  if (!file.empty()) std::remove(file.c_str());
}

void moveInto(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw StudyError("Unable to rename " + from + " to " + to + ": " + std::strerror(errno), kInputErrorStatus);
}

}  // namespace

namespace {

void saveUnderTemporaryName(const VOXELSET::volume<double>& vol, const std::string& name, bool noSwapping) {
  const int filetype = VOXELSET::VyrGetEnvOutputType();
  const ImageFiles target = imageFilesFor(name, filetype);
  const ImageFiles partial =
      imageFilesFor(Orvanta::temporaryPath(VOXELSET::make_basename(name)), filetype);
  bool imageMoved = false;
  // A stopped run removes the temporaries too; the renames are never cut short by a stop.
  const Orvanta::RemovedOnStop headerOnStop(partial.header);
  Orvanta::RemovedOnStop imageOnStop;
  if (!partial.image.empty()) imageOnStop = Orvanta::RemovedOnStop(partial.image);
  try {
    VOXELSET::save_basic_volume(vol, partial.header, filetype, noSwapping);
    Orvanta::withoutStops([&] {
      // The header names its image file by convention only: the pair is whole once the header lands.
      if (!target.image.empty()) {
        moveInto(partial.image, target.image);
        imageMoved = true;
      }
      moveInto(partial.header, target.header);
    });
  } catch (...) {
    removeQuietly(partial.header);
    removeQuietly(partial.image);
    if (imageMoved) removeQuietly(target.image);  // a new image under an old header is no image
    throw;
  }
}

}  // namespace

void saveCompleteInFileOrder(VOXELSET::volume<double>& vol, const std::string& name) {
  // What save_basic_volume would write, without turning the voxels back afterwards.
  if (VOXELSET::savesInOtherOrder(vol, VOXELSET::VyrGetEnvOutputType(), false)) {
    vol.makeneurological();
    saveUnderTemporaryName(vol, name, true);
    return;
  }
  saveUnderTemporaryName(vol, name, false);
}

}  // namespace Tools
