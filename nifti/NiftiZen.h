// NIfTI-1, NIfTI-2 and ANALYZE 7.5 image files: the version-neutral header,
// reading (whole image, region, extensions) and writing, plain or gzip, single file or pair.
#ifndef NIFTI_NIFTIZEN_H
#define NIFTI_NIFTIZEN_H

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <znzlib.h>

#include "nifti/gzipfile.h"
#include "nifti/legacyFunctions.h"
#include "nifti/niftiLayouts.h"

namespace NiftiIO {

class NiftiException : public std::exception {
 public:
  std::string errorMessage;
  explicit NiftiException(const std::string& message) : errorMessage(message) {}
  ~NiftiException() noexcept override = default;
  const char* what() const noexcept override { return errorMessage.c_str(); }
};

// The message of a file that could not be written whole, with the system's reason when `error` (an
// errno value) is not 0: "Error: cannot write the whole file (No space left on device)".
std::string writeFailure(int error);

// ANALYZE 7.5 fields that have no NIfTI meaning.
struct LegacyFields {
  char data_type[10];
  char db_name[18];
  int32_t extents;
  int16_t session_error;
  char regular;
  char hkey_un0;
  char vox_units[4];
  char cal_units[8];
  int16_t unused1;
  int16_t dim_un0;
  float funused1, funused2, funused3;
  int32_t compressed, verified, glmax, glmin;
  char orient;
  char originator[10];
  char generated[10];
  char scannum[10];
  char patient_id[10];
  char exp_date[10];
  char exp_time[10];
  char hist_un0[3];
  int32_t views, vols_added, start_field, field_skip, omax, omin, smax, smin;

  LegacyFields();
  // The originator read as five signed 16-bit values (native order).
  std::vector<short> origin() const;

  void readFieldsFromRaw(const analyzeHeader& raw);
  void readFieldsFromRaw(const nifti_1_header& raw);
  void writeFieldsToRaw(analyzeHeader& raw) const;
  void writeFieldsToRaw(nifti_1_header& raw) const;
};

struct NiftiExtension {
  int32_t esize = 0;  // whole size on disk including the 8-byte head; a positive multiple of 16
  int32_t ecode = 0;
  std::vector<char> edata;
  NiftiExtension() = default;
  NiftiExtension(int32_t size, int32_t code, std::vector<char> data)
      : esize(size), ecode(code), edata(std::move(data)) {}
  size_t extensionSize() const { return edata.size() + 8; }
};

enum HeaderType { other = -1, analyze = 0, nifti1 = 1, nifti2 = 2 };

int systemByteOrder();

class NiftiHeader {
 public:
  int32_t sizeof_hdr;
  int64_t vox_offset;
  std::string magic;
  int16_t datatype;
  int32_t bitsPerVoxel;
  int64_t dim[8];
  double pixdim[8];
  int32_t intentCode;
  double intent_p1, intent_p2, intent_p3;
  std::string intentName;
  double sclSlope, sclInter;
  double cal_max, cal_min;
  double sliceDuration, toffset;
  int64_t sliceStart, sliceEnd;
  std::string description;
  std::string auxillaryFile;
  int32_t qformCode, sformCode;
  double qB, qC, qD;
  double qX, qY, qZ;
  double sX[4], sY[4], sZ[4];
  int32_t sliceCode;
  int32_t units;
  char sliceOrdering;
  LegacyFields legacyFields;
  bool wasWrongEndian;

  NiftiHeader();
  void initialise();
  void sanitise();

  int bpvOfDatatype() const;
  char niftiVersion() const;
  bool isAnalyze() const;
  bool singleFile() const;
  size_t nElements() const;
  int64_t nominalVoxOffset() const;
  char freqDim() const;
  char phaseDim() const;
  char sliceDim() const;
  int leftHanded() const;
  std::string qFormName() const;
  std::string sFormName() const;
  mat44 getQForm() const;
  void setQForm(const mat44& qForm);
  mat44 getSForm() const;
  void setSForm(const mat44& sForm);
  void setNiftiVersion(char niftiVersion, bool isSingleFile);
  std::string fileType() const;
  std::string originalOrder() const;

  // Raw-record conversions; the write side refuses (NiftiException) a value the layout
  // cannot hold unless checkRange is false, in which case it narrows as a cast would.
  template <class T> void readCommonFieldsFromRaw(const T& raw);
  template <class T> void readNiftiFieldsFromRaw(const T& raw);
  template <class T> void readAllFieldsFromRaw(const T& raw);
  template <class T> void writeCommonFieldsToRaw(T& raw, bool checkRange = true) const;
  template <class T> void writeNiftiFieldsToRaw(T& raw, bool checkRange = true) const;
  template <class T> void writeAllFieldsToRaw(T& raw, bool checkRange = true) const;

