// Padding, resampling by two, isotropic resampling and affine transforms.
#include "voxelset/resampling.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <type_traits>

#include "numerikon/orientation.h"
#include "voxelset/impl/helpers.h"
#include "voxelset/storevalue.h"

namespace VOXELSET {

namespace {

// While alive, a source whose extrapolation method stops off-grid reads
// (boundsassert, boundsexception) reads its pad value instead; the method is put
// back on every exit.
template <class T>
class PaddedReads
{
public:
  // The method is changed on the volume itself, although the reference is const, so other readers
  // of the same volume also see constpad while the guard lives.
  explicit PaddedReads(const volume<T>& vol) : vol_(vol), saved_(vol.getextrapolationmethod())
  {
    if (saved_ == boundsassert || saved_ == boundsexception) vol_.setextrapolationmethod(constpad);
  }
  ~PaddedReads() { vol_.setextrapolationmethod(saved_); }
  // A copied guard would put the method back as soon as the first of the two died, while reads
  // were still going on.
  PaddedReads(const PaddedReads&) = delete;
  PaddedReads& operator=(const PaddedReads&) = delete;

private:
  const volume<T>& vol_;
  const extrapolation saved_;
};

// The source to read from: the source itself, or a copy of it when it shares voxels
// with the destination, which is written while the source is still being read.
template <class T>
const volume<T>& readable_source(const volume<T>& source, const volume<T>& dest, std::optional<volume<T>>& copy)
{
  // The copy lives in the caller's optional because the returned reference may point into it.
  // Callers declare that optional before their PaddedReads guard, so the guard is destroyed first
  // and still has a volume to restore.
  if (!detail::shares_buffer(source, dest)) return source;
  copy.emplace(source, CLONE);
  return *copy;
}

// Forms of dest from those of source through the voxel matrix vox (dest voxel to
// source voxel); a form whose source code is 0 is left as dest has it.
template <class T>
void carry_forms(const volume<T>& source, volume<T>& dest, const Matrix& vox)
{
  // A source form starts from source voxels, so putting vox on its right makes the product start
  // from destination voxels. With pad and an x offset of 2, destination voxel 2 goes to source
  // voxel 0 and keeps that voxel's position.
  if (source.sform_code() != 0) dest.set_sform(source.sform_code(), Matrix(source.sform_mat() * vox));
  if (source.qform_code() != 0) dest.set_qform(source.qform_code(), Matrix(source.qform_mat() * vox));
}

// M maps low-resolution voxel coordinates to those of the grid of half the voxel size.
Matrix half_voxel_grid(bool centred)
{
  // Low-resolution voxel 3 goes to 6 when centred and otherwise to 6.5, midway between voxels 6
  // and 7, the pair subsample_by_2 averages along an axis. subsample_by_2 uses the matrix as it
  // is, upsample_by_2 its inverse.
  Matrix m = IdentityMatrix(4);
  m(1, 1) = m(2, 2) = m(3, 3) = 2.0;
  if (!centred) m(1, 4) = m(2, 4) = m(3, 4) = 0.5;
  return m;
}

template <class T>
inline T store_sample(float sample)
{
  return store_as<T>(static_cast<double>(sample));
}

// A sum of voxel values in the element type's arithmetic: integers wrap in 32 bits,
// floating types add in their own precision.
template <class T>
class GroupSum
{
public:
  void add(T v)
  {
    // The addition is unsigned because signed overflow is undefined. Negative values come through:
    // -3 is held as 4294967293, adding 5 wraps to 2, and value() reads the bits as signed again.
    if constexpr (std::is_integral<T>::value)
      sum_ += static_cast<uint32_t>(static_cast<int32_t>(v));
    else
      sum_ += v;
  }
  double value() const
  {
    if constexpr (std::is_integral<T>::value)
      return static_cast<double>(static_cast<int32_t>(sum_));
    else
      return static_cast<double>(sum_);
  }

private:
  typename std::conditional<std::is_integral<T>::value, uint32_t, T>::type sum_ = 0;
};

// The three rows of the upper 3 x 4 block of a 4 x 4 matrix, in single precision.
struct AffineRows {
  float a[3][4];
};

// Matrix elements count from 1 and the array from 0, hence the + 1. The fourth row is dropped, so
// m must be affine, with last row 0 0 0 1, for the result to stand for it.
AffineRows affine_rows(const Matrix& m)
{
  AffineRows r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) r.a[i][j] = static_cast<float>(m(i + 1, j + 1));
  return r;
}

// Visits every voxel of vout's first frame with its position through rows: z
// outermost, then x, then y, each row of y started by multiplication and advanced by
// adding the y column in single precision.
template <class T, class F>
void for_each_mapped_voxel(const volume<T>& vout, const AffineRows& r, F&& visit)
{
  const auto& a = r.a;
  for (int64_t z = 0; z < vout.zsize(); ++z) {
    for (int64_t x = 0; x < vout.xsize(); ++x) {
      // Rounding builds up along a row of y and starts afresh at the next x. Another loop order,
      // or multiplying by y, could change the last bits of a position, and with them interpolated
      // values and tests at the edge of the grid.
      const float fx = static_cast<float>(x), fz = static_cast<float>(z);
      float o1 = (a[0][0] * fx + a[0][2] * fz) + a[0][3];
      float o2 = (a[1][0] * fx + a[1][2] * fz) + a[1][3];
      float o3 = (a[2][0] * fx + a[2][2] * fz) + a[2][3];
      for (int64_t y = 0; y < vout.ysize(); ++y) {
        // The index follows storage order, x fastest, though the loops do not: in a 4 x 3 x 2
        // volume, x = 1, y = 2, z = 1 gives 1 + 4 * (2 + 3 * 1) = 21.
        visit(x + vout.xsize() * (y + vout.ysize() * z), o1, o2, o3);
        o1 += a[0][1];
        o2 += a[1][1];
        o3 += a[2][1];
      }
    }
  }
}

// Both transforms call this before inverting or copying anything. vout supplies the output grid,
// so an empty one leaves nothing to fill.
template <class T>
void refuse_empty_destination(const volume<T>& vout)
{
  if (vout.nvoxels() == 0) imthrow("Attempted to use affine transform with no voxels in vout", 8);
}

}  // namespace

