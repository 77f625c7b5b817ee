// Image functions: voxel-wise functions of whole volumes, filter kernels and masks,
// scalar helpers, the building blocks of connected-component labelling, and the
// centre of gravity and principal axes of a volume.
#ifndef VOXELSET_VOXELSETFNS_H
#define VOXELSET_VOXELSETFNS_H

#include <cstdint>
#include <vector>

#include "matrixel/matrixel.h"
#include "voxelset/impl/cog.h"
#include "voxelset/volume.h"

namespace VOXELSET {

// ---- voxel-wise functions ----

// Square root of every element (all frames); values not above 0, and NaN, give 0.
volume<float> sqrt(const volume<char>& vol);
volume<float> sqrt(const volume<short>& vol);
volume<float> sqrt(const volume<int>& vol);
volume<float> sqrt(const volume<float>& vol);
// Square root of the first frame; further frames keep their values.
volume<double> sqrt(const volume<double>& vol);

// Magnitude and phase of a complex image held as real and imaginary parts, and the
// reverse. The result is a copy of the first volume with its first frame replaced; the
// second volume is read through its voxel access (off its grid: its extrapolation).
volume<float> abs(const volume<float>& realvol, const volume<float>& imagvol);
volume<float> phase(const volume<float>& realvol, const volume<float>& imagvol);
volume<float> real(const volume<float>& absvol, const volume<float>& phasevol);
volume<float> imag(const volume<float>& absvol, const volume<float>& phasevol);

// ---- kernels ----
// Kernel voxel (i, j, k) holds the value at offset (i - sx/2, j - sy/2, k - sz/2).
// A negative radius counts as 0; a voxel size that is not positive, or a kernel too large
// to index, raises image error 30.

// 2*radius + 1 samples summing to 1; sigma up to 1e-6 gives the unit impulse.
ColumnVector gaussian_kernel1D(float sigma, int radius);
volume<float> gaussian_kernel2D(float sigma, int radius);
volume<float> gaussian_kernel3D(float sigma, int radius);
// Anisotropic Gaussian in millimetres out to cutoff*sigma; not normalised (centre 1).
volume<float> gaussian_kernel3D(float sigma, float xdim, float ydim, float zdim, float cutoff);
// 1 within radius millimetres of the centre, else 0.
volume<float> spherical_kernel(float radius, float xdim, float ydim, float zdim);
// Ones over an odd box of about length millimetres per axis.
volume<float> box_kernel(float length, float xdim, float ydim, float zdim);
// Ones over x by y by z voxels.
volume<float> box_kernel(int x, int y, int z);

// ---- masks ----

// Smoothing mask for going from voxel size init_vox_dim to final_vox_dim ([1] when no
// smoothing is needed).
void make_blur_mask(ColumnVector& bmask, float final_vox_dim, float init_vox_dim);
// 3x3x3 gradient masks along x, y and z.
void make_grad_masks(volume<float>& maskx, volume<float>& masky, volume<float>& maskz);

// ---- scalar functions ----
float length(float x, float y);
float vyrlog2(float x);

// ---- connected-component building blocks ----

// A neighbour's position relative to a voxel.
class offset
{
public:
  int64_t x, y, z;
  offset(int64_t ix, int64_t iy, int64_t iz) : x(ix), y(iy), z(iz) {}
};

// A voxel position with a value.
class rowentry
{
public:
  int x, y, z;
  float d;
};

// Orders by value; false when either value is not a number.
bool rowentry_lessthan(const rowentry& r1, const rowentry& r2);

// The neighbours that a raster scan (z outermost, x fastest) has already visited, for
// 6, 18 or 26 connectivity; empty for any other count.
std::vector<offset> backConnectivity(int nDirections);

// Records that labels x and y belong to the same component.
void addpair2set(int x, int y, std::vector<int>& sx, std::vector<int>& sy);

// Follows the chain of links in idxmap's first column from row idx to its end.
void get_parent_label(int& idx, const Matrix& idxmap);

// Joins the provisional labels named equivalent and renumbers the components 1, 2, ...
// in order of their smallest provisional label; clustersizes receives the voxel count
// of each component.
void relabel_components_uniquely(volume<int>& labelvol, const std::vector<int>& equivlista,
                                 const std::vector<int>& equivlistb, ColumnVector& clustersizes);
void relabel_components_uniquely(volume<int>& labelvol, const std::vector<int>& equivlista,
                                 const std::vector<int>& equivlistb);

// 1-based row of the first element of the first column that is not 0; -1 when none.
int find_first_nonzero(const Matrix& mat);

}  // namespace VOXELSET

#endif
