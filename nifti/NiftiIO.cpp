/*
 * Reads and writes images as a single file or a .hdr/.img pair, plain or gzip-compressed. fileIO
 * hides which kind of handle is open, and its calls run in file order: header, extensions, data.
 * readHeader validates what it read, and the sizes computed afterwards rely on that; sizeBound
 * then lets the loaders refuse an image that the file cannot hold before its memory is allocated.
 * Whole loads, region loads and ImageStream share this path and swap bytes after reading;
 * saveImage runs it the other way and removes its files on failure.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nifti/NiftiZen.h"

namespace NiftiIO {

namespace {

// 348 is 0x0000015C and 540 is 0x0000021C; these are the same bytes read in the other order.
constexpr int32_t kSwapped348 = 0x5C010000;
constexpr int32_t kSwapped540 = 0x1C020000;
// Deflate cannot expand data by more than about 1032:1; a gzip file of n bytes therefore
// never holds more than this many times n bytes of content.
constexpr long double kMaxInflation = 1040.0L;

const char* const kShortRead = "Error: short read, file may be truncated";

bool isHeaderSize(int32_t size) {
  return size == 348 || size == 540 || size == kSwapped348 || size == kSwapped540;
}

bool isSwappedHeaderSize(int32_t size) { return size == kSwapped348 || size == kSwapped540; }

// Upper bound on the bytes that reading `filename` can deliver; negative when unknown.
long double readableBytes(const std::string& filename, bool gzip) {
  struct stat st;
  // A pipe or device has no meaningful size, so -1 switches the checks against sizeBound off.
  if (::stat(filename.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1.0L;
  const long double size = static_cast<long double>(st.st_size);
  return gzip ? size * kMaxInflation + 4096.0L : size;
}

void removeIfRegularFile(const std::string& filename) {
  struct stat st;
  if (::stat(filename.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(filename.c_str());
}

// Bytes of one scalar component, the unit in which voxels are byte-swapped.
size_t swapLength(const NiftiHeader& header) {
  // Both halves of a complex value are swapped on their own: type 32 has 8 bytes per voxel and a
  // unit of 4. RGB, type 128, consists of single bytes, for which the order does not matter.
  switch (header.datatype) {
    case 32: case 1792: case 2048: return bytesPerVoxel(header) / 2;
    case 128: return 1;
    default: return bytesPerVoxel(header);
  }
}

uint64_t imageBytes(const NiftiHeader& header) {
  return static_cast<uint64_t>(header.nElements()) * bytesPerVoxel(header);
}

}  // namespace

std::string writeFailure(int error) {
  std::string message = "Error: cannot write the whole file";
  if (error != 0) message += std::string(" (") + std::strerror(error) + ")";
  return message;
}

std::string pairDataFileName(const std::string& headerFileName) {
  // Only the last .hdr is replaced and what follows it stays, so scan.hdr.gz becomes scan.img.gz.
  const size_t pos = headerFileName.rfind(".hdr");
  if (pos == std::string::npos)
    throw NiftiException("Error: cannot name the image file of a header/image pair without .hdr in " +
                         headerFileName);
  std::string name = headerFileName;
  name.replace(pos, 4, ".img");
  return name;
}

// ---------------------------------------------------------------- fileIO

fileIO::fileIO() : debug(false), fileHandle(nullptr), sizeBound(-1.0L) {}

fileIO::fileIO(const std::string& name, bool reading, bool useCompression)
    : debug(false), fileHandle(nullptr), filename(name), sizeBound(-1.0L) {
  if (useCompression && !reading) {
    gzipOut.reset(new GzipWriter(name));
    return;
  }
  // For reading, useCompression only permits gzip: the content of the file decides, not the ending
  // of its name.
  if (useCompression && isGzipFile(name)) {
    gzipIn.reset(new GzipReader(name));
  } else {
    // a file without the gzip signature reads as it is
    fileHandle = znzopen(name.c_str(), reading ? "rb" : "wb", 0);
    if (znz_isnull(fileHandle)) throw NiftiException("Error: cant open file " + name);
  }
  if (reading) sizeBound = readableBytes(name, gzipIn != nullptr);
}

fileIO::fileIO(fileIO&& other) noexcept
    : debug(other.debug), fileHandle(other.fileHandle), filename(std::move(other.filename)),
      sizeBound(other.sizeBound), gzipIn(std::move(other.gzipIn)), gzipOut(std::move(other.gzipOut)) {
  // Without this both objects would close the same handle.
  other.fileHandle = nullptr;
}

// The argument arrives by value and leaves with the old handles, which its destructor then closes.
// So file = fileIO(...) ends the previous file, but does not tell whether closing it worked; close
// does.
fileIO& fileIO::operator=(fileIO other) noexcept {
  std::swap(debug, other.debug);
  std::swap(fileHandle, other.fileHandle);
  std::swap(filename, other.filename);
  std::swap(sizeBound, other.sizeBound);
  std::swap(gzipIn, other.gzipIn);
  std::swap(gzipOut, other.gzipOut);
  return *this;
}

fileIO::~fileIO() { reset(); }

void fileIO::reset() {
  if (!znz_isnull(fileHandle)) Xznzclose(&fileHandle);
  fileHandle = nullptr;
  gzipIn.reset();
  gzipOut.reset();
}

// Returns false if the file could not be completed, with the cause left in errno for writeFailure.
// Output counts as written only after this has returned true.
bool fileIO::close() {
  bool whole = true;
  int error = 0;
  if (gzipOut) {
    whole = gzipOut->close();
    // Has to be fetched before gzipOut is reset below.
    error = gzipOut->error();
  }
  gzipIn.reset();
  gzipOut.reset();
  if (!znz_isnull(fileHandle)) {
    errno = 0;
    const int status = Xznzclose(&fileHandle);
    fileHandle = nullptr;
    if (status != 0 && whole) error = errno;
    whole = whole && status == 0;
  }
  errno = whole ? 0 : error;
  return whole;
}

void fileIO::seek(size_t nBytes, int mode) {
  // Gzip data is decoded forwards, so a target behind the current position means starting again
  // from the beginning and skipping. In the relative mode nBytes is unsigned and moves only ahead.
  if (gzipIn) {
    const uint64_t target = mode == 0 ? nBytes : gzipIn->position() + nBytes;
    if (target < gzipIn->position()) gzipIn->rewind();
    gzipIn->skip(target - gzipIn->position());
    return;
  }
  znzseek(fileHandle, static_cast<znz_off_t>(nBytes), mode == 0 ? SEEK_SET : SEEK_CUR);
}

size_t fileIO::readUpTo(void* buffer, size_t length) {
  return gzipIn ? gzipIn->read(buffer, length) : znzread(buffer, 1, length, fileHandle);
}

// All or nothing: fewer bytes than asked for is an error, whereas readUpTo returns the count and
// leaves the decision to its caller. A length of 0 touches neither buffer nor file.
size_t fileIO::readRawBytes(void* buffer, size_t length) {
  if (length == 0) return 0;
  if (readUpTo(buffer, length) != length) throw NiftiException(kShortRead);
  return length;
}

void fileIO::verifyToEnd() {
  if (gzipIn) gzipIn->finish();
}

HeaderType fileIO::readHeaderType() {
  seek(0, 0);
  // A NIfTI-2 header is longer, but each layout begins with its size, so 348 bytes are enough to
  // tell them apart. A file shorter than that throws here instead of giving `other`.
  nifti_1_header raw;
  readRawBytes(&raw, sizeof(raw));
  const int32_t size = raw.sizeof_hdr;
  if (size == 348 || size == kSwapped348) {
    const bool niftiMagic = raw.magic[0] == 'n' && (raw.magic[1] == 'i' || raw.magic[1] == '+') &&
                            raw.magic[2] >= '1' && raw.magic[2] <= '9' && raw.magic[3] == '\0';
    if (!niftiMagic) return analyze;
    // a 348-byte header claiming another version is not a header we can read
    return raw.magic[2] == '1' ? nifti1 : other;
  }
  if (size == 540 || size == kSwapped540) return nifti2;
  return other;
}

template <class T>
void fileIO::readRawHeader(NiftiHeader& header) {
  seek(0, 0);
  T raw;
  readRawBytes(&raw, sizeof(raw));
  // Swapping has to precede the copy into header, after which sizeof_hdr is 348 or 540 again. The
  // flag stays set because extensions and voxels are read later and need the same swap.
  if (isSwappedHeaderSize(raw.sizeof_hdr)) {
    header.wasWrongEndian = true;
    byteSwap(raw);
  }
  header.readAllFieldsFromRaw(raw);
  if (debug) reportHeader(raw);
}

template void fileIO::readRawHeader<nifti_1_header>(NiftiHeader&);
template void fileIO::readRawHeader<nifti_2_header>(NiftiHeader&);
template void fileIO::readRawHeader<analyzeHeader>(NiftiHeader&);

NiftiHeader fileIO::readHeader() {
  NiftiHeader header;
  switch (readHeaderType()) {
    case analyze: readRawHeader<analyzeHeader>(header); break;
    case nifti1: readRawHeader<nifti_1_header>(header); break;
    case nifti2: readRawHeader<nifti_2_header>(header); break;
    default: throw NiftiException("Error: file does not appear to be a valid NIFTI or ANALYZE image");
  }
  validateHeader(header, filename);
  return header;
}

void fileIO::readExtensions(const NiftiHeader& header, std::vector<NiftiExtension>& extensions) {
  seek(static_cast<size_t>(header.sizeof_hdr), 0);
  unsigned char extender[4];
  // A header file that ends right after its header is accepted and has no extensions.
  try {
    readRawBytes(extender, sizeof(extender));
  } catch (const NiftiException&) {
    return;
  }
  if (extender[0] == 0) return;

  const bool single = header.singleFile();
  const uint64_t voxOffset = static_cast<uint64_t>(header.vox_offset);
  uint64_t position = static_cast<uint64_t>(header.sizeof_hdr) + 4;
  // In a single file the extensions have to end by vox_offset; in a pair they run to the end of
  // the header file. A read that falls short is thus an error in the first case and the normal end
  // in the second.
  while (true) {
    if (single && position + 8 > voxOffset) break;
    int32_t head[2];
    if (readUpTo(head, sizeof(head)) != sizeof(head)) {
      if (single) throw NiftiException(kShortRead);
      break;
    }
    if (header.wasWrongEndian) byteSwap(4, head, 2);
    const int32_t esize = head[0], ecode = head[1];
    // A size reaching past vox_offset ends the list without an error, and this is decided before
    // the size itself is checked.
    if (single && position + static_cast<uint64_t>(static_cast<int64_t>(esize)) > voxOffset) break;
    if (esize <= 0 || esize % 16 != 0) throw NiftiException("Error: esize must be positive multiple of 16");
    // esize includes the 8 bytes of esize and ecode, so 32 means 24 bytes of content.
    const size_t contentLength = static_cast<size_t>(esize) - 8;
    // refuse content the file cannot hold before allocating room for it
    const bool beyondFile = sizeBound >= 0 && static_cast<long double>(position) + esize > sizeBound;
    std::vector<char> content;
    if (!beyondFile) {
      content.resize(contentLength);
      if (contentLength == 0 || readUpTo(content.data(), contentLength) == contentLength) {
        extensions.emplace_back(esize, ecode, std::move(content));
        position += static_cast<uint64_t>(esize);
        if (single && position == voxOffset) break;
        continue;
      }
    }
    if (single) throw NiftiException(kShortRead);
    break;
  }
}

void fileIO::requireReadable(uint64_t endOffset) const {
  if (sizeBound >= 0 && static_cast<long double>(endOffset) > sizeBound) throw NiftiException(kShortRead);
}

void fileIO::readData(const NiftiHeader& header, void* buffer) {
  const uint64_t bytes = imageBytes(header);
  requireReadable(static_cast<uint64_t>(header.vox_offset) + bytes);
  seek(static_cast<size_t>(header.vox_offset), 0);
  readRawBytes(buffer, bytes);
  // The count is in components, not voxels: ten voxels of type 32 are 80 bytes and 20 swaps of 4.
  if (header.wasWrongEndian) byteSwap(swapLength(header), buffer, bytes / swapLength(header));
}

void fileIO::writeRawBytes(const void* buffer, size_t length) {
  if (length == 0) return;
  if (gzipOut) {
    gzipOut->write(buffer, length);
    return;
  }
  errno = 0;
  if (znzwrite(buffer, 1, length, fileHandle) != length) throw NiftiException(writeFailure(errno));
}

template <class T>
void fileIO::writeRawHeader(const NiftiHeader& header) {
  T raw;
  std::memset(&raw, 0, sizeof(raw));
  header.writeAllFieldsToRaw(raw);
  writeRawBytes(&raw, sizeof(raw));
}

template void fileIO::writeRawHeader<nifti_1_header>(const NiftiHeader&);
template void fileIO::writeRawHeader<nifti_2_header>(const NiftiHeader&);
template void fileIO::writeRawHeader<analyzeHeader>(const NiftiHeader&);

void fileIO::writeHeader(const NiftiHeader& header) {
  // ANALYZE is tested first because niftiVersion gives 1 for it too.
  if (header.isAnalyze())
    writeRawHeader<analyzeHeader>(header);
  else if (header.niftiVersion() == 1)
    writeRawHeader<nifti_1_header>(header);
  else if (header.niftiVersion() == 2)
    writeRawHeader<nifti_2_header>(header);
}

void fileIO::writeExtensions(const NiftiHeader&, const std::vector<NiftiExtension>& extensions) {
  // The four bytes are written even without extensions, and saveImage counts them in vox_offset.
  const unsigned char extender[4] = {static_cast<unsigned char>(extensions.empty() ? 0 : 1), 0, 0, 0};
  writeRawBytes(extender, sizeof(extender));
  for (const NiftiExtension& extension : extensions) {
    if (extension.esize <= 0 || extension.esize % 16 != 0)
      throw NiftiException("Error: extension size must be multiple of 16 bytes");
    const size_t contentLength = static_cast<size_t>(extension.esize) - 8;
    if (extension.edata.size() < contentLength)
      throw NiftiException("Error: extension holds fewer bytes than its size " + std::to_string(extension.esize));
    const int32_t head[2] = {extension.esize, extension.ecode};
    writeRawBytes(head, sizeof(head));
    writeRawBytes(extension.edata.data(), contentLength);
  }
}

void fileIO::writeData(const NiftiHeader& header, const void* buffer) { writeRawBytes(buffer, imageBytes(header)); }

// ---------------------------------------------------------------- loads

NiftiHeader loadHeader(std::string filename) {
  fileIO file(filename, true, true);
  return file.readHeader();
}

NiftiHeader loadExtensions(std::string filename, std::vector<NiftiExtension>& extensions) {
  fileIO file(filename, true, true);
  NiftiHeader header = file.readHeader();
  file.readExtensions(header, extensions);
  return header;
}

// With allocateBuffer the caller receives memory to free with delete[]; without it, buffer has to
// point to room for the whole image already.
NiftiHeader loadImage(std::string filename, char*& buffer, std::vector<NiftiExtension>& extensions,
                      bool allocateBuffer) {
  fileIO file(filename, true, true);
  NiftiHeader header = file.readHeader();
  file.readExtensions(header, extensions);
  // The extensions are in the .hdr file, so they have to be read before the switch to the .img
  // file.
  if (!header.singleFile()) file = fileIO(pairDataFileName(filename), true, true);
  const uint64_t bytes = imageBytes(header);
  file.requireReadable(static_cast<uint64_t>(header.vox_offset) + bytes);
  std::unique_ptr<char[]> owned;
  if (allocateBuffer) owned.reset(new char[bytes]);
  file.readData(header, allocateBuffer ? owned.get() : buffer);
  // Comes before release, so a failure here frees the allocated memory and leaves the caller's
  // pointer as it was.
  file.verifyToEnd();
  if (allocateBuffer) buffer = owned.release();
  return header;
}

// Bounds are inclusive and count from 0; -1 stands for the first or last index of an axis. The
// returned header has the region's dimensions, and the caller frees buffer with delete[].
NiftiHeader loadImageROI(std::string filename, char*& buffer, std::vector<NiftiExtension>& extensions, int64_t xmin,
                         int64_t xmax, int64_t ymin, int64_t ymax, int64_t zmin, int64_t zmax, int64_t tmin,
                         int64_t tmax, int64_t d5min, int64_t d5max, int64_t d6min, int64_t d6max, int64_t d7min,
                         int64_t d7max) {
  fileIO file(filename, true, true);
  NiftiHeader header = file.readHeader();
  // Dimensions beyond dim[0] are not validated; set to 1 they take part in the seven-axis
  // arithmetic without effect.
  for (int64_t i = header.dim[0] + 1; i <= 7; ++i) header.dim[i] = 1;
  file.readExtensions(header, extensions);

  int64_t lo[7] = {xmin, ymin, zmin, tmin, d5min, d6min, d7min};
  int64_t hi[7] = {xmax, ymax, zmax, tmax, d5max, d6max, d7max};
  // Points into header, so header.dim has to stay untouched until the reading below is done.
  const int64_t* n = header.dim + 1;
  for (int a = 0; a < 7; ++a) {
    if (lo[a] == -1) lo[a] = 0;
    if (hi[a] == -1) hi[a] = n[a] - 1;
  }
  for (int a = 0; a < 7; ++a)
    if (lo[a] < 0 || hi[a] >= n[a]) throw NiftiException("Error: ROI out of bounds for " + filename);
  for (int a = 0; a < 7; ++a)
    if (lo[a] > hi[a]) throw NiftiException("Error: Nonsensical ROI for " + filename);

  const size_t bpv = bytesPerVoxel(header);
  uint64_t stride[8];  // voxels between neighbours along each axis
  stride[0] = 1;
  for (int a = 0; a < 7; ++a) stride[a + 1] = stride[a] * static_cast<uint64_t>(n[a]);
  uint64_t regionVoxels = 1, lastVoxel = 0;
  for (int a = 0; a < 7; ++a) {
    regionVoxels *= static_cast<uint64_t>(hi[a] - lo[a] + 1);
    lastVoxel += static_cast<uint64_t>(hi[a]) * stride[a];
  }

  int64_t offset;
  if (header.singleFile()) {
    offset = header.nominalVoxOffset();
  } else {
    const std::string dataName = pairDataFileName(filename);
    // If the .hdr begins with a header size it is uncompressed, and the .img is then read as plain
    // bytes without looking for a gzip signature.
    bool plainHeader;
    {
      fileIO probe(filename, true, false);
      int32_t size;
      probe.readRawBytes(&size, sizeof(size));
      plainHeader = isHeaderSize(size);
    }
    file = fileIO(dataName, true, !plainHeader);
    offset = header.vox_offset;
  }
  file.requireReadable(static_cast<uint64_t>(offset) + (lastVoxel + 1) * bpv);

  std::unique_ptr<char[]> region(new char[regionVoxels * bpv]);
  file.seek(static_cast<size_t>(offset), 0);

  // The region is a set of contiguous runs: axes below `inner` are whole, so each run covers
  // them completely and the range of axis `inner`; the axes above it select the runs.
  int inner = 0;
  while (inner < 7 && lo[inner] == 0 && hi[inner] == n[inner] - 1) ++inner;
  char* out = region.get();
  if (inner == 7) {
    file.readRawBytes(out, regionVoxels * bpv);
    file.verifyToEnd();
  } else {
    // Example: from 64 x 64 x 30 take all x, y 10 to 19, z 5 and 6. The search for inner stops at
    // y, so a run is 64 * 10 = 640 voxels. The first starts at 10 * 64 + 5 * 4096 = 21120 and ends
    // at 21760, the second starts at 25216, so 3456 voxels are skipped between them.
    const uint64_t runVoxels = stride[inner] * static_cast<uint64_t>(hi[inner] - lo[inner] + 1);
    int64_t index[7];
    for (int a = 0; a < 7; ++a) index[a] = lo[a];
    uint64_t position = 0;  // voxels of the stored image passed so far
    while (true) {
      uint64_t start = 0;
      for (int a = inner; a < 7; ++a) start += static_cast<uint64_t>(index[a]) * stride[a];
      // Run starts only grow, so gzip input is not rewound here.
      if (start > position) file.seek((start - position) * bpv, 1);
      file.readRawBytes(out, runVoxels * bpv);
      out += runVoxels * bpv;
      position = start + runVoxels;
      // Counts like an odometer: the lowest axis above inner advances, and one that passes its end
      // returns to its start and carries to the next. Reaching 7 means that the last run is done.
      int a = inner + 1;
      for (; a < 7; ++a) {
        if (++index[a] <= hi[a]) break;
        index[a] = lo[a];
      }
      if (a == 7) break;
    }
  }
  if (header.wasWrongEndian) byteSwap(swapLength(header), region.get(), regionVoxels * bpv / swapLength(header));
  for (int a = 0; a < 7; ++a) header.dim[a + 1] = hi[a] - lo[a] + 1;
  buffer = region.release();
  return header;
}

// ---------------------------------------------------------------- stream

ImageStream::ImageStream(const std::string& filename) : file_(filename, true, true) {
  header_ = file_.readHeader();
  for (int64_t i = header_.dim[0] + 1; i <= 7; ++i) header_.dim[i] = 1;
  file_.readExtensions(header_, extensions_);
  if (!header_.singleFile()) file_ = fileIO(pairDataFileName(filename), true, true);
  voxelsLeft_ = bytesPerVoxel(header_) == 0 ? 0 : header_.nElements();
  // as the region reader places a single file's data: at vox_offset, but not inside the header
  const int64_t offset = header_.singleFile() ? header_.nominalVoxOffset() : header_.vox_offset;
  file_.requireReadable(static_cast<uint64_t>(offset) + imageBytes(header_));
  file_.seek(static_cast<size_t>(offset), 0);
}

// Hands out the voxels in stored order. Asking for more than remain throws before the file is
// touched. Requests are in whole voxels, so no component is split between two calls and each piece
// can be swapped alone.
void ImageStream::read(void* buffer, uint64_t nVoxels) {
  if (nVoxels > voxelsLeft_) throw NiftiException(kShortRead);
  if (nVoxels == 0) return;
  const size_t bpv = bytesPerVoxel(header_);
  file_.readRawBytes(buffer, nVoxels * bpv);
  if (header_.wasWrongEndian) byteSwap(swapLength(header_), buffer, nVoxels * bpv / swapLength(header_));
  voxelsLeft_ -= nVoxels;
}

void ImageStream::finish() { file_.verifyToEnd(); }

// ---------------------------------------------------------------- save

void saveImage(std::string filename, const char* buffer, const std::vector<NiftiExtension>& extensions,
               NiftiHeader header, bool useCompression) {
  // Byte-swapped sizes are refused: output is written in the machine's own order.
  if (header.sizeof_hdr != 348 && header.sizeof_hdr != 540)
    throw NiftiException("Error: header is neither NIFTI nor ANALYZE, cannot write " + filename);
  validateHeader(header, filename);
  const bool single = header.singleFile() && !header.isAnalyze();
  // Computed now so that a name without .hdr fails before a file is created.
  const std::string dataName = single ? std::string() : pairDataFileName(filename);
  const bool analyzeLayout = header.isAnalyze();

  int64_t sizeOfExtensions = 4;
  if (!analyzeLayout) {
    for (const NiftiExtension& extension : extensions) {
      if (extension.esize <= 0 || extension.esize % 16 != 0)
        throw NiftiException("Error: extension size must be multiple of 16 bytes");
      if (extension.edata.size() < static_cast<size_t>(extension.esize) - 8)
        throw NiftiException("Error: extension holds fewer bytes than its size " + std::to_string(extension.esize));
      sizeOfExtensions += extension.esize;
    }
  }
  // Without extensions a single file gets 352, or 544 for NIfTI-2; one extension of 32 bytes makes
  // it 384 or 576. The offset that came with the header is discarded.
  header.vox_offset = single ? header.sizeof_hdr + sizeOfExtensions : 0;

  // Convert once before any file exists, so that a value the layout cannot hold is refused
  // without leaving a file behind.
  if (analyzeLayout) {
    analyzeHeader raw;
    header.writeAllFieldsToRaw(raw);
  } else if (header.niftiVersion() == 1) {
    nifti_1_header raw;
    header.writeAllFieldsToRaw(raw);
  }

  std::vector<std::string> created;
  try {
    fileIO file(filename, false, useCompression);
    // Listed only after opening succeeded, so a file that could not be opened is not removed.
    created.push_back(filename);
    file.writeHeader(header);
    if (!analyzeLayout) file.writeExtensions(header, extensions);
    if (!single) {
      // Closed explicitly, since assigning over file would drop a write error.
      if (!file.close()) throw NiftiException(writeFailure(errno));
      file = fileIO(dataName, false, useCompression);
      created.push_back(dataName);
    }
    file.writeData(header, buffer);
    if (!file.close()) throw NiftiException(writeFailure(errno));
  } catch (...) {
    // file has been destroyed by now, so its handles are closed. Both halves of a pair are
    // removed, even if only the second failed.
    for (const std::string& name : created) removeIfRegularFile(name);
    throw;
  }
}

}  // namespace NiftiIO