// The caller gives paddedvol its size beforehand. Output voxel x reads source voxel x - offsetx:
// an offset of 2 puts source voxel 0 at output 2 and leaves outputs 0 and 1 to extrapolation,
// while a negative offset crops the low end.
template <class T>
void pad(const volume<T>& vol, volume<T>& paddedvol, int offsetx, int offsety, int offsetz)
{
  std::optional<volume<T>> copy;
  const volume<T>& source = readable_source(vol, paddedvol, copy);
  // Done before the guard may switch the source's extrapolation method, so whatever is copied
  // comes from the caller's own settings.
  paddedvol.copyproperties(source);
  const PaddedReads<T> padded(source);
  if (paddedvol.nvoxels() > 0) {
    T* out = paddedvol.nsfbegin();
    for (int64_t z = 0; z < paddedvol.zsize(); ++z)
      for (int64_t y = 0; y < paddedvol.ysize(); ++y)
        for (int64_t x = 0; x < paddedvol.xsize(); ++x)
          *out++ = source(x - offsetx, y - offsety, z - offsetz);
  }
  Matrix pad2vol = IdentityMatrix(4);
  pad2vol(1, 4) = -offsetx;
  pad2vol(2, 4) = -offsety;
  pad2vol(3, 4) = -offsetz;
  carry_forms(source, paddedvol, pad2vol);
}

