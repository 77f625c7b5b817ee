// Saving an output image so that its final name only ever holds a complete file: the image is
// written under a temporary name beside its final one and renamed into place once written.
//
//   Tools::saveCompleteInFileOrder(volume, "out/Param_0_samples");   // out/Param_0_samples.nii, say
#pragma once

#include <string>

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

// Saves vol as save_basic_volume does with the type of VYROUTPUTTYPE, but into temporary files
// named name + ".partial-<process id>" + extension, then renames them onto the final names, a
// pair's image file before its header. On any failure the temporaries are removed, a file of the
// final name from before is left as it was (but for a pair whose header alone could not be
// renamed: its image file is then removed too), and the error passes on (a failed rename as a
// StudyError naming both names). vol's voxels may be left in the file's order, which saves turning
// them back: for a volume that is refilled or dropped afterwards.
void saveCompleteInFileOrder(VOXELSET::volume<double>& vol, const std::string& name);

}  // namespace Tools