  // Names of codes
  std::string niftiOrientationString(int orientation) const;
  std::string niftiSliceString() const;
  std::string niftiIntentString() const;
  std::string niftiTransformString(int transform) const;
  std::string unitsString(int units) const;
  std::string datatypeString() const;
  void report() const;
};

template <> void NiftiHeader::readAllFieldsFromRaw(const nifti_1_header& raw);
template <> void NiftiHeader::readAllFieldsFromRaw(const nifti_2_header& raw);
template <> void NiftiHeader::readAllFieldsFromRaw(const analyzeHeader& raw);
template <> void NiftiHeader::writeAllFieldsToRaw(nifti_1_header& raw, bool checkRange) const;
template <> void NiftiHeader::writeAllFieldsToRaw(nifti_2_header& raw, bool checkRange) const;
template <> void NiftiHeader::writeAllFieldsToRaw(analyzeHeader& raw, bool checkRange) const;

// Bytes per voxel of a header that passed validateHeader.
inline size_t bytesPerVoxel(const NiftiHeader& header) { return static_cast<size_t>(header.bitsPerVoxel / 8); }

// Refuses (NiftiException naming `filename`) a header whose dimensions or voxel type cannot
// describe a readable image: dim[0] outside 0..7, a used dimension below 1, a voxel count or
// byte count beyond 64 bits, a datatype without a voxel size, or a negative voxel offset.
void validateHeader(const NiftiHeader& header, const std::string& filename);

// Owner of one open file: a gzip file through the fast codec (GzipReader, GzipWriter), any other
// through a znzlib stream.
class fileIO {
 public:
  bool debug;
  znzFile fileHandle;

  fileIO();
  fileIO(const std::string& filename, bool reading, bool useCompression);
  fileIO(const fileIO&) = delete;
  fileIO(fileIO&& other) noexcept;
  fileIO& operator=(fileIO other) noexcept;  // exchanges streams; the old one closes with `other`
  ~fileIO();
  void reset();
  // Closes the stream and reports whether everything written reached the file; when not, errno
  // holds the system's reason (0 when it gave none).
  bool close();
  const std::string& name() const { return filename; }

  void seek(size_t nBytes, int mode);
  size_t readRawBytes(void* buffer, size_t length);
  HeaderType readHeaderType();
  template <class T> void readRawHeader(NiftiHeader& header);
  NiftiHeader readHeader();
  void readExtensions(const NiftiHeader& header, std::vector<NiftiExtension>& extensions);
  void readData(const NiftiHeader& header, void* buffer);
  // Throws the short-read error when the stream cannot hold `endOffset` bytes, so that a
  // header claiming more data than its file has is refused before any allocation.
  void requireReadable(uint64_t endOffset) const;
  // For a gzip file: inflates the rest, so that a corrupt or truncated tail or a wrong trailer is refused.
  void verifyToEnd();

  void writeHeader(const NiftiHeader& header);
  template <class T> void writeRawHeader(const NiftiHeader& header);
  void writeExtensions(const NiftiHeader& header, const std::vector<NiftiExtension>& extensions);
  void writeData(const NiftiHeader& header, const void* buffer);
  void writeRawBytes(const void* buffer, size_t length);

 private:
  size_t readUpTo(void* buffer, size_t length);  // bytes read, fewer at the end of the file

  std::string filename;
  long double sizeBound;  // most bytes the stream can deliver (upper bound for gzip); <0 unknown
  std::unique_ptr<GzipReader> gzipIn;
  std::unique_ptr<GzipWriter> gzipOut;
};

NiftiHeader loadHeader(std::string filename);
NiftiHeader loadExtensions(std::string filename, std::vector<NiftiExtension>& extensions);
NiftiHeader loadImage(std::string filename, char*& buffer, std::vector<NiftiExtension>& extensions,
                      bool allocateBuffer = true);
NiftiHeader loadImageROI(std::string filename, char*& buffer, std::vector<NiftiExtension>& extensions,
                         int64_t xmin = -1, int64_t xmax = -1, int64_t ymin = -1, int64_t ymax = -1,
                         int64_t zmin = -1, int64_t zmax = -1, int64_t tmin = -1, int64_t tmax = -1,
                         int64_t d5min = -1, int64_t d5max = -1, int64_t d6min = -1, int64_t d6max = -1,
                         int64_t d7min = -1, int64_t d7max = -1);
void saveImage(std::string filename, const char* buffer, const std::vector<NiftiExtension>& extensions,
               NiftiHeader header, bool useCompression);

// The voxel data of one image read in pieces, in file order, for readers that use each voxel once:
// the header (every dim beyond dim[0] set to 1) and extensions are read on opening, then `read`
// delivers the next voxels, in native byte order, and `finish` checks that the file is whole.
class ImageStream {
 public:
  explicit ImageStream(const std::string& filename);
  const NiftiHeader& header() const { return header_; }
  std::vector<NiftiExtension>& extensions() { return extensions_; }
  uint64_t voxelsLeft() const { return voxelsLeft_; }
  // The next nVoxels voxels (at most voxelsLeft()) into buffer.
  void read(void* buffer, uint64_t nVoxels);
  void finish();

 private:
  fileIO file_;
  NiftiHeader header_;
  std::vector<NiftiExtension> extensions_;
  uint64_t voxelsLeft_ = 0;
};

// Name of a pair's data file: the last ".hdr" of the header file name becomes ".img".
std::string pairDataFileName(const std::string& headerFileName);

void reportHeader(const nifti_1_header& raw);
void reportHeader(const nifti_2_header& raw);
void reportHeader(const analyzeHeader& raw);

}  // namespace NiftiIO

#endif
