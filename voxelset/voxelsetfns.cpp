/*
 * Computes new images voxel by voxel, builds filter kernels and masks, and merges the labels of
 * connected components. Most of the image and kernel functions are thin calls into the private
 * templates and helpers at the top, which hold the loops, the size checks and the normalisation.
 * Labelling runs in order: a scan visits the neighbours from backConnectivity, addpair2set records
 * which provisional labels touch, and relabel_components_uniquely then resolves those pairs
 * through get_parent_label and rewrites the volume. No state is kept between calls; everything
 * passes through arguments and return values.
 */
#include "voxelset/voxelsetfns.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerikon/scalar.h"
#include "voxelset/imthrow.h"
#include "voxelset/statistics.h"

namespace VOXELSET {

namespace {

// Square roots of every element into a float volume of the source's shape and properties.
template <class T>
volume<float> sqrt_to_float(const volume<T>& vol)
{
  volume<float> retvol;
  // The values need not be brought over here because the loop below writes every element; the
  // double overload of sqrt differs, as it works in place on the converted values.
  copyconvert(vol, retvol, false);
  const T* in = vol.fbegin();
  float* out = retvol.nsfbegin();
  for (int64_t i = 0; i < vol.totalElements(); ++i) {
    if constexpr (std::is_same<T, float>::value)
      out[i] = in[i] > 0.0f ? std::sqrt(in[i]) : 0.0f;
    else
      out[i] = in[i] > 0 ? static_cast<float>(std::sqrt(static_cast<double>(in[i]))) : 0.0f;
  }
  return retvol;
}

// A copy of first whose first frame becomes f(first(x, y, z), second(x, y, z)).
template <class F>
volume<float> combine_first_frame(const volume<float>& first, const volume<float>& second, F f)
{
  volume<float> result(first);
  // Leaves before asking for a data pointer, since an empty volume has no first frame to fill.
  if (result.totalElements() == 0) return result;
  float* out = result.nsfbegin();
  // The output pointer simply advances by one per voxel, so this nesting, x fastest and z
  // outermost, must match the storage order.
  for (int64_t z = 0; z < first.zsize(); ++z)
    for (int64_t y = 0; y < first.ysize(); ++y)
      for (int64_t x = 0; x < first.xsize(); ++x, ++out) *out = f(first(x, y, z), second(x, y, z));
  return result;
}

// Half-width in voxels of a kernel reaching extent millimetres along an axis of voxel
// size dim: rounding(extent / dim), at least 0.
template <class Rounding>
int64_t half_width(double extent, float dim, Rounding rounding)
{
  // Written as a negated comparison so that NaN is rejected along with zero and negative sizes;
  // the test on h below does the same, which keeps NaN and infinity away from the integer cast.
  if (!(dim > 0.0f)) imthrow("Kernel voxel sizes must be positive", 30);
  const double h = rounding(extent / dim);
  if (!(h < 1e8)) imthrow("Kernel size out of range", 30);
  return h > 0 ? static_cast<int64_t>(h) : 0;
}

// Gaussian of the squared offset r2 at every voxel of a cube or square, normalised to
// sum 1 in single precision; an impulse for sigma up to 1e-6.
volume<float> normalised_gaussian(float sigma, int radius, bool threeD)
{
  const int64_t r = std::max(radius, 0);
  const int64_t n = 2 * r + 1;
  volume<float> kernel(n, n, threeD ? n : 1);
  kernel = 0.0f;
  // Zero, negative and NaN sigmas also land here, which avoids dividing by a zero variance.
  if (!(static_cast<double>(sigma) > 1e-6)) {
    kernel(r, r, threeD ? r : 0) = 1.0f;
    return kernel;
  }
  const double s = sigma;
  float sum = 0.0f;
  // In the 2D case this loop runs once with c = 0, and the slice index is 0 instead of c + r.
  for (int64_t c = threeD ? -r : 0; c <= (threeD ? r : 0); ++c)
    for (int64_t b = -r; b <= r; ++b)
      for (int64_t a = -r; a <= r; ++a) {
        const float value = static_cast<float>(std::exp(-static_cast<double>(a * a + b * b + c * c) / (2 * s * s)));
        kernel(a + r, b + r, threeD ? c + r : 0) = value;
        sum += value;
      }
  // With sigma 1 and radius 1 in 2D the raw values are 1 at the centre, 0.607 at the four sides
  // and 0.368 at the corners; they sum to about 4.90, so the centre becomes about 0.204.
  kernel *= 1.0f / sum;
  return kernel;
}

}  // namespace

volume<float> sqrt(const volume<char>& vol) { return sqrt_to_float(vol); }
volume<float> sqrt(const volume<short>& vol) { return sqrt_to_float(vol); }
volume<float> sqrt(const volume<int>& vol) { return sqrt_to_float(vol); }
volume<float> sqrt(const volume<float>& vol) { return sqrt_to_float(vol); }

volume<double> sqrt(const volume<double>& vol)
{
  volume<double> retvol;
  // The values must be copied here, because the loop reads each element from retvol before
  // overwriting it.
  copyconvert(vol, retvol, true);
  if (retvol.totalElements() == 0) return retvol;
  double* out = retvol.nsfbegin();
  for (int64_t i = 0; i < retvol.nvoxels(); ++i) out[i] = out[i] > 0 ? std::sqrt(out[i]) : 0.0;
  return retvol;
}

volume<float> abs(const volume<float>& realvol, const volume<float>& imagvol)
{
  return combine_first_frame(realvol, imagvol, [](float r, float i) { return std::sqrt(i * i + r * r); });
}

volume<float> phase(const volume<float>& realvol, const volume<float>& imagvol)
{
  // Radians between -pi and pi. A voxel with real 3 and imaginary 4 has magnitude 5 and phase
  // 0.927, from which real and imag recover 3 and 4.
  return combine_first_frame(realvol, imagvol, [](float r, float i) { return std::atan2(i, r); });
}

volume<float> real(const volume<float>& absvol, const volume<float>& phasevol)
{
  return combine_first_frame(absvol, phasevol, [](float a, float p) { return std::cos(p) * a; });
}

volume<float> imag(const volume<float>& absvol, const volume<float>& phasevol)
{
  return combine_first_frame(absvol, phasevol, [](float a, float p) { return std::sin(p) * a; });
}

ColumnVector gaussian_kernel1D(float sigma, int radius)
{
  const int r = std::max(radius, 0);
  // Keeps 2 * r + 1 within int.
  if (r > (std::numeric_limits<int>::max() - 1) / 2) imthrow("Kernel size out of range", 30);
  ColumnVector kern(2 * r + 1);
  const double s = sigma;
  if (!(s > 1e-6)) {
    kern = 0.0;
    kern(r + 1) = 1.0;
    return kern;
  }
  float sum = 0.0f;
  for (int j = -r; j <= r; ++j) {
    const float value = static_cast<float>(std::exp(-static_cast<double>(j * j) / (s * (2 * s))));
    // Rows count from 1, so offset 0 sits in row r + 1.
    kern(j + r + 1) = value;
    sum += value;
  }
  const double scale = 1.0 / sum;
  for (int i = 1; i <= kern.Nrows(); ++i) kern(i) *= scale;
  return kern;
}

volume<float> gaussian_kernel2D(float sigma, int radius) { return normalised_gaussian(sigma, radius, false); }

volume<float> gaussian_kernel3D(float sigma, int radius) { return normalised_gaussian(sigma, radius, true); }

volume<float> gaussian_kernel3D(float sigma, float xdim, float ydim, float zdim, float cutoff)
{
  const float extent = cutoff * sigma;
  // Narrowing to float before ceil absorbs tiny excesses in the quotient: 0.3f / 0.1f is about
  // 3.00000007 in double and would round up to 4, but becomes exactly 3 as a float.
  auto up = [](double v) { return std::ceil(static_cast<float>(v)); };
  const int64_t hx = half_width(extent, xdim, up), hy = half_width(extent, ydim, up), hz = half_width(extent, zdim, up);
  volume<float> kernel(2 * hx + 1, 2 * hy + 1, 2 * hz + 1);
  const float divisor = (sigma + sigma) * sigma;
  // Fills the whole box, so corners farther away than the cutoff still get their Gaussian value.
  // With sigma 3, cutoff 2 and voxels of 2, 2 and 4 mm, the half-widths are 3, 3 and 2, giving 7 x
  // 7 x 5.
  for (int64_t c = -hz; c <= hz; ++c)
    for (int64_t b = -hy; b <= hy; ++b)
      for (int64_t a = -hx; a <= hx; ++a) {
        const float squared = (static_cast<float>(a * a) * xdim * xdim + static_cast<float>(b * b) * ydim * ydim) +
                              static_cast<float>(c * c) * zdim * zdim;
        kernel(a + hx, b + hy, c + hz) = std::exp(-squared / divisor);
      }
  return kernel;
}

volume<float> spherical_kernel(float radius, float xdim, float ydim, float zdim)
{
  auto nearest = [](double v) { return static_cast<double>(NUMERIKON::round(static_cast<float>(v))); };
  const int64_t hx = half_width(radius, xdim, nearest), hy = half_width(radius, ydim, nearest),
                hz = half_width(radius, zdim, nearest);
  volume<float> kernel(2 * hx + 1, 2 * hy + 1, 2 * hz + 1);
  kernel = 0.0f;
  const float limit = radius * radius;
  for (int64_t c = -hz; c <= hz; ++c)
    for (int64_t b = -hy; b <= hy; ++b)
      for (int64_t a = -hx; a <= hx; ++a) {
        const float squared = static_cast<float>(a * a) * xdim * xdim + static_cast<float>(b * b) * ydim * ydim +
                              static_cast<float>(c * c) * zdim * zdim;
        // The boundary is inclusive. Rounding to nearest can add an outer layer that stays all
        // zero: radius 5 with 3 mm voxels gives half-width 2, whose outermost voxels lie at 6 mm.
        if (squared <= limit) kernel(a + hx, b + hy, c + hz) = 1.0f;
      }
  return kernel;
}

volume<float> box_kernel(float length, float xdim, float ydim, float zdim)
{
  // Halves before flooring, so the voxel count is always odd: with 1 mm voxels, length 3.9 gives 3
  // voxels, while 4 and 5 both give 5.
  auto down = [](double v) { return std::floor(static_cast<float>(v) * 0.5f); };
  const int64_t hx = half_width(length, xdim, down), hy = half_width(length, ydim, down),
                hz = half_width(length, zdim, down);
  volume<float> kernel(2 * hx + 1, 2 * hy + 1, 2 * hz + 1);
  kernel = 1.0f;
  return kernel;
}

volume<float> box_kernel(int x, int y, int z)
{
  // Sizes are taken as given; an even size is off-centre, so 4 voxels cover offsets -2 to 1.
  volume<float> kernel(x, y, z);
  kernel = 1.0f;
  return kernel;
}

void make_blur_mask(ColumnVector& bmask, float final_vox_dim, float init_vox_dim)
{
  // Set first so that each early return below leaves a valid one-element mask.
  bmask.ReSize(1);
  bmask(1) = 1.0;
  if (std::fabs(init_vox_dim) < 1e-8) return;
  const float sampling_ratio = final_vox_dim / init_vox_dim;
  if (sampling_ratio < 1.1f) return;
  const float sigma = static_cast<float>(0.85 * (static_cast<double>(sampling_ratio) * 0.5));
  if (sigma < 0.5f) return;
  // The small subtraction keeps a whole-number sigma from gaining an extra sample on each side:
  // sigma 1.0 gives n = 3, sigma 1.2 gives n = 5.
  const double halfWidth = static_cast<double>(sigma) - 0.001;
  if (!(halfWidth < 1e8)) imthrow("Kernel size out of range", 30);
  const int n = 2 * static_cast<int>(halfWidth) + 3;
  const int midn = n / 2;
  bmask.ReSize(n);
  const float sigma2 = sigma * sigma;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const int d = i - midn;
    const float d2 = static_cast<float>(d * d);
    bmask(i + 1) = std::exp(-static_cast<double>(d2) / (4.0 * static_cast<double>(sigma2)));
    sum += bmask(i + 1);
  }
  for (int i = 1; i <= n; ++i) bmask(i) /= sum;
}

