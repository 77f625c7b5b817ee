// Saving the output images of one run so that they appear together, each complete: every image is
// written under temporary names beside its final ones, and all are renamed into place in one step.
//
//   Tools::StagedImages images;
//   images.save(volume, "out/Param_0_samples");   // out/Param_0_samples.partial-<host>-<pid>.nii, say
//   ...
//   Orvanta::putInPlace(images);                  // out/Param_0_samples.nii, ...
#pragma once

#include <string>
#include <vector>

#include "orvanta/stagedFiles.h"
#include "voxelset/voxelset.h"

namespace Tools {

// The image files of one save, header file first (a single file has no second).
struct ImageFiles {
  std::string header;
  std::string image;  // empty for a single file
};

// The files that saving under `name` (any known extension replaced) with file type `filetype`
// creates: a pair's image file follows its header file's name, ".hdr" becoming ".img".
ImageFiles imageFilesFor(const std::string& name, int filetype);

// Images saved under temporary names until they are put in place together. The temporaries not put
// in place are removed when the object goes, and by a stop (Orvanta::StopSignals) or an exit.
class StagedImages {
 public:
  StagedImages() = default;
  ~StagedImages();
  StagedImages(const StagedImages&) = delete;
  StagedImages& operator=(const StagedImages&) = delete;

  // Saves vol as save_basic_volume does with the type of VYROUTPUTTYPE, into temporary files named
  // Orvanta::temporaryPath(name without extension) + extension. On failure its temporaries are removed and the error
  // passes on (an image error as a StudyError that adds, while no image is in place, that the
  // output folder is as it was). vol's voxels may be left in the file's order, which saves turning them back: for a
  // volume that is refilled or dropped afterwards.
  void save(VOXELSET::volume<double>& vol, const std::string& name);

  // The first final file where something other than a file or a link stands (a directory, say),
  // which no rename could replace; empty when there is none.
  std::string blockedPlace() const;
  // The first temporary file of an image not yet placed that is gone (removed by another program,
  // say); empty when every one is there.
  std::string missingTemporary() const;

  // Renames every saved image onto its final names, in the order saved, a pair's image file before
  // its header; run it with stops held off. A rename that fails is a StudyError (status -1) naming
  // both names (and the images renamed before it, which stay); a pair whose header alone could not be
  // renamed loses its new image file too.
  void placeAll();

 private:
  struct Staged {
    ImageFiles target, partial;
    Orvanta::RemovedOnStop headerOnStop, imageOnStop;
    bool placed = false;
  };
  void removeTemporaries(Staged& staged);

  std::vector<Staged> images_;
};

}  // namespace Tools
