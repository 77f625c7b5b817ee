#ifndef VOXELSET_IMTHROW_H
#define VOXELSET_IMTHROW_H

#include <string>

namespace VOXELSET {

// Report an image error: unless quiet, "Image Exception : #<code> :: <msg>" on
// standard error; then throw std::runtime_error carrying msg only.
[[noreturn]] void imthrow(const std::string& msg, int nierrnum, bool quiet = false);

// End marker of percentile value lists.
int pval_index_end();

}  // namespace VOXELSET

#endif