void make_grad_masks(volume<float>& maskx, volume<float>& masky, volume<float>& maskz)
{
  maskx.reinitialize(3, 3, 3);
  masky.reinitialize(3, 3, 3);
  maskz.reinitialize(3, 3, 3);
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int ax = std::abs(dx), ay = std::abs(dy), az = std::abs(dz);
        // The weight falls by a factor of 3 for each step off the axis: 3 for the face neighbour,
        // 1 for edges and 1/3 for corners, with the sign of dx. The masks are not normalised; a
        // ramp rising by 1 per voxel gives 2 * (3 + 4 + 4/3), about 16.7.
        maskx(dx + 1, dy + 1, dz + 1) = static_cast<float>(dx * std::pow(3.0, 1 - ay - az));
        masky(dx + 1, dy + 1, dz + 1) = static_cast<float>(dy * std::pow(3.0, 1 - ax - az));
        maskz(dx + 1, dy + 1, dz + 1) = static_cast<float>(dz * std::pow(3.0, 1 - ax - ay));
      }
}

float length(float x, float y) { return std::sqrt(x * x + y * y); }

float vyrlog2(float x) { return static_cast<float>(static_cast<double>(std::log(x)) / 0.6931471805599453); }

// Equal values compare false both ways, as a sort comparator requires, provided no value is NaN.
bool rowentry_lessthan(const rowentry& r1, const rowentry& r2) { return r1.d < r2.d; }

