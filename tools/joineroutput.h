// The images that joiner writes into its output directory, and what earlier merges left there.
//
//   Tools::removeLeftTemporaryImages("out");                     // "out/BIC.partial-node7-4711.nii" of a killed merge
//   for (const std::string& image : Tools::otherOutputImages("out", {"Param_0_samples", ...})) ...
#pragma once

#include <string>
#include <vector>

namespace Tools {

// Removes the temporaries of output images that runs which have ended left in outputdir
// (Orvanta::isStaleTemporary); those of runs under way, and everything else, stay. Never throws.
void removeLeftTemporaryImages(const std::string& outputdir);

// The paths of the image files in outputdir of outputs other than those named in `written` (left by
// a merge with other options), sorted.
std::vector<std::string> otherOutputImages(const std::string& outputdir, const std::vector<std::string>& written);

}  // namespace Tools
