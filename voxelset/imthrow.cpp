/*
 * Raises image errors for the VOXELSET code: a process-wide atomic switch, which threads may set
 * and read concurrently, gates the printed line, while the throw happens whatever its value.
 */
#include "voxelset/imthrow.h"

#include <atomic>
#include <iostream>
#include <stdexcept>

namespace VOXELSET {

namespace {
std::atomic<bool> image_errors_printed{true};
}  // namespace

void set_image_errors_printed(bool printed) { image_errors_printed = printed; }

void imthrow(const std::string& msg, int nierrnum, bool quiet)
{
  if (!quiet && image_errors_printed) {
    std::cerr << "Image Exception : #" << nierrnum << " :: " << msg << std::endl;
  }
  throw std::runtime_error(msg);
}

int pval_index_end() { return -1; }

}  // namespace VOXELSET
