// Moving a volume's voxels onto another grid with its world geometry kept
// consistent: padding and cropping, resampling by two, isotropic resampling and
// affine transforms. Every function works on the first frame; values between voxels
// come from the source's own interpolation method and values outside its grid from
// its own extrapolation method (boundsassert and boundsexception read the pad value
// for the duration of a call).
#ifndef VOXELSET_RESAMPLING_H
#define VOXELSET_RESAMPLING_H

#include "voxelset/volume.h"

namespace VOXELSET {

// paddedvol (sized by the caller) takes vol's properties and, at voxel (x, y, z), the
// value of vol at (x - offsetx, y - offsety, z - offsetz).
template <class T>
void pad(const volume<T>& vol, volume<T>& paddedvol, int offsetx, int offsety, int offsetz);

// Resamples lowresvol onto a grid of half its voxel size; an empty highresvol is
// sized 2n + 1 per axis. Centred: low-resolution voxel i lies on high-resolution
// voxel 2i; otherwise on 2i + 0.5. Returns 0.
template <class T>
int upsample_by_2(volume<T>& highresvol, const volume<T>& lowresvol, bool centred);

// Weighted 27-neighbourhood (centred) or 2x2x2 (uncentred) averages on a grid of
// twice the voxel size, (n + 1) / 2 voxels per axis.
template <class T>
volume<T> subsample_by_2(const volume<T>& refvol, bool centred);

// Resamples onto cubic voxels of size |scale|.
template <class T>
volume<T> isotropic_resample(const volume<T>& aniso, float scale);

// Samples vin into every voxel of vout's first frame through aff, which maps vin's
// scaled coordinates to vout's.
template <class T>
void raw_affine_transform(const volume<T>& vin, volume<T>& vout, const Matrix& aff);

// Sets to padval every voxel of vout that aff maps further than padding voxels
// outside vin's grid (or to a position that is not a number).
template <class T>
void affine_transform_mask(const volume<T>& vin, volume<T>& vout, const Matrix& aff, float padding, T padval);

// Voxel-to-voxel matrix from invol to refvol of an affine between their scaled spaces.
template <class T>
Matrix VoxelsetVox2VoxelsetVoxMatrix(const Matrix& in2ref, const volume<T>& invol, const volume<T>& refvol);

// NIfTI orientation codes of the volume's voxel axes.
template <class T>
void get_axis_orientations(const volume<T>& inp1, int& icode, int& jcode, int& kcode);

}  // namespace VOXELSET

#endif