// A highresvol that already has elements keeps its size; an empty one gets 2n + 1 voxels along
// each axis, 9 for 4. The return value is 0 on every normal exit.
template <class T>
int upsample_by_2(volume<T>& highresvol, const volume<T>& lowresvol, bool centred)
{
  std::optional<volume<T>> copy;
  const volume<T>& source = readable_source(lowresvol, highresvol, copy);
  const PaddedReads<T> padded(source);
  if (highresvol.totalElements() == 0)
    highresvol.reinitialize(2 * source.xsize() + 1, 2 * source.ysize() + 1, 2 * source.zsize() + 1);
  highresvol.copyproperties(source);
  const T background = source.backgroundval();
  T* const out = highresvol.nsfbegin();
  // Every element gets the background, but the sampling loop below writes the first frame only, so
  // further frames of a volume sized by the caller end up as background.
  for (int64_t i = 0; i < highresvol.totalElements(); ++i) out[i] = background;
  // Comes after copyproperties so that the halved voxel sizes stand whatever that call brings
  // over.
  highresvol.setdims(0.5f * source.xdim(), 0.5f * source.ydim(), 0.5f * source.zdim());

  const Matrix sub2mat = half_voxel_grid(centred);
  // Output voxels are visited and looked up in the source, hence the inverse: output 7 reads
  // position 3.5 when centred and 0.5 * 7 - 0.25 = 3.25 otherwise.
  const Matrix high2lowresvox = sub2mat.i();
  carry_forms(source, highresvol, high2lowresvox);
  double m[3][4];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = high2lowresvox(i + 1, j + 1);
  T* p = out;
  for (int64_t z = 0; z < highresvol.zsize(); ++z)
    for (int64_t y = 0; y < highresvol.ysize(); ++y)
      for (int64_t x = 0; x < highresvol.xsize(); ++x) {
        // Each position is computed afresh in double and narrowed once, so no error builds up from
        // voxel to voxel.
        float pos[3];
        for (int i = 0; i < 3; ++i)
          pos[i] = static_cast<float>(m[i][0] * x + m[i][1] * y + m[i][2] * z + m[i][3]);
        *p++ = store_sample<T>(source.interpolate(pos[0], pos[1], pos[2]));
      }
  return 0;
}

// Sizes are halved rounding up, 5 to 3 and 4 to 2, so the last voxel of an odd axis still counts.
// Each output voxel weighs the 27 source voxels around twice its coordinates when centred, and
// otherwise averages a 2 x 2 x 2 block starting there.
template <class T>
volume<T> subsample_by_2(const volume<T>& refvol, bool centred)
{
  const PaddedReads<T> padded(refvol);
  volume<T> halfvol((refvol.xsize() + 1) / 2, (refvol.ysize() + 1) / 2, (refvol.zsize() + 1) / 2);
  halfvol.copyproperties(refvol);
  halfvol.setdims(2.0f * refvol.xdim(), 2.0f * refvol.ydim(), 2.0f * refvol.zdim());
  carry_forms(refvol, halfvol, half_voxel_grid(centred));

  if (halfvol.nvoxels() == 0) return halfvol;
  T* out = halfvol.nsfbegin();
  for (int64_t z = 0; z < halfvol.zsize(); ++z)
    for (int64_t y = 0; y < halfvol.ysize(); ++y)
      for (int64_t x = 0; x < halfvol.xsize(); ++x) {
        const int64_t bx = 2 * x, by = 2 * y, bz = 2 * z;
        double total;
        if (centred) {
          // Groups by the number of axes that leave the centre: faces, edges, corners.
          GroupSum<T> groups[4];
          // The group index counts the non-zero offsets, so the four groups receive 1, 6, 12 and 8
          // voxels. At x = 0 the offset -1 reads off the grid, which is why the guard must be
          // alive here.
          for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx)
                groups[std::abs(dx) + std::abs(dy) + std::abs(dz)].add(refvol(bx + dx, by + dy, bz + dz));
          total = 0.125 * groups[0].value() + 0.0625 * groups[1].value() + 0.0312 * groups[2].value() +
                  0.0156 * groups[3].value();
        } else {
          GroupSum<T> sum;
          // A block that fits is fetched in one call. On an axis of 5 voxels, x = 2 gives bx = 4
          // and the block needs voxel 5, so it takes the single reads below, which can
          // extrapolate.
          if (in_neigh_bounds(refvol, bx, by, bz)) {
            T v[8];
            refvol.getneighbours(bx, by, bz, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            for (const T value : v) sum.add(value);
          } else {
            for (int dz = 0; dz <= 1; ++dz)
              for (int dy = 0; dy <= 1; ++dy)
                for (int dx = 0; dx <= 1; ++dx) sum.add(refvol(bx + dx, by + dy, bz + dz));
          }
          total = 0.125 * sum.value();
        }
        *out++ = store_as<T>(total);
      }
  return halfvol;
}

