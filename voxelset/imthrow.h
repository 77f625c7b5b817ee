#ifndef VOXELSET_IMTHROW_H
#define VOXELSET_IMTHROW_H

#include <string>

namespace VOXELSET {

// Report an image error: unless quiet, "Image Exception : #<code> :: <msg>" on
// standard error; then throw std::runtime_error carrying msg only.
[[noreturn]] void imthrow(const std::string& msg, int nierrnum, bool quiet = false);

// Whether imthrow prints its line (on by default, for the whole process). Programs that report the
// errors they catch themselves turn it off, so that each error is printed once.
void set_image_errors_printed(bool printed);

// End marker of percentile value lists.
int pval_index_end();

}  // namespace VOXELSET

#endif
