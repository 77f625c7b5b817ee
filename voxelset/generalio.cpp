/*
 * Reads NIfTI and ANALYZE images into volumes and writes volumes back. A read loads the header and
 * raw voxels, normalises the geometry, converts the voxels, hands the array to the volume, sets
 * its properties and finally flips it to radiological order if the file was stored otherwise.
 * FrameReader takes the same steps for a few frames at a time from an open stream. A save builds a
 * header from the volume and, where the file had the other order, flips the voxels for the
 * duration of the write. RadiologicalFile, set on reading, links the two directions.
 */
#include "voxelset/generalio.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>

#include "nifti/niftiNarrowing.h"
#include "voxelset/impl/matrixops.h"
#include "voxelset/imthrow.h"

namespace VOXELSET {

// Written as the description of saved headers.
const char* const kBuildIdentifier = "orvanta toolbox";

// Matrix counts from 1 and mat44 from 0, so the x translation m[0][3] lands in (1, 4).
Matrix mat442newmat(const NiftiIO::mat44& m) {
  Matrix result(4, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) result(i + 1, j + 1) = m.m[i][j];
  return result;
}

namespace {

// Translation column of the inverse of an affine (rows 1-3 used), in double precision.
void inverseTranslation(const Matrix& A, double t[3]) {
  double r[3][3], v[3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = A(i + 1, j + 1);
    v[i] = A(i + 1, 4);
  }
  // The adjugate of the 3 by 3 part; divided by the determinant it is the inverse. The result is
  // -inverse(R) * v, the voxel coordinate of the world origin: 2 mm voxels with translation -90 on
  // each axis give 4 * 90 / 8 = 45.
  const double c[3][3] = {{r[1][1] * r[2][2] - r[1][2] * r[2][1], r[0][2] * r[2][1] - r[0][1] * r[2][2],
                           r[0][1] * r[1][2] - r[0][2] * r[1][1]},
                          {r[1][2] * r[2][0] - r[1][0] * r[2][2], r[0][0] * r[2][2] - r[0][2] * r[2][0],
                           r[0][2] * r[1][0] - r[0][0] * r[1][2]},
                          {r[1][0] * r[2][1] - r[1][1] * r[2][0], r[0][1] * r[2][0] - r[0][0] * r[2][1],
                           r[0][0] * r[1][1] - r[0][1] * r[1][0]}};
  const double det = r[0][0] * c[0][0] + r[0][1] * c[1][0] + r[0][2] * c[2][0];
  // A singular matrix uses the factor 1, which avoids a division by zero.
  const double deti = det != 0.0 ? 1.0 / det : 1.0;
  for (int i = 0; i < 3; ++i) t[i] = -deti * (c[i][0] * v[0] + c[i][1] * v[1] + c[i][2] * v[2]);
}

// Moves the origin of both voxel-to-world matrices to voxel (x0, y0, z0) of the stored image,
// so that a region keeps the world positions its voxels had in the whole image.
template <class T>
void shiftOriginToRegion(volume<T>& vol, int64_t x0, int64_t y0, int64_t z0) {
  // Multiplying on the right adds the offset in voxel units before the affine applies. With 2 mm
  // voxels, x translation -90 and x0 = 10, the new translation is -70, where voxel 10 of the whole
  // image lay. A matrix whose code is 0 is left alone.
  if (x0 == 0 && y0 == 0 && z0 == 0) return;
  Matrix regionToImage = IdentityMatrix(4);
  regionToImage(1, 4) = static_cast<double>(x0);
  regionToImage(2, 4) = static_cast<double>(y0);
  regionToImage(3, 4) = static_cast<double>(z0);
  if (vol.sform_code() != 0) vol.set_sform(vol.sform_code(), detail::product(vol.sform_mat(), regionToImage));
  if (vol.qform_code() != 0) vol.set_qform(vol.qform_code(), detail::product(vol.qform_mat(), regionToImage));
}

// The geometry of a loaded header as a volume takes it: ANALYZE forms from the voxel sizes and the
// originator, and voxel sizes of 0 read as 1.
void prepareVolumeHeader(NiftiIO::NiftiHeader& header) {
  if (header.isAnalyze()) {
    const std::vector<short> origin = header.legacyFields.origin();
    header.sX[0] = header.pixdim[1];
    // The originator counts voxels from 1: origin 46 with 2 mm voxels gives -90, so that voxel 45,
    // counted from 0, lies at world 0.
    header.sX[3] = static_cast<double>(1 - origin[0]) * header.pixdim[1];
    header.sY[1] = header.pixdim[2];
    header.sY[3] = static_cast<double>(1 - origin[1]) * header.pixdim[2];
    header.sZ[2] = header.pixdim[3];
    header.sZ[3] = static_cast<double>(1 - origin[2]) * header.pixdim[3];
    header.setQForm(header.getSForm());
    header.qformCode = 2;
    header.sformCode = 2;
  }
  // Must follow the ANALYZE step, which needs the sign of pixdim[1] for the x direction; after
  // this loop the sign survives only in the matrices.
  for (int64_t i = 1; i <= header.dim[0]; ++i)
    header.pixdim[i] = header.pixdim[i] == 0.0 ? 1.0 : std::fabs(header.pixdim[i]);
}

// Drops the fraction, then saturates: -2.9 gives -2, 40000.7 gives 32767 and NaN gives 0.
short toShort(double v) {
  v = std::trunc(v);
  if (!(v == v)) return 0;
  if (v < std::numeric_limits<short>::min()) return std::numeric_limits<short>::min();
  if (v > std::numeric_limits<short>::max()) return std::numeric_limits<short>::max();
  return static_cast<short>(v);
}

}  // namespace

// Returns -1 for radiological storage (negative determinant), 1 for neurological, 0 when qform and
// sform disagree, and -101 when a determinant in use is close to 0. The sform decides when it is
// set. With neither form set the initial detq of -1 makes the answer -1.
int NiftiGetLeftRightOrder(const NiftiIO::NiftiHeader& niihdr) {
  const int qform_code = niihdr.qformCode, sform_code = niihdr.sformCode;
  const NiftiIO::mat44 qform44 = niihdr.getQForm(), sform44 = niihdr.getSForm();
  float detq = -1.0f, dets = 0.0f;
  if (qform_code != 0) detq = NiftiIO::legacy::nifti_mat33_determ(NiftiIO::legacy::mat44_to_mat33(qform44));
  if (sform_code != 0) dets = NiftiIO::legacy::nifti_mat33_determ(NiftiIO::legacy::mat44_to_mat33(sform44));
  const float det = sform_code != 0 ? dets : detq;
  int order = det < 0.0f ? -1 : 1;
  if (qform_code != 0 && sform_code != 0) {
    const float p = detq * dets;
    if (p < 0.0f) order = 0;
    // Comes after the sign test so that a degenerate matrix reports -101 even when the signs
    // differ.
    if (std::fabs(p) < 1e-12) order = -101;
  }
  if (std::fabs(det) < 1e-12) order = -101;
  return order;
}

// Expects voxels still in the order of the file, because the matrices are taken from the header
// unchanged; any flip has to come afterwards.
template <class T>
void set_volume_properties(const NiftiIO::NiftiHeader& niihdr, volume<T>& target) {
  target.Xdim = std::fabs(NiftiIO::toFloat(niihdr.pixdim[1]));
  target.Ydim = std::fabs(NiftiIO::toFloat(niihdr.pixdim[2]));
  target.Zdim = std::fabs(NiftiIO::toFloat(niihdr.pixdim[3]));
  target.p_TR = std::fabs(NiftiIO::toFloat(niihdr.pixdim[4]));
  target.pxdim5 = NiftiIO::toFloat(niihdr.pixdim[5]);
  target.pxdim6 = NiftiIO::toFloat(niihdr.pixdim[6]);
  target.pxdim7 = NiftiIO::toFloat(niihdr.pixdim[7]);
  target.set_sform(niihdr.sformCode, mat442newmat(niihdr.getSForm()));
  target.set_qform(niihdr.qformCode, mat442newmat(niihdr.getQForm()));
  // The orders 1, 0 and -101 all count as not radiological, so the readers flip such images when
  // asked to swap.
  target.RadiologicalFile = NiftiGetLeftRightOrder(niihdr) == -1;
  target.set_intent(niihdr.intentCode, NiftiIO::toFloat(niihdr.intent_p1), NiftiIO::toFloat(niihdr.intent_p2),
                    NiftiIO::toFloat(niihdr.intent_p3));
  target.displayMaximum = NiftiIO::toFloat(niihdr.cal_max);
  target.displayMinimum = NiftiIO::toFloat(niihdr.cal_min);
  // Cleared first, so that a shorter name leaves no tail of an earlier one in a volume that is
  // filled again.
  std::memset(target.auxFile, 0, sizeof(target.auxFile));
  std::memcpy(target.auxFile, niihdr.auxillaryFile.data(),
              std::min(niihdr.auxillaryFile.size(), sizeof(target.auxFile)));
}

template <class T>
int readGeneralVolume(volume<T>& target, const std::string& filename, short& dtype, bool swap2radiological,
                      int64_t x0, int64_t y0, int64_t z0, int64_t t0, int64_t d50, int64_t d60, int64_t d70,
                      int64_t x1, int64_t y1, int64_t z1, int64_t t1, int64_t d51, int64_t d61, int64_t d71,
                      bool /*readAs4D*/) {
  // The former image is given up before the file is opened, so a failed read cannot fall back on
  // it.
  target.destroy();
  NiftiIO::NiftiHeader header;
  char* buffer = nullptr;
  std::vector<NiftiIO::NiftiExtension> fileExtensions;
  // Name lookup and loading share one handler, so a missing file and a bad region both surface as
  // image error 22 with the cause appended.
  try {
    const std::string name = return_validimagefilename(filename, false, false);
    header = NiftiIO::loadImageROI(name, buffer, fileExtensions, x0, x1, y0, y1, z0, z1, t0, t1, d50, d51, d60,
                                   d61, d70, d71);
  } catch (const std::exception& e) {
    imthrow("Failed to read volume " + filename + "\nError : " + e.what(), 22);
  }

  prepareVolumeHeader(header);

  const size_t n = header.nElements();
  T* tbuffer = nullptr;
  // From here buffer must not be used: it has either become tbuffer or been released. The volume
  // then takes over tbuffer.
  ConvertAndScaleNiftiZenBuffer<T>(buffer, tbuffer, header, n);
  target.initialize(header.dim[1], header.dim[2], header.dim[3], header.dim[4], header.dim[5], header.dim[6],
                    header.dim[7], tbuffer, true);
  target.extensions = std::move(fileExtensions);
  set_volume_properties(header, target);
  // the loader has refused minima below -1; -1 stands for the first voxel
  shiftOriginToRegion(target, std::max<int64_t>(x0, 0), std::max<int64_t>(y0, 0), std::max<int64_t>(z0, 0));
  // Reports the datatype of the file, not of T: an int16 image read into a float volume gives 4.
  dtype = header.datatype;
  // The flip comes last because the region shift above counts voxels in stored order.
  if (swap2radiological && !target.RadiologicalFile) target.makeradiological(false);
  return 0;
}

// Limits only the first four dimensions; the upper three get -1 for both bounds.
template <class T>
int read_volumeROI(volume<T>& target, const std::string& filename, short& dtype, int64_t x0, int64_t y0, int64_t z0,
                   int64_t t0, int64_t x1, int64_t y1, int64_t z1, int64_t t1, bool swap2radiological,
                   bool readAs4D) {
  return readGeneralVolume(target, filename, dtype, swap2radiological, x0, y0, z0, t0, -1, -1, -1, x1, y1, z1, t1,
                           -1, -1, -1, readAs4D);
}

// Reads the whole image in radiological order. With legacyRead only the first frame is kept, yet
// all frames are loaded first and need the memory.
template <class T>
int read_volume(volume<T>& target, const std::string& filename, const bool& legacyRead) {
  short dt;
  read_volumeROI(target, filename, dt, 0, 0, 0, 0, -1, -1, -1, -1, true, false);
  if (legacyRead && target.tsize() > 1) {
    std::cerr << "Warning: An input intended to be a single 3D volume has "
              << "multiple timepoints. Input will be truncated to first volume, but "
              << "this functionality is deprecated and will be removed in a future release." << std::endl;
    // The frame gets a volume of its own before the assignment, since target is both source and
    // destination.
    volume<T> firstFrame(target[0], CLONE);
    target = firstFrame;
  }
  return 0;
}

template <class T>
FrameReader<T>::FrameReader(const std::string& filename) : filename_(filename) {
  // Opens the stream and reads the header; voxels are read only by next.
  try {
    stream_.reset(new NiftiIO::ImageStream(return_validimagefilename(filename, false, false)));
  } catch (const std::exception& e) {
    imthrow("Failed to read volume " + filename + "\nError : " + e.what(), 22);
  }
  header_ = stream_->header();
  prepareVolumeHeader(header_);
  frameVoxels_ = header_.dim[1] * header_.dim[2] * header_.dim[3];
  // Counts frames over all dimensions above the third: 500 voxels per frame with 6000 left make 12
  // frames. An empty grid gives 0 instead of dividing by zero.
  framesLeft_ = frameVoxels_ > 0 ? static_cast<int64_t>(stream_->voxelsLeft()) / frameVoxels_ : 0;
}

template <class T>
FrameReader<T>::~FrameReader() = default;

// Returns the number of frames delivered, and 0, with slab untouched, at the end or for a
// maxFrames below 1. Twelve frames asked for five at a time come as 5, 5 and 2, and the shorter
// last slab gets a new array.
template <class T>
int64_t FrameReader<T>::next(volume<T>& slab, int64_t maxFrames, bool swap2radiological) {
  const int64_t n = std::min(maxFrames, framesLeft_);
  if (n <= 0) return 0;
  const size_t count = static_cast<size_t>(n * frameVoxels_);
  // a slab of this reader's with room for as many frames is filled again
  const bool reuse = slab.xsize() == header_.dim[1] && slab.ysize() == header_.dim[2] &&
                     slab.zsize() == header_.dim[3] && slab.tsize() == n && slab.totalElements() == n * frameVoxels_;
  // A new array stays with this pointer until the read has succeeded, so an error frees it and
  // leaves slab as it was. A reused slab is overwritten directly and may be partly filled after an
  // error.
  std::unique_ptr<T[]> fresh;
  if (!reuse) fresh.reset(new T[count]);
  T* voxels = reuse ? slab.nsfbegin() : fresh.get();
  try {
    // In T's own datatype the stream fills the destination itself, and the conversion, given the
    // same address twice, only rescales.
    if (header_.datatype == dtype(static_cast<const T*>(nullptr))) {
      stream_->read(voxels, count);
      convertAndScaleInto(reinterpret_cast<const char*>(voxels), voxels, header_, count);
    } else {
      // raw_ is a member so that later slabs reuse its memory.
      raw_.resize(count * NiftiIO::bytesPerVoxel(header_));
      stream_->read(raw_.data(), count);
      convertAndScaleInto(raw_.data(), voxels, header_, count);
    }
    framesLeft_ -= n;
    if (framesLeft_ == 0) {
      stream_->finish();
      // Swapping with an empty vector gives the memory back, which clear would not do.
      std::vector<char>().swap(raw_);
    }
  } catch (const NiftiIO::NiftiException& e) {
    imthrow("Failed to read volume " + filename_ + "\nError : " + e.what(), 22);
  }
  if (fresh) slab.initialize(header_.dim[1], header_.dim[2], header_.dim[3], n, 1, 1, 1, fresh.release(), true);
  slab.extensions = stream_->extensions();
  // Needed for a reused slab too: its new voxels are in file order again, so the flag and matrices
  // must return to those of the file before the flip below.
  set_volume_properties(header_, slab);
  if (swap2radiological && !slab.RadiologicalFile) slab.makeradiological(false);
  return n;
}

// The reverse of mat442newmat, narrowing each entry to float.
NiftiIO::mat44 newmat2mat44(const Matrix& m) {
  NiftiIO::mat44 result;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) result.m[i][j] = NiftiIO::toFloat(m(i + 1, j + 1));
  return result;
}