// The checks on scale and voxel sizes are negated comparisons so that a NaN, for which every
// ordering test is false, is refused along with zero. They come before the divisions that give the
// steps.
template <class T>
volume<T> isotropic_resample(const volume<T>& aniso, float scale)
{
  if (scale < 0) {
    std::cerr << "WARNING:: Negative scale in isotropic_resample - using abs value" << std::endl;
    scale = std::fabs(scale);
  }
  // A zero step would ask for endless voxels.
  if (!(scale > 0.0f) || !(aniso.xdim() > 0.0f) || !(aniso.ydim() > 0.0f) || !(aniso.zdim() > 0.0f))
    imthrow("isotropic_resample: the scale and the voxel sizes must be positive", 8);
  const PaddedReads<T> padded(aniso);
  // Steps are in source voxels per output voxel: a scale of 2 over a voxel size of 1 gives 2, and
  // over a voxel size of 4 gives 0.5.
  const float stepx = scale / aniso.xdim();
  const float stepy = scale / aniso.ydim();
  const float stepz = scale / aniso.zdim();
  auto new_size = [](int64_t n, float step) -> int64_t {
    const float s = static_cast<float>(n) / step;
    // The size rounds down but never below one: 9 voxels at step 2 give 4.5, hence 4, and 1 voxel
    // at step 2 gives 0.5, hence 1.
    if (s < 1.0f) return 1;
    // Beyond any allocation: initialize refuses it.
    constexpr float limit = 4611686018427387904.0f;  // 2^62
    // Casting a float outside the range of int64_t is undefined, so huge and infinite values are
    // caught before the cast; the negated test catches NaN too.
    if (!(s < limit)) return static_cast<int64_t>(limit);
    return static_cast<int64_t>(s);
  };
  volume<T> iso(new_size(aniso.xsize(), stepx), new_size(aniso.ysize(), stepy), new_size(aniso.zsize(), stepz));
  T* out = iso.nsfbegin();
  // Positions are running sums, with fy restarting for each slice and fx for each row. Output
  // voxel 0 sits on source voxel 0, which is why iso2aniso below is a pure scaling without a
  // shift.
  float fz = 0.0f;
  for (int64_t z = 0; z < iso.zsize(); ++z, fz += stepz) {
    float fy = 0.0f;
    for (int64_t y = 0; y < iso.ysize(); ++y, fy += stepy) {
      float fx = 0.0f;
      for (int64_t x = 0; x < iso.xsize(); ++x, fx += stepx) *out++ = store_sample<T>(aniso.interpolate(fx, fy, fz));
    }
  }
  iso.copyproperties(aniso);
  iso.setdims(scale, scale, scale);
  Matrix iso2aniso(4, 4);
  iso2aniso = 0.0;
  iso2aniso(1, 1) = stepx;
  iso2aniso(2, 2) = stepy;
  iso2aniso(3, 3) = stepz;
  iso2aniso(4, 4) = 1.0;
  carry_forms(aniso, iso, iso2aniso);
  return iso;
}

// aff leads from vin to vout, and its inverse is used so that each output voxel looks up one
// source position and none is left unfilled. Only vout's first frame is written.
template <class T>
void raw_affine_transform(const volume<T>& vin, volume<T>& vout, const Matrix& aff)
{
  refuse_empty_destination(vout);
  std::optional<volume<T>> copy;
  const volume<T>& source = readable_source(vin, vout, copy);
  const PaddedReads<T> padded(source);

  Matrix iaffbig = aff.i();
  if (source.left_right_order() == 1) iaffbig = source.swapmat(-1, 2, 3) * iaffbig;
  if (vout.left_right_order() == 1) iaffbig = iaffbig * vout.swapmat(-1, 2, 3);
  const Matrix invsampling = source.sampling_mat().i();
  // Read right to left: a vout voxel is scaled, taken back through aff, then turned into a source
  // voxel. The swaps above are multiplied on the side of the volume they belong to, since the
  // order of matrix products matters.
  iaffbig = invsampling * iaffbig * vout.sampling_mat();

  T* const out = vout.nsfbegin();
  for_each_mapped_voxel(vout, affine_rows(iaffbig), [&](int64_t index, float o1, float o2, float o3) {
    out[index] = store_sample<T>(source.interpolate(o1, o2, o3));
  });

  // After this line a non-zero qform code means that both codes are set, so the next line can
  // return. Forms vout already has take precedence over those of the source.
  if (vout.sform_code() == 0 && vout.qform_code() != 0) vout.set_sform(vout.qform_code(), vout.qform_mat());
  if (vout.qform_code() != 0) return;
  if (vout.sform_code() != 0) {
    vout.set_qform(vout.sform_code(), vout.sform_mat());
    return;
  }
  // vout has neither form here. iaffbig ends in source voxels, so a source form on its left
  // positions vout's voxels; the sform is preferred, and both forms of vout receive the same
  // matrix and code.
  if (source.sform_code() != 0) {
    const Matrix form = source.sform_mat() * iaffbig;
    vout.set_sform(source.sform_code(), form);
    vout.set_qform(source.sform_code(), form);
  } else if (source.qform_code() != 0) {
    const Matrix form = source.qform_mat() * iaffbig;
    vout.set_sform(source.qform_code(), form);
    vout.set_qform(source.qform_code(), form);
  }
}

