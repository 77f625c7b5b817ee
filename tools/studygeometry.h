// Whether a study's data lies on its mask's grid: the outputs take the mask's geometry, so a data
// volume whose voxel sizes or voxel-to-world matrices differ from the mask's is worth a warning.
//
//   for (const std::string& text : Tools::geometryDifferences(mask, data)) Tools::warn(text);
#pragma once

#include <string>
#include <vector>

#include "voxelset/voxelset.h"

namespace Tools {

// Two values agree when they differ by at most this much, relative to the larger magnitude
// (absolute below 1): headers hold single-precision values.
inline constexpr double kGeometryTolerance = 1e-4;

// One message per difference beyond the tolerance, each naming both values: the voxel sizes, the
// sform matrices when both volumes set an sform code, the qform matrices when both set a qform
// code. Empty when the grids agree. The sizes in voxels are not compared here.
// Built for data volumes of float and double.
template <typename T>
std::vector<std::string> geometryDifferences(const VOXELSET::volume<double>& mask, const VOXELSET::volume<T>& data);

}  // namespace Tools