// Fills the header from the volume as it is in memory, so any flip must be done before this is
// called.
template <class T>
int set_vyr_hdr(const volume<T>& vol, NiftiIO::NiftiHeader& hdr) {
  hdr.dim[0] = vol.dimensionality();
  hdr.dim[1] = vol.size1();
  hdr.dim[2] = vol.size2();
  hdr.dim[3] = vol.size3();
  hdr.dim[4] = vol.size4();
  hdr.dim[5] = vol.size5();
  hdr.dim[6] = vol.size6();
  hdr.dim[7] = vol.size7();
  hdr.pixdim[1] = vol.xdim();
  hdr.pixdim[2] = vol.ydim();
  hdr.pixdim[3] = vol.zdim();
  hdr.pixdim[4] = vol.tdim();
  hdr.pixdim[5] = vol.pixdim5();
  hdr.pixdim[6] = vol.pixdim6();
  hdr.pixdim[7] = vol.pixdim7();
  hdr.datatype = dtype(vol);
  hdr.sformCode = vol.sform_code();
  hdr.qformCode = vol.qform_code();
  hdr.setSForm(newmat2mat44(vol.sform_mat()));
  hdr.setQForm(newmat2mat44(vol.qform_mat()));
  hdr.intentCode = vol.intent_code();
  hdr.intent_p1 = vol.intent_param(1);
  hdr.intent_p2 = vol.intent_param(2);
  hdr.intent_p3 = vol.intent_param(3);
  // Voxels in memory are already scaled, so the file gets the identity scaling; writing the old
  // slope would apply it twice on the next read.
  hdr.sclSlope = 1.0;
  hdr.sclInter = 0.0;
  hdr.cal_max = vol.getDisplayMaximum();
  hdr.cal_min = vol.getDisplayMinimum();
  hdr.auxillaryFile = vol.getAuxFile();
  hdr.units = 10;
  hdr.sliceOrdering = 0;
  return 0;
}

