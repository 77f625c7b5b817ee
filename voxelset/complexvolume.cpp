/*
 * Keeps complex images as two float volumes, real and imaginary, and moves them between memory and
 * NIfTI files. The compound operators do the arithmetic, and the binary ones apply them to a copy.
 * Reading splits the file's voxels into two buffers, hands them to the volumes and then applies
 * voxel sizes and left-right order. Saving turns the voxels back to file order, interleaves the
 * parts, writes them and restores the memory order. The flag RadiologicalFile, set on reading,
 * tells the save whether a flip is due.
 */
#include "voxelset/complexvolume.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "nifti/niftiNarrowing.h"
#include "voxelset/dataconversion.h"
#include "voxelset/generalio.h"
#include "voxelset/imagenames.h"
#include "voxelset/imthrow.h"
#include "voxelset/sizecompare.h"
#include "voxelset/voxelsetfns.h"

namespace VOXELSET {

namespace {

const short kComplexDatatype = 32;
const short kFloatDatatype = 16;

}  // namespace

// ---- complexpoint ----

complexpoint::complexpoint(const complexref& source) : m_real(*source.re_pointer()), m_imag(*source.im_pointer()) {}

float complexpoint::operator=(float val)
{
  m_real = val;
  m_imag = 0.0f;
  return val;
}

complexpoint& complexpoint::operator=(const complexref& source)
{
  m_real = *source.re_pointer();
  m_imag = *source.im_pointer();
  return *this;
}

const complexpoint& complexpoint::operator+=(const complexpoint& val)
{
  m_real += val.m_real;
  m_imag += val.m_imag;
  return *this;
}

const complexpoint& complexpoint::operator-=(const complexpoint& val)
{
  m_real -= val.m_real;
  m_imag -= val.m_imag;
  return *this;
}

const complexpoint& complexpoint::operator*=(const complexpoint& val)
{
  // The parts are copied first because m_real is overwritten before m_imag is computed, and val
  // may be this object. (1 + 2i)(3 + 4i) gives 3 - 8 = -5 and 4 + 6 = 10.
  const float a = m_real, b = m_imag, c = val.m_real, d = val.m_imag;
  m_real = a * c - b * d;
  m_imag = a * d + b * c;
  return *this;
}

const complexpoint& complexpoint::operator/=(const complexpoint& val)
{
  const float a = m_real, b = m_imag, c = val.m_real, d = val.m_imag;
  // Multiplies by the conjugate and divides by the squared magnitude of val: (-5 + 10i) / (3 + 4i)
  // has q = 25 and gives 25 / 25 = 1 and 50 / 25 = 2. A val of 0 makes both parts NaN and raises
  // no exception.
  const float q = c * c + d * d;
  m_real = (a * c + b * d) / q;
  m_imag = (b * c - a * d) / q;
  return *this;
}

complexpoint complexpoint::operator+(const complexpoint& val) const
{
  complexpoint result(*this);
  return result += val;
}

complexpoint complexpoint::operator-(const complexpoint& val) const
{
  complexpoint result(*this);
  return result -= val;
}

complexpoint complexpoint::operator*(const complexpoint& val) const
{
  complexpoint result(*this);
  return result *= val;
}

complexpoint complexpoint::operator/(const complexpoint& val) const
{
  complexpoint result(*this);
  return result /= val;
}

float complexpoint::abs() const { return std::sqrt(m_real * m_real + m_imag * m_imag); }

// In radians from -pi to pi. atan2 looks at both signs, so -1 + 0i gives pi, while 0 + 0i gives 0.
float complexpoint::phase() const { return std::atan2(m_imag, m_real); }

// Writes through the two pointers into the voxels the reference was made from, and returns val
// itself.
const complexpoint& complexref::operator=(const complexpoint& val)
{
  *m_real = val.re();
  *m_imag = val.im();
  return val;
}

// ---- complexvolume ----

complexvolume::complexvolume(int xsize, int ysize, int zsize)
{
  real.reinitialize(xsize, ysize, zsize);
  imag.reinitialize(xsize, ysize, zsize);
  real = 0.0f;
  imag = 0.0f;
}

complexvolume::complexvolume(const complexvolume& source) : real(source.real), imag(source.imag) {}

complexvolume::complexvolume(const volume<float>& r, const volume<float>& i) : real(r), imag(i)
{
  if (!samesize(r, i, 7, false)) imthrow("Attempted to create complex volume with non-matching sizes", 2);
}

complexvolume::complexvolume(const volume<float>& r) : real(r), imag(r, TEMPLATE)
{
  // The zero is assigned whatever the TEMPLATE copy holds, so a real volume becomes complex with
  // imaginary part 0.
  imag = 0.0f;
}

void complexvolume::destroy()
{
  real.destroy();
  imag.destroy();
}

float complexvolume::operator=(float val)
{
  real = val;
  imag = 0.0f;
  return val;
}

complexvolume& complexvolume::operator=(const complexvolume& source)
{
  real = source.real;
  imag = source.imag;
  return *this;
}

int complexvolume::copyproperties(const complexvolume& source)
{
  real.copyproperties(source.real);
  imag.copyproperties(source.real);
  return 0;
}

int complexvolume::copydata(const complexvolume& source)
{
  // The element counts are compared, not the shapes: 2x3x4 and 4x3x2 both have 24 and would pass.
  if (real.totalElements() != source.real.totalElements() || imag.totalElements() != source.imag.totalElements())
    imthrow("Attempted to copydata with non-matching sizes", 2);
  real.copydata(source.real, true);
  imag.copydata(source.imag, true);
  return 0;
}

// The result holds the addresses of the two voxels, so assigning to it changes both volumes, and
// it must not outlive their storage.
complexref complexvolume::operator()(int x, int y, int z) { return complexref(&real(x, y, z), &imag(x, y, z)); }

void complexvolume::setxdim(float x)
{
  real.setxdim(x);
  imag.setxdim(x);
}

void complexvolume::setydim(float y)
{
  real.setydim(y);
  imag.setydim(y);
}

void complexvolume::setzdim(float z)
{
  real.setzdim(z);
  imag.setzdim(z);
}

void complexvolume::setdims(float x, float y, float z)
{
  real.setdims(x, y, z);
  imag.setdims(x, y, z);
}

const complexvolume& complexvolume::operator+=(const complexpoint& val)
{
  real += val.re();
  imag += val.im();
  return *this;
}

const complexvolume& complexvolume::operator-=(const complexpoint& val)
{
  real -= val.re();
  imag -= val.im();
  return *this;
}

const complexvolume& complexvolume::operator*=(const complexpoint& val)
{
  const float c = val.re(), d = val.im();
  // Both results are computed from the old parts before either is replaced; assigning real at once
  // would spoil the imaginary sum.
  volume<float> newReal = real * c - imag * d;
  volume<float> newImag = real * d + imag * c;
  real = newReal;
  imag = newImag;
  return *this;
}

const complexvolume& complexvolume::operator/=(const complexpoint& val)
{
  const float c = val.re(), d = val.im();
  const float q = d * d + c * c;
  volume<float> newReal = (real * c + imag * d) / q;
  volume<float> newImag = (imag * c - real * d) / q;
  real = newReal;
  imag = newImag;
  return *this;
}

const complexvolume& complexvolume::operator+=(const complexvolume& val)
{
  real += val.real;
  imag += val.imag;
  return *this;
}

const complexvolume& complexvolume::operator-=(const complexvolume& val)
{
  real -= val.real;
  imag -= val.imag;
  return *this;
}

const complexvolume& complexvolume::operator*=(const complexvolume& val)
{
  // Assigning late also allows val to be this same object, whose old parts are needed for both
  // lines.
  volume<float> newReal = real * val.real - imag * val.imag;
  volume<float> newImag = real * val.imag + imag * val.real;
  real = newReal;
  imag = newImag;
  return *this;
}

const complexvolume& complexvolume::operator/=(const complexvolume& val)
{
  const volume<float> q = val.real * val.real + val.imag * val.imag;
  volume<float> newReal = (real * val.real + imag * val.imag) / q;
  volume<float> newImag = (imag * val.real - real * val.imag) / q;
  real = newReal;
  imag = newImag;
  return *this;
}

complexvolume complexvolume::operator+(const complexpoint& val) const
{
  complexvolume result(*this);
  result += val;
  return result;
}

complexvolume complexvolume::operator-(const complexpoint& val) const
{
  complexvolume result(*this);
  result -= val;
  return result;
}

complexvolume complexvolume::operator*(const complexpoint& val) const
{
  complexvolume result(*this);
  result *= val;
  return result;
}

complexvolume complexvolume::operator/(const complexpoint& val) const
{
  complexvolume result(*this);
  result /= val;
  return result;
}

complexvolume complexvolume::operator+(const complexvolume& val) const
{
  complexvolume result(*this);
  result += val;
  return result;
}

complexvolume complexvolume::operator-(const complexvolume& val) const
{
  complexvolume result(*this);
  result -= val;
  return result;
}

complexvolume complexvolume::operator*(const complexvolume& val) const
{
  complexvolume result(*this);
  result *= val;
  return result;
}

complexvolume complexvolume::operator/(const complexvolume& val) const
{
  complexvolume result(*this);
  result /= val;
  return result;
}

// The qualifier is needed: inside the class the member abs hides the free function of that name.
volume<float> complexvolume::abs() const { return VOXELSET::abs(real, imag); }

volume<float> complexvolume::phase() const { return VOXELSET::phase(real, imag); }

complexvolume complexvolume::extract_slice(int slice) const
{
  const int64_t X = real.xsize(), Y = real.ysize();
  volume<float> first(X, Y, 1), second(X, Y, 1);
  for (int64_t y = 0; y < Y; ++y)
    for (int64_t x = 0; x < X; ++x) {
      first(x, y, 0) = real(x, y, slice);
      second(x, y, 0) = imag(x, y, slice);
    }
  return complexvolume(first, second);
}

// The loop bounds are this volume's x and y sizes, so data must be at least that large. Its slice
// 0 is the source, which fits what extract_slice returns.
void complexvolume::overwrite_slice(const complexvolume& data, int slice)
{
  const volume<float>& dataReal = data.real;
  const volume<float>& dataImag = data.imag;
  for (int64_t y = 0; y < real.ysize(); ++y)
    for (int64_t x = 0; x < real.xsize(); ++x) {
      real(x, y, slice) = dataReal(x, y, 0);
      imag(x, y, slice) = dataImag(x, y, 0);
    }
}

// ---- reading and saving ----

namespace {

// Gives read failures one message form and code. [[noreturn]] requires that imthrow does not
// return.
[[noreturn]] void refuseRead(const std::string& filename, const std::string& cause)
{
  imthrow("Failed to read volume " + filename + "\nError : " + cause, 22);
}

// Product of sizes that are all at least 0, or -1 when it does not fit in 63 bits.
int64_t checkedProduct(std::initializer_list<int64_t> sizes)
{
  int64_t product = 1;
  for (int64_t s : sizes) {
    // A negative size also gives -1. The builtin reports an overflow that a plain product would
    // not, and the sign is tested first, so a negative size is not multiplied.
    if (s < 0 || __builtin_mul_overflow(product, s, &product)) return -1;
  }
  return product;
}

// Voxel sizes and left-right order of the file. Freshly read voxels also take the file's
// sform and qform, so the flip to radiological order below is the one a save undoes.
void applyFileGeometry(const NiftiIO::NiftiHeader& niihdr, volume<float>& realvols, volume<float>& imagvols,
                       bool withForms)
{
  for (volume<float>* v : {&realvols, &imagvols}) {
    v->Xdim = std::fabs(NiftiIO::toFloat(niihdr.pixdim[1]));
    v->Ydim = std::fabs(NiftiIO::toFloat(niihdr.pixdim[2]));
    v->Zdim = std::fabs(NiftiIO::toFloat(niihdr.pixdim[3]));
    v->p_TR = std::fabs(NiftiIO::toFloat(niihdr.pixdim[4]));
    if (withForms) {
      v->set_sform(niihdr.sformCode, mat442newmat(niihdr.getSForm()));
      v->set_qform(niihdr.qformCode, mat442newmat(niihdr.getQForm()));
    }
  }
  // -1 stands for radiological order, which is the order kept in memory. Otherwise the flag
  // records that the file differs, and both parts are flipped together so that their voxels still
  // match; the save reads this flag.
  if (NiftiGetLeftRightOrder(niihdr) == -1) {
    realvols.RadiologicalFile = true;
    imagvols.RadiologicalFile = true;
  } else {
    realvols.RadiologicalFile = false;
    imagvols.RadiologicalFile = false;
    realvols.makeradiological(false);
    imagvols.makeradiological(false);
  }
}

}  // namespace

// Returns -1 for an empty name and 0 on success; a file that cannot be used leads to an exception.
// With read_img_data false no voxels are loaded, and just the voxel sizes and left-right order are
// applied.
int read_complexvolume(volume<float>& realvols, volume<float>& imagvols, const std::string& filename,
                       bool read_img_data)
{
  if (filename.empty()) return -1;
  NiftiIO::NiftiHeader niihdr;
  try {
    const std::string name = return_validimagefilename(filename, false, false);
    niihdr = NiftiIO::loadHeader(name);
  } catch (const std::exception& e) {
    refuseRead(filename, e.what());
  }

  if (read_img_data) {
    const std::string name = return_validimagefilename(filename, false, false);
    char* raw = nullptr;
    std::vector<NiftiIO::NiftiExtension> extensions;
    niihdr = NiftiIO::loadImageROI(name, raw, extensions, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // Takes ownership at once so that the buffer is freed if a check below throws.
    std::unique_ptr<char[]> loaded(raw);

    // The sizes of the loaded image (dimensions beyond its count are 1); 5th to 7th ignored.
    const int64_t sx = niihdr.dim[1], sy = niihdr.dim[2], sz = niihdr.dim[3];
    const int64_t st = niihdr.dim[4] < 1 ? 1 : niihdr.dim[4];
    const bool isComplex = niihdr.datatype == kComplexDatatype;
    const int64_t volsize = checkedProduct({sx, sy, sz, st});
    const int64_t delivered = checkedProduct({niihdr.dim[1], niihdr.dim[2], niihdr.dim[3], niihdr.dim[4],
                                              niihdr.dim[5], niihdr.dim[6], niihdr.dim[7]});
    // A product of -1 means a negative or overflowing size. The comparison keeps the copies below
    // inside the buffer: 2x2x2 with dim[4] = 0 has volsize 8 but delivered 0 and is refused.
    if (volsize < 0 || delivered < 0 || volsize > delivered)
      refuseRead(filename, "image holds fewer voxels than its sizes");
    const int expectedBits = isComplex ? 64 : 32;
    if ((isComplex || niihdr.datatype == kFloatDatatype) && niihdr.bitsPerVoxel != expectedBits)
      refuseRead(filename, "bits per voxel do not match the datatype");

    std::unique_ptr<float[]> rbuffer(new float[static_cast<size_t>(volsize)]);
    std::unique_ptr<float[]> ibuffer(new float[static_cast<size_t>(volsize)]);
    if (isComplex) {
      const float* pairs = reinterpret_cast<const float*>(loaded.get());
      // Voxel v takes floats 2v and 2v + 1: voxel 3 reads positions 6 and 7.
      for (int64_t v = 0; v < volsize; ++v) {
        rbuffer[v] = pairs[2 * v];
        ibuffer[v] = pairs[2 * v + 1];
      }
    } else {
      if (niihdr.datatype == kFloatDatatype) {
        std::memcpy(rbuffer.get(), loaded.get(), static_cast<size_t>(volsize) * sizeof(float));
      } else {
        // Another real datatype: converted and scaled into floats.
        float* converted = nullptr;
        // release hands the raw buffer over, so loaded no longer deletes it. The delivered voxels
        // are all converted, while the copy below takes the first volsize, which is fewer when the
        // 5th to 7th sizes exceed 1.
        ConvertAndScaleNiftiZenBuffer<float>(loaded.release(), converted, niihdr, static_cast<size_t>(delivered));
        std::unique_ptr<float[]> owned(converted);
        std::memcpy(rbuffer.get(), owned.get(), static_cast<size_t>(volsize) * sizeof(float));
      }
      for (int64_t v = 0; v < volsize; ++v) ibuffer[v] = 0.0f;
    }

    realvols.initialize(sx, sy, sz, st, rbuffer.get(), true);
    // If the volume now uses this very buffer, it owns it and the pointer must let go, or the
    // memory would be freed twice. Otherwise the buffer is freed when the block ends.
    if (realvols.fbegin() == rbuffer.get()) rbuffer.release();
    imagvols.initialize(sx, sy, sz, st, ibuffer.get(), true);
    if (imagvols.fbegin() == ibuffer.get()) ibuffer.release();
  }

  // Comes after the voxels are in place, since the flip works on them.
  applyFileGeometry(niihdr, realvols, imagvols, read_img_data);
  return 0;
}

int read_complexvolume(complexvolume& vol, const std::string& filename)
{
  return read_complexvolume(vol.re(), vol.im(), filename, true);
}

// Returns -1 when there are no volumes and 0 after writing. Despite the const references the
// voxels may be flipped while the call runs, so the volumes must not be used elsewhere meanwhile.
int save_complexvolume(const volume<float>& realvols, const volume<float>& imagvols, const std::string& filename)
{
  if (realvols.tsize() < 1) return -1;
  if (imagvols.totalElements() != realvols.totalElements())
    imthrow("Attempted to save complex volume with non-matching sizes", 2);
  const int filetype = VyrGetEnvOutputType();

  // Written in the order of the parts' files; each flip made for the write is undone
  // afterwards, also when the write fails.
  volume<float>& realStored = const_cast<volume<float>&>(realvols);
  volume<float>& imagStored = const_cast<volume<float>&>(imagvols);
  // When one volume serves as both parts, the flip made for the real part already does the work.
  const bool sameVolume = &realStored == &imagStored;
  bool realFlipped = false, imagFlipped = false;
  auto toFileOrder = [&]() {
    if (!realStored.RadiologicalFile && realStored.left_right_order() == -1) {
      realStored.makeneurological();
      realFlipped = true;
    }
    if (!sameVolume && !imagStored.RadiologicalFile && imagStored.left_right_order() == -1) {
      imagStored.makeneurological();
      imagFlipped = true;
    }
  };
  auto toMemoryOrder = [&]() {
    if (realFlipped) realStored.swapLRorder(false);
    if (imagFlipped) imagStored.swapLRorder(false);
  };

  toFileOrder();
  try {
    NiftiIO::NiftiHeader niihdr;
    // The header is filled from the real part first; datatype, version and bits are set after it
    // so that they hold whatever this call writes.
    set_vyr_hdr(realvols, niihdr);
    niihdr.datatype = kComplexDatatype;
    // filetype is taken apart by its digits: 101 gives version 101 % 100 % 10 % 3 = 1, true for
    // the second argument since 1 < 10, and true for the last argument of saveImage since 101 >
    // 99.
    niihdr.setNiftiVersion(static_cast<char>(((filetype % 100) % 10) % 3), (filetype % 100) < 10);
    niihdr.bitsPerVoxel = 64;

    const int64_t n = realvols.totalElements();
    std::vector<float> buffer(static_cast<size_t>(2 * n));
    // The pointers are taken after the flips, so the buffer gets the voxels in file order.
    const float* re = realvols.fbegin();
    const float* im = imagvols.fbegin();
    for (int64_t v = 0; v < n; ++v) {
      buffer[2 * v] = re[v];
      buffer[2 * v + 1] = im[v];
    }
    niihdr.description = kBuildIdentifier;
    const std::string name = make_basename(filename) + outputExtension(filetype);
    NiftiIO::saveImage(name, reinterpret_cast<const char*>(buffer.data()), realvols.extensions, niihdr,
                       filetype > 99);
  } catch (...) {
    toMemoryOrder();
    throw;
  }
  toMemoryOrder();
  return 0;
}

int save_complexvolume(const complexvolume& vol, const std::string& filename)
{
  return save_complexvolume(vol.re(), vol.im(), filename);
}

}  // namespace VOXELSET
