// 4 x 4 affine transforms from twelve parameters (rotation, translation, scales,
// skews) about a centre and back, the half-way transform, the RMS deviation of
// two transforms over a ball, voxel-to-voxel and standard-space-to-voxel
// mappings, and symmetric orthogonalisation.
#ifndef NUMERIKON_AFFINE_H
#define NUMERIKON_AFFINE_H

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// construct_rotmat_euler or construct_rotmat_quat
typedef int (*params2rotmat_fn)(const ColumnVector& params, int n, Matrix& aff, const ColumnVector& centre);
// rotmat2euler or rotmat2quat
typedef int (*rotmat2params_fn)(ColumnVector& params, const Matrix& rotmat);

// aff := T K S about centre from the first n of (rotation 1-3, translation 4-6,
// scales 7-9, skews 10-12); n = 7 scales isotropically, n = 8 uses (s7, s8, s7).
// n <= 0 leaves aff as it is. Returns 0, or -1 (with a message, aff unchanged)
// when params2rotmat is null.
int compose_aff(const ColumnVector& params, int n, const ColumnVector& centre, Matrix& aff,
                params2rotmat_fn params2rotmat);

// The twelve parameters of affmat about centre; params grows to 12 elements
// first. Returns 0, or -1 (with a message) when rotmat2params is null.
int decompose_aff(ColumnVector& params, const Matrix& affmat, const ColumnVector& centre,
                  rotmat2params_fn rotmat2params);
int decompose_aff(ColumnVector& params, const Matrix& affmat, rotmat2params_fn rotmat2params);

// M with mat = N M, where N and M share their translation and M has half the
// rotation angle, the square roots of the scales and half the skews.
ReturnMatrix sqrtaff(const Matrix& mat);

// RMS displacement between two 4 x 4 or 3 x 3 transforms over the ball of radius
// rmax about centre. Any other shape ends the process (status -5) after a message.
float rms_deviation(const Matrix& affmat1, const Matrix& affmat2, const ColumnVector& centre, float rmax);
float rms_deviation(const Matrix& affmat1, const Matrix& affmat2, float rmax);

// Voxel coordinates in image 2 of voxel xyz1 of image 1; dims are voxel sizes,
// xfm maps millimetres of image 1 to those of image 2 (divided by row 4).
ReturnMatrix vox_to_vox(const ColumnVector& xyz1, const ColumnVector& dims1, const ColumnVector& dims2,
                        const Matrix& xfm);
// Image voxel coordinates of standard-space coordinates mni + mni_origin;
// row 4 of mni2img is not used.
ReturnMatrix mni_to_imgvox(const ColumnVector& mni, const ColumnVector& mni_origin, const Matrix& mni2img,
                           const ColumnVector& img_dims);

// Mat := Mat (Mat' Mat)^(-1/2).
void symm_orth(Matrix& Mat);

}  // namespace NUMERIKON

#endif