std::vector<offset> backConnectivity(int nDirections)
{
  std::vector<offset> neighbours;
  if (nDirections != 6 && nDirections != 18 && nDirections != 26) return neighbours;
  // Gives 3, 9 or 13 offsets, half of the full neighbourhood; the opposite half is covered when
  // the scan reaches those voxels.
  neighbours = {offset(-1, 0, 0), offset(0, -1, 0), offset(0, 0, -1)};
  if (nDirections >= 18)
    neighbours.insert(neighbours.end(), {offset(-1, -1, 0), offset(-1, 0, -1), offset(0, 1, -1), offset(0, -1, -1),
                                         offset(1, -1, 0), offset(1, 0, -1)});
  if (nDirections == 26)
    neighbours.insert(neighbours.end(), {offset(-1, 1, -1), offset(-1, -1, -1), offset(1, 1, -1), offset(1, -1, -1)});
  return neighbours;
}

void addpair2set(int x, int y, std::vector<int>& sx, std::vector<int>& sy)
{
  sx.push_back(x);
  sy.push_back(y);
}

// Stops at the first entry that is not positive, leaving idx on that row. Links must not form a
// cycle, or the loop would not end.
void get_parent_label(int& idx, const Matrix& idxmap)
{
  while (idxmap(idx, 1) > 0.0) idx = NUMERIKON::round(static_cast<float>(idxmap(idx, 1)));
}