// Writes the voxels in memory order, with no flip. A negative filetype is replaced by the
// configured output type, and a write failure becomes image error 23.
template <class V>
int save_unswapped_vol(const V& vol, const std::string& name, int filetype, int bitsPerVoxel) {
  NiftiIO::NiftiHeader hdr;
  set_vyr_hdr(vol, hdr);
  if (filetype < 0) filetype = VyrGetEnvOutputType();
  hdr.description = kBuildIdentifier;
  hdr.setNiftiVersion(static_cast<char>(VyrNiftiVersionFileType(filetype)), filetype % 100 <= 9);
  hdr.bitsPerVoxel = bitsPerVoxel;
  if (hdr.isAnalyze()) {
    // ANALYZE keeps only an origin, taken from the sform if set, else from the qform; with
    // neither, the originator stays as it is.
    const Matrix* form = vol.sform_code() != 0 ? &vol.StandardSpaceCoordMat
                         : vol.qform_code() != 0 ? &vol.RigidBodyCoordMat
                                                 : nullptr;
    if (form != nullptr) {
      double t[3];
      inverseTranslation(*form, t);
      short origin[5];
      // Copied out and back as five shorts, so that the last two keep their values while three are
      // replaced.
      std::memcpy(origin, hdr.legacyFields.originator, sizeof(origin));
      // Adds 1 because the originator counts from 1: voxel coordinate 45 is stored as 46, which
      // the reader turns back into a translation of -90 for 2 mm voxels.
      for (int i = 0; i < 3; ++i) origin[i] = toShort(1.0 + t[i]);
      std::memcpy(hdr.legacyFields.originator, origin, sizeof(origin));
    }
    // The reader takes the sign of pixdim[1] as the x direction: negative for voxels stored
    // radiologically (the usual ANALYZE order), positive for voxels stored neurologically.
    if (vol.left_right_order() != 1) hdr.pixdim[1] = -hdr.pixdim[1];
  }
  const std::string fileName = make_basename(name) + outputExtension(filetype);
  try {
    NiftiIO::saveImage(fileName, reinterpret_cast<const char*>(vol.fbegin()), vol.extensions, hdr, filetype > 99);
  } catch (const NiftiIO::NiftiException& e) {
    imthrow("Failed to save volume " + fileName + "\nError : " + e.what(), 23);
  }
  return 0;
}

