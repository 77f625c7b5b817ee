// Reading image files into volumes and saving volumes as image files.
#ifndef VOXELSET_GENERALIO_H
#define VOXELSET_GENERALIO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nifti/NiftiZen.h"
#include "voxelset/dataconversion.h"
#include "voxelset/imagenames.h"
#include "voxelset/volume.h"

namespace VOXELSET {

template <class T>
short dtype(const volume<T>&) {
  return dtype(static_cast<const T*>(nullptr));
}

// Storage order of a header: -1 radiological, 1 neurological, 0 forms disagree, -101 degenerate.
int NiftiGetLeftRightOrder(const NiftiIO::NiftiHeader& niihdr);

template <class T>
void set_volume_properties(const NiftiIO::NiftiHeader& niihdr, volume<T>& target);

// The read road; dtype receives the file's datatype and the volume's header extensions
// become the file's (a failed read leaves the old ones). Failures of name resolution and loading
// raise image error 22 "Failed to read volume <filename>\nError : <cause>".
template <class T>
int readGeneralVolume(volume<T>& target, const std::string& filename, short& dtype, bool swap2radiological,
                      int64_t x0, int64_t y0, int64_t z0, int64_t t0, int64_t d50, int64_t d60, int64_t d70,
                      int64_t x1, int64_t y1, int64_t z1, int64_t t1, int64_t d51, int64_t d61, int64_t d71,
                      bool readAs4D = false);

// A region's voxel-to-world matrices are those of the whole file with their origin moved
// to the region's first voxel, so every voxel keeps its world position.
template <class T>
int read_volumeROI(volume<T>& target, const std::string& filename, short& dtype, int64_t x0, int64_t y0, int64_t z0,
                   int64_t t0, int64_t x1, int64_t y1, int64_t z1, int64_t t1, bool swap2radiological = true,
                   bool readAs4D = false);

// Whole file; with legacyRead a 4-D file is cut to its first frame (with a warning).
template <class T>
int read_volume(volume<T>& target, const std::string& filename, const bool& legacyRead = false);

// Reads a whole image file some frames at a time, for readers that use each voxel once and need not
// hold the whole series: each slab is what read_volume gives for those frames (converted to T, scaled,
// radiological, with the file's properties). The file is checked to its end with the last slab.
// Failures are those of read_volume. Built for float and double.
//
//   VOXELSET::FrameReader<float> reader("/data/study1/dwi.nii.gz");
//   VOXELSET::volume<float> slab;
//   while (reader.next(slab, 8) > 0) use(slab);
template <class T>
class FrameReader {
 public:
  explicit FrameReader(const std::string& filename);
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader();

  // The header, its geometry prepared as a volume's (dims beyond dim[0] are 1).
  const NiftiIO::NiftiHeader& header() const { return header_; }
  // The next frames, at most maxFrames, as a volume of that many frames; 0 after the last. A slab
  // of the last call with as many frames is filled again. Without swap2radiological the voxels stay
  // in the file's order (and the properties those of the file).
  int64_t next(volume<T>& slab, int64_t maxFrames, bool swap2radiological = true);

 private:
  std::string filename_;
  std::unique_ptr<NiftiIO::ImageStream> stream_;
  NiftiIO::NiftiHeader header_;
  std::vector<char> raw_;
  int64_t frameVoxels_ = 0;
  int64_t framesLeft_ = 0;
};

NiftiIO::mat44 newmat2mat44(const Matrix& m);
Matrix mat442newmat(const NiftiIO::mat44& m);

// The description written into the headers of saved images.
extern const char* const kBuildIdentifier;

template <class T>
int set_vyr_hdr(const volume<T>& vol, NiftiIO::NiftiHeader& hdr);

// Saves the voxels as stored. A negative filetype takes the type from VYROUTPUTTYPE.
// A failed write raises image error 23 "Failed to save volume <file>\nError : <cause>".
template <class V>
int save_unswapped_vol(const V& vol, const std::string& name, int filetype, int bitsPerVoxel);

// Whether save_basic_volume writes vol in the other left-right order than memory holds (the volume's
// file was neurological): it then flips the voxels for the write and back afterwards.
template <class T>
bool savesInOtherOrder(const volume<T>& vol, int filetype, bool noSwapping);

// Saves in the left-right order the volume's file had (ANALYZE output: in the memory order);
// the volume is unchanged afterwards, also when the write fails. Returns -1 (nothing written)
// for a volume without frames.
template <class T>
int save_basic_volume(const volume<T>& vol, const std::string& name, int filetype = -1, bool noSwapping = false);

}  // namespace VOXELSET

#endif
