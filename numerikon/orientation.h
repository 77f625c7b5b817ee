// Cross products, spherical angles of 3-vectors and the orientation codes of
// the voxel axes of an image from its NIfTI transforms.
#ifndef NUMERIKON_ORIENTATION_H
#define NUMERIKON_ORIENTATION_H

#include <vector>

#include "matrixel/matrixel.h"

namespace NUMERIKON {

ColumnVector cross(const ColumnVector& a, const ColumnVector& b);
ColumnVector cross(const double* a, const double* b);

// Polar angle th from +z in [0, pi] and azimuth ph from +x towards +y in
// [-pi, pi]; a zero vector gives pi/2 for both.
void cart2sph(const ColumnVector& dir, float& th, float& ph);
// One pair of angles per column of a 3 x N matrix, or per vector of a list.
void cart2sph(const Matrix& dir, ColumnVector& th, ColumnVector& ph);
void cart2sph(const std::vector<ColumnVector>& dir, ColumnVector& th, ColumnVector& ph);

// NIfTI orientation codes of the voxel axes i, j, k of the sform (code != 0),
// else of the qform (code != 0), else of diag(-1, 1, 1, 1).
void get_axis_orientations(const Matrix& sform_mat, int sform_code, const Matrix& qform_mat, int qform_code,
                           int& icode, int& jcode, int& kcode);

}  // namespace NUMERIKON

#endif
