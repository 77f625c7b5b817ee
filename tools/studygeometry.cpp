/*
 * Compares the grid of a mask with that of a data volume and returns one sentence for each
 * property that differs, leaving it to the caller whether to warn. Numbers are compared through a
 * single tolerance test, so voxel sizes and matrix elements follow the same rule. The matrices go
 * into the message in full, since a difference may sit in one element.
 */
#include "tools/studygeometry.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Tools {

namespace {

bool agree(double a, double b) {
  // The floor of 1.0 keeps values near zero from needing an almost exact match. Offsets of -90 and
  // -90.005 agree (0.005 against 0.009), 0 and 0.0002 do not (0.0002 against 0.0001). A NaN agrees
  // with nothing, itself included.
  return std::fabs(a - b) <= kGeometryTolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
}

template <typename T>
std::string voxelSizes(const VOXELSET::volume<T>& v) {
  std::ostringstream text;
  text << v.xdim() << " x " << v.ydim() << " x " << v.zdim() << " mm";
  return text.str();
}

// The top three rows, "a b c d; e f g h; i j k l" (the last row is 0 0 0 1).
std::string affineRows(const NEWMAT::Matrix& m) {
  std::ostringstream text;
  for (int r = 1; r <= 3; r++) {
    if (r > 1) text << "; ";
    for (int c = 1; c <= 4; c++) text << (c > 1 ? " " : "") << m(r, c);
  }
  return "[" + text.str() + "]";
}

bool sameAffine(const NEWMAT::Matrix& a, const NEWMAT::Matrix& b) {
  for (int r = 1; r <= 3; r++)
    for (int c = 1; c <= 4; c++)
      if (!agree(a(r, c), b(r, c))) return false;
  return true;
}

const char* const kConsequence = ": the outputs take the mask's geometry";

}  // namespace

template <typename T>
std::vector<std::string> geometryDifferences(const VOXELSET::volume<double>& mask, const VOXELSET::volume<T>& data) {
  std::vector<std::string> differences;
  if (!agree(mask.xdim(), data.xdim()) || !agree(mask.ydim(), data.ydim()) || !agree(mask.zdim(), data.zdim()))
    differences.push_back("The voxel sizes of the mask (" + voxelSizes(mask) + ") and of the data (" +
                          voxelSizes(data) + ") differ" + kConsequence);
  const auto compare = [&](const char* form, const NEWMAT::Matrix& m, const NEWMAT::Matrix& d) {
    if (!sameAffine(m, d))
      differences.push_back(std::string("The voxel-to-world matrices (") + form + ") of the mask " + affineRows(m) +
                            " and of the data " + affineRows(d) + " differ" + kConsequence);
  };
  // A code of 0 on either side skips that comparison, so a matrix that one header leaves unset
  // raises no message.
  if (mask.sform_code() != 0 && data.sform_code() != 0) compare("sform", mask.sform_mat(), data.sform_mat());
  if (mask.qform_code() != 0 && data.qform_code() != 0) compare("qform", mask.qform_mat(), data.qform_mat());
  return differences;
}

// The template's body is visible in this source file alone, so a further voxel type needs its own
// line here to link.
template std::vector<std::string> geometryDifferences(const VOXELSET::volume<double>&, const VOXELSET::volume<double>&);
template std::vector<std::string> geometryDifferences(const VOXELSET::volume<double>&, const VOXELSET::volume<float>&);

}  // namespace Tools