template <class T>
bool savesInOtherOrder(const volume<T>& vol, int filetype, bool noSwapping) {
  // ANALYZE files are written in the memory order (radiological for any volume read from a file).
  const bool analyze = filetype >= 0 && VyrNiftiVersionFileType(filetype) == 0;
  // True only for a volume held radiologically whose file was not, with swapping allowed and no
  // ANALYZE type requested.
  return !(noSwapping || analyze || vol.RadiologicalFile || vol.left_right_order() != -1);
}

// Returns -1, with nothing written, for a volume without frames.
template <class T>
int save_basic_volume(const volume<T>& vol, const std::string& name, int filetype, bool noSwapping) {
  if (vol.tsize() < 1) return -1;
  const int bits = static_cast<int>(sizeof(T) * 8);
  if (!savesInOtherOrder(vol, filetype, noSwapping)) return save_unswapped_vol(vol, name, filetype, bits);
  // The file was neurological: write it so, then return the memory copy to radiological order.
  volume<T>& stored = const_cast<volume<T>&>(vol);
  // Flips the caller's own voxels instead of copying the image, so no other thread may use the
  // volume during the save, and an object defined const must not reach this point.
  stored.makeneurological();
  try {
    save_unswapped_vol(stored, name, filetype, bits);
  } catch (...) {
    // The volume has to be flipped back before the error travels on, or the caller would keep an
    // image in the wrong order.
    stored.makeradiological(false);
    throw;
  }
  stored.makeradiological(false);
  return 0;
}

