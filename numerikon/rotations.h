// Rigid-body 4 x 4 matrices from rotation parameters and back: a rotation by an
// angle about an axis through a centre, from Euler angles or from the vector
// part of a unit quaternion, each with an optional translation. Angles are in
// radians; a rotation R about a centre c has translation c - R c.
#ifndef NUMERIKON_ROTATIONS_H
#define NUMERIKON_ROTATIONS_H

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// rot: rotation by |angl| about the direction of angl through centre (3-vectors);
// the identity for |angl| < 1e-8.
void make_rot(const ColumnVector& angl, const ColumnVector& centre, Matrix& rot);

// params: (a1, a2, a3, tx, ty, tz), of which the first n are used; the linear
// part is Rx(a1) Ry(a2) Rz(a3). Returns 0, or 1 for n above 6.
int construct_rotmat_euler(const ColumnVector& params, int n, Matrix& aff, const ColumnVector& centre);
int construct_rotmat_euler(const ColumnVector& params, int n, Matrix& aff);

// params: (x, y, z, tx, ty, tz), (x, y, z) the vector part of a unit quaternion
// with a non-negative scalar part. Returns 0, 1 for n above 6, or -1 (with a
// message, aff the identity) when x^2 + y^2 + z^2 exceeds 1.
int construct_rotmat_quat(const ColumnVector& params, int n, Matrix& aff, const ColumnVector& centre);
int construct_rotmat_quat(const ColumnVector& params, int n, Matrix& aff);

// Euler angles, resp. quaternion vector part, of the top-left 3 x 3 of rotmat
// into elements 1..3 of the output (not resized). Return 0.
int rotmat2euler(ColumnVector& angles, const Matrix& rotmat);
int rotmat2quat(ColumnVector& quaternion, const Matrix& rotmat);

// Unit vector along the axis of the 3 x 3 rotation rotmat. Returns 0, or -1
// (with a message, axis unchanged) when rotmat is not orthogonal.
int getrotaxis(ColumnVector& axis, const Matrix& rotmat);

}  // namespace NUMERIKON

#endif
