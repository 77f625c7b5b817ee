#include "voxelset/imthrow.h"

#include <iostream>
#include <stdexcept>

namespace VOXELSET {

void imthrow(const std::string& msg, int nierrnum, bool quiet)
{
  if (!quiet) {
    std::cerr << "Image Exception : #" << nierrnum << " :: " << msg << std::endl;
  }
  throw std::runtime_error(msg);
}

int pval_index_end() { return -1; }

}  // namespace VOXELSET