// Emits the templates of this source file for one element type; a type missing from the list below
// fails to link.
#define VOXELSET_GENERALIO_INSTANCES(T)                                                                            \
  template void set_volume_properties<T>(const NiftiIO::NiftiHeader&, volume<T>&);                                 \
  template int readGeneralVolume<T>(volume<T>&, const std::string&, short&, bool, int64_t, int64_t, int64_t,       \
                                    int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,        \
                                    int64_t, int64_t, int64_t, bool);                                              \
  template int read_volumeROI<T>(volume<T>&, const std::string&, short&, int64_t, int64_t, int64_t, int64_t,       \
                                 int64_t, int64_t, int64_t, int64_t, bool, bool);                                  \
  template int read_volume<T>(volume<T>&, const std::string&, const bool&);                                        \
  template int set_vyr_hdr<T>(const volume<T>&, NiftiIO::NiftiHeader&);                                            \
  template int save_unswapped_vol<volume<T>>(const volume<T>&, const std::string&, int, int);                      \
  template bool savesInOtherOrder<T>(const volume<T>&, int, bool);                                                 \
  template int save_basic_volume<T>(const volume<T>&, const std::string&, int, bool);

// Slab-wise reading exists for float and double only.
template class FrameReader<float>;
template class FrameReader<double>;

VOXELSET_GENERALIO_INSTANCES(char)
VOXELSET_GENERALIO_INSTANCES(short)
VOXELSET_GENERALIO_INSTANCES(int)
VOXELSET_GENERALIO_INSTANCES(float)
VOXELSET_GENERALIO_INSTANCES(double)

}  // namespace VOXELSET