// Writes padval where a voxel maps outside vin's grid and leaves the others as they are. Only
// vin's geometry is used, not its voxels, so vin and vout may share a buffer without a copy.
template <class T>
void affine_transform_mask(const volume<T>& vin, volume<T>& vout, const Matrix& aff, float padding, T padval)
{
  refuse_empty_destination(vout);
  const Matrix invsampling = vin.sampling_mat().i();
  const Matrix invaff = aff.i();
  const Matrix iaffbig = invsampling * invaff * vout.sampling_mat();
  const float lower = -padding;
  // Limits are inclusive and in source voxels: 10 voxels with padding 1 accept -1 to 10, and a
  // negative padding of -1 narrows that to 1 to 8.
  const float upper[3] = {static_cast<float>(vin.xsize() - 1) + padding, static_cast<float>(vin.ysize() - 1) + padding,
                          static_cast<float>(vin.zsize() - 1) + padding};
  T* const out = vout.nsfbegin();
  for_each_mapped_voxel(vout, affine_rows(iaffbig), [&](int64_t index, float o1, float o2, float o3) {
    const bool inside = o1 >= lower && o1 <= upper[0] && o2 >= lower && o2 <= upper[1] && o3 >= lower &&
                        o3 <= upper[2];  // false for a coordinate that is not a number
    if (!inside) out[index] = padval;
  });
}

template <class T>
Matrix VoxelsetVox2VoxelsetVoxMatrix(const Matrix& in2ref, const volume<T>& invol, const volume<T>& refvol)
{
  const Matrix in2mm = invol.left_right_order() == 1 ? invol.swapmat(-1, 2, 3) : invol.sampling_mat();
  const Matrix ref2mm = refvol.left_right_order() == 1 ? refvol.swapmat(-1, 2, 3) : refvol.sampling_mat();
  // ref2mm is inverted because the result runs forward, from invol voxels to refvol voxels,
  // whereas the matrices in the two transforms above run from output to input.
  const Matrix mm2ref = ref2mm.i();
  return mm2ref * in2ref * in2mm;
}

template <class T>
void get_axis_orientations(const volume<T>& inp1, int& icode, int& jcode, int& kcode)
{
  NUMERIKON::get_axis_orientations(inp1.sform_mat(), inp1.sform_code(), inp1.qform_mat(), inp1.qform_code(), icode,
                                   jcode, kcode);
}

// The templates are defined in this source file, so other translation units can link only to the
// instances made here. A new function needs a line in the macro, a new element type another use of
// it below.
#define VOXELSET_RESAMPLING_INSTANCES(T)                                                                    \
  template void pad<T>(const volume<T>&, volume<T>&, int, int, int);                                       \
  template int upsample_by_2<T>(volume<T>&, const volume<T>&, bool);                                       \
  template volume<T> subsample_by_2<T>(const volume<T>&, bool);                                            \
  template volume<T> isotropic_resample<T>(const volume<T>&, float);                                       \
  template void raw_affine_transform<T>(const volume<T>&, volume<T>&, const Matrix&);                      \
  template void affine_transform_mask<T>(const volume<T>&, volume<T>&, const Matrix&, float, T);           \
  template Matrix VoxelsetVox2VoxelsetVoxMatrix<T>(const Matrix&, const volume<T>&, const volume<T>&);     \
  template void get_axis_orientations<T>(const volume<T>&, int&, int&, int&);

VOXELSET_RESAMPLING_INSTANCES(char)
VOXELSET_RESAMPLING_INSTANCES(short)
VOXELSET_RESAMPLING_INSTANCES(int)
VOXELSET_RESAMPLING_INSTANCES(float)
VOXELSET_RESAMPLING_INSTANCES(double)

#undef VOXELSET_RESAMPLING_INSTANCES

}  // namespace VOXELSET
