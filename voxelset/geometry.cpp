// Axis texts of the axis permutations.
#include "voxelset/volume.h"

namespace VOXELSET {

int dimarg(const std::string& val)
{
  if (val == "x") return 1;
  if (val == "-x" || val == "x-") return -1;
  if (val == "y") return 2;
  if (val == "-y" || val == "y-") return -2;
  if (val == "z") return 3;
  if (val == "-z" || val == "z-") return -3;
  return 0;
}

}  // namespace VOXELSET