void relabel_components_uniquely(volume<int>& labelvol, const std::vector<int>& equivlista,
                                 const std::vector<int>& equivlistb, ColumnVector& clustersizes)
{
  const int labelnum = std::max(labelvol.max(), 0);
  Matrix emap(labelnum, 1);
  // Any value not above 0 marks the end of a chain, so each label starts as its own root.
  emap = -0.2;
  for (size_t n = 0; n < equivlista.size(); ++n) {
    int a = equivlista[n];
    // Pairs are matched by position; at() throws if the second list is shorter.
    int b = equivlistb.at(n);
    get_parent_label(a, emap);
    get_parent_label(b, emap);
    // Linking the larger root to the smaller rules out cycles and makes each root the smallest
    // label of its component.
    if (a != b) emap(std::max(a, b), 1) = std::min(a, b);
  }
  int newlabel = 1;
  // Ascending order matters: a linked label always points to a smaller one, whose entry already
  // holds its final number, negated so that chains stop there. With labels 1 to 4 and pairs (1,2)
  // and (2,4), the entries become -1, -1, -2, -1.
  for (int L = 1; L <= labelnum; ++L) {
    int r = L;
    get_parent_label(r, emap);
    if (r < L) {
      emap(L, 1) = emap(r, 1);
    } else {
      emap(L, 1) = -newlabel;
      ++newlabel;
    }
  }
  const int numclusts = newlabel - 1;
  // A provisional label that no voxel carries still takes a number if it is a root, and its size
  // stays 0.
  clustersizes.ReSize(numclusts);
  clustersizes = 0.0;
  if (labelvol.totalElements() == 0) return;
  int* voxel = labelvol.nsfbegin();
  for (int64_t i = 0; i < labelvol.nvoxels(); ++i) {
    // Background and negative labels are left unchanged and uncounted; they could not index a row.
    if (voxel[i] <= 0) continue;
    voxel[i] = NUMERIKON::round(static_cast<float>(-emap(voxel[i], 1)));
    clustersizes(voxel[i]) += 1.0;
  }
}

void relabel_components_uniquely(volume<int>& labelvol, const std::vector<int>& equivlista,
                                 const std::vector<int>& equivlistb)
{
  ColumnVector clustersizes;
  relabel_components_uniquely(labelvol, equivlista, equivlistb, clustersizes);
}

int find_first_nonzero(const Matrix& mat)
{
  // The column check prevents reading column 1 of a matrix without columns. NaN counts as nonzero.
  for (int r = 1; r <= mat.Nrows() && mat.Ncols() > 0; ++r)
    if (mat(r, 1) != 0.0) return r;
  return -1;
}

}  // namespace VOXELSET
