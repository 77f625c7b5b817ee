/*
 * Writes output images to temporary files first and renames the set onto the final names later.
 * save() appends one entry to images_ for an image it has written, placeAll() walks that list in
 * order and marks what it has moved, and the destructor deletes the temporaries of entries without
 * that mark. blockedPlace() and missingTemporary() only look at the file system, so they can be
 * asked before placeAll() while nothing has moved yet.
 */
#include "tools/outputsave.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tools/studyprogram.h"
#include "voxelset/generalio.h"
#include "voxelset/imagenames.h"

namespace Tools {

// For a pair type "out/BIC" gives "out/BIC.hdr" and "out/BIC.img"; for a single file `image` stays
// empty, which the code below reads as "no second file".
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

// True when a rename can put a file at `path`: nothing, a file or a link stands there.
bool freePlace(const std::string& path) {
  // lstat looks at a link itself, which a rename would replace without touching its target. An
  // error other than ENOENT counts as a blocked place.
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode);
}

}  // namespace

StagedImages::~StagedImages() {
  for (Staged& staged : images_)
    if (!staged.placed) removeTemporaries(staged);
}

// The files go before the release, so a stop that arrives in between still finds them registered.
void StagedImages::removeTemporaries(Staged& staged) {
  removeQuietly(staged.partial.header);
  removeQuietly(staged.partial.image);
  staged.headerOnStop.release();
  staged.imageOnStop.release();
}

void StagedImages::save(VOXELSET::volume<double>& vol, const std::string& name) {
  const int filetype = VOXELSET::VyrGetEnvOutputType();
  Staged staged;
  staged.target = imageFilesFor(name, filetype);
  staged.partial = imageFilesFor(Orvanta::temporaryPath(VOXELSET::make_basename(name)), filetype);
  // A stopped run removes the temporaries too.
  staged.headerOnStop = Orvanta::RemovedOnStop(staged.partial.header);
  if (!staged.partial.image.empty()) staged.imageOnStop = Orvanta::RemovedOnStop(staged.partial.image);
  try {
    // What save_basic_volume would write, without turning the voxels back afterwards.
    if (VOXELSET::savesInOtherOrder(vol, filetype, false)) {
      // This reorders the caller's volume itself, not a copy.
      vol.makeneurological();
      VOXELSET::save_basic_volume(vol, staged.partial.header, filetype, true);
    } else {
      VOXELSET::save_basic_volume(vol, staged.partial.header, filetype, false);
    }
  } catch (const std::runtime_error& e) {  // an image error: the file system's reason is in it
    // The entry is not in images_ yet, so the destructor would not reach these files.
    removeTemporaries(staged);
    // An empty list also gives true here, so a failure of the very first save carries the note.
    const bool nonePlaced = std::none_of(images_.begin(), images_.end(), [](const Staged& s) { return s.placed; });
    throw StudyError(std::string(e.what()) + (nonePlaced ? "; the output folder is as it was" : ""),
                     kInputErrorStatus);
  } catch (...) {
    removeTemporaries(staged);
    throw;
  }
  const std::string header = staged.target.header;
  images_.push_back(std::move(staged));
  Orvanta::stopForTest("staged", header);
}

std::string StagedImages::blockedPlace() const {
  for (const Staged& staged : images_)
    for (const std::string& file : {staged.target.image, staged.target.header})
      if (!file.empty() && !freePlace(file)) return file;
  return std::string();
}

std::string StagedImages::missingTemporary() const {
  for (const Staged& staged : images_) {
    // The temporaries of a placed image were renamed away and would be reported as gone.
    if (staged.placed) continue;
    for (const std::string& file : {staged.partial.image, staged.partial.header}) {
      struct stat info;
      if (!file.empty() && (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) return file;
    }
  }
  return std::string();
}

void StagedImages::placeAll() {
  std::string placedBefore;  // the first image this call put in place
  for (Staged& staged : images_) {
    if (staged.placed) continue;
    try {
      // The header names its image file by convention only: the pair is whole once the header lands.
      if (!staged.target.image.empty()) moveInto(staged.partial.image, staged.target.image);
      try {
        moveInto(staged.partial.header, staged.target.header);
      } catch (...) {
        removeQuietly(staged.target.image);  // a new image under an old header is no image
        throw;
      }
    } catch (const StudyError& e) {
      // If the third of three images fails, the first two stay and the message names the first; if
      // the first fails, its error passes on unchanged. The failed entry stays unplaced, which
      // leaves its temporaries to the destructor.
      if (placedBefore.empty()) throw;
      throw StudyError(std::string(e.what()) + " (the images before it, from " + placedBefore +
                           " on, are in place, the others as they were: run joiner again)",
                       e.status());
    }
    if (placedBefore.empty()) placedBefore = staged.target.header;
    staged.placed = true;
    staged.headerOnStop.release();
    staged.imageOnStop.release();
    Orvanta::stopForTest("placed", staged.target.header);
  }
}

}  // namespace Tools
