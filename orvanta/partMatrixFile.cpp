/*
 * Stores matrices of doubles in a binary file and reads them back: a 16-byte header (columns and
 * rows as 32-bit integers, then the byte count of the values as a 64-bit one), followed by the
 * values column by column in the machine's byte order. A file is written either as a stream or
 * through a memory mapping, and both ways delete an incomplete regular file unless finish
 * succeeds. On the reading side the header is checked against the file before values are handed
 * out. Failures are thrown as exceptions that carry the path.
 */
#include "orvanta/partMatrixFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Orvanta {
namespace {

constexpr std::int64_t kMaxValues = std::int64_t(1) << 31;  // rows x cols stays below this
// As doubles this is 32 KiB, so float data passes through a small buffer instead of a second array
// of full size.
constexpr std::size_t kChunk = 1 << 12;                      // values converted per pass

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Callers set errno to 0 before the system call, so that an older error is not reported as the
// cause; with errno still 0 the message gets no reason. The text has to be built before any
// cleanup, which may change errno.
std::string systemReason() { return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string(); }

[[noreturn]] void writeFailure(const std::string& path, const std::string& what) {
  throw PartMatrixError("Cannot write the part matrix file " + quoted(path) + ": " + what);
}

// The product is formed in 64 bits because it can exceed int: 50000 x 50000 = 2500000000 is above
// 2147483648 and is refused. Zero rows or columns pass and give a file that is only a header.
void checkWriteSize(const std::string& path, int rows, int cols) {
  if (rows < 0 || cols < 0)
    writeFailure(path, "negative size " + std::to_string(rows) + " x " + std::to_string(cols));
  if (std::int64_t(rows) * cols >= kMaxValues)
    writeFailure(path, std::to_string(rows) + " x " + std::to_string(cols) + " values are too many (2^31 or more)");
}

template <typename T>
void writeValues(const std::string& path, int rows, int cols, const T* values) {
  // Size and pointer are checked before the writer opens the path, since opening empties a file
  // that is already there.
  checkWriteSize(path, rows, cols);
  const std::int64_t count = std::int64_t(rows) * cols;
  if (count > 0 && !values) writeFailure(path, "no values given");
  PartMatrixWriter writer(path, rows, cols);
  writer.append(values, static_cast<std::size_t>(count));
  writer.finish();
}

[[noreturn]] void readFailure(const std::string& path, const std::string& what) {
  throw PartMatrixError("Cannot read the part matrix file " + quoted(path) + ": " + what);
}

}  // namespace

void writePartMatrix(const std::string& path, int rows, int cols, const double* values) {
  writeValues(path, rows, cols, values);
}

void writePartMatrix(const std::string& path, int rows, int cols, const float* values) {
  writeValues(path, rows, cols, values);
}

void writePartMatrix(const std::string& path, const PartMatrix& matrix) {
  // The size is compared first because values.data() carries no length. Two negative sizes can
  // match here (-2 x -3 with 6 values) and are then refused by checkWriteSize.
  if (static_cast<std::int64_t>(matrix.values.size()) != std::int64_t(matrix.rows) * matrix.cols)
    writeFailure(path, "the matrix holds " + std::to_string(matrix.values.size()) + " values, not " +
                           std::to_string(matrix.rows) + " x " + std::to_string(matrix.cols));
  writeValues(path, matrix.rows, matrix.cols, matrix.values.data());
}

PartMatrixWriter::PartMatrixWriter(std::string path, int rows, int cols) : path_(std::move(path)) {
  checkWriteSize(path_, rows, cols);
  expected_ = std::int64_t(rows) * cols;
  errno = 0;
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) writeFailure(path_, "cannot open it" + systemReason());
  // Only a regular file is removed when it stays incomplete, so no reader takes it for a result.
  struct stat info;
  regular_ = fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
  errno = 0;
  const std::int32_t header[2] = {cols, rows};
  const std::int64_t byteCount = 8 * expected_;
  // The destructor does not run for an object whose constructor throws, so fail itself closes and
  // removes the file.
  if (std::fwrite(header, sizeof(header), 1, file_) != 1 || std::fwrite(&byteCount, sizeof(byteCount), 1, file_) != 1)
    fail("writing failed" + systemReason());
}

// file_ is still set only when neither finish nor fail has run, for example when an exception
// passes through the caller; the partial file then goes.
PartMatrixWriter::~PartMatrixWriter() {
  if (!file_) return;
  std::fclose(file_);
  if (regular_) std::remove(path_.c_str());
}

void PartMatrixWriter::fail(const std::string& what) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (regular_) std::remove(path_.c_str());
  writeFailure(path_, what);
}

void PartMatrixWriter::append(const double* values, std::size_t count) {
  if (!file_) writeFailure(path_, "it is already closed");
  // An excess is found before its values are written, but it still costs the whole file: fail
  // closes and removes it.
  if (static_cast<std::int64_t>(count) > expected_ - written_)
    fail("more than the " + std::to_string(expected_) + " values of its header");
  errno = 0;
  if (count > 0 && std::fwrite(values, sizeof(double), count, file_) != count) fail("writing failed" + systemReason());
  written_ += static_cast<std::int64_t>(count);
}

// 10000 values go out as 4096, 4096 and 1808, each piece counted and checked by the double
// overload, so the file has the same format for both types.
void PartMatrixWriter::append(const float* values, std::size_t count) {
  double buffer[kChunk];
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kChunk, count - done);
    std::copy(values + done, values + done + n, buffer);
    append(buffer, n);
    done += n;
  }
}

void PartMatrixWriter::finish() {
  if (!file_) writeFailure(path_, "it is already closed");
  if (written_ != expected_)
    fail("it received " + std::to_string(written_) + " of its " + std::to_string(expected_) + " values");
  errno = 0;
  // fclose ends the stream even when it fails, so file_ is cleared first to keep the destructor
  // from closing it twice. Buffered values may reach the disk only in this call, which is why its
  // result decides whether the file is kept.
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    const std::string reason = "closing failed" + systemReason();
    if (regular_) std::remove(path_.c_str());
    writeFailure(path_, reason);
  }
}

PartMatrixMapping::PartMatrixMapping(std::string path, int rows, int cols) : path_(std::move(path)) {
  checkWriteSize(path_, rows, cols);
  const std::int64_t count = std::int64_t(rows) * cols;
  mapBytes_ = static_cast<std::size_t>(16 + 8 * count);
  errno = 0;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd_ < 0) writeFailure(path_, "cannot open it" + systemReason());
  struct stat info;
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    writeFailure(path_, "it is not a regular file");
  }
  // Reserves the blocks now, so that a full disk is an error here and not a signal at some later
  // store into the mapping. The call returns its error number instead of setting errno. The new
  // bytes read as 0, so a value the caller never fills is 0.
  const int reserved = posix_fallocate(fd_, 0, static_cast<off_t>(mapBytes_));
  if (reserved != 0)
    failAndRemove(std::string("cannot reserve its ") + std::to_string(mapBytes_) + " bytes: " +
                  std::strerror(reserved));
  errno = 0;
  map_ = mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map_ == MAP_FAILED) {
    // MAP_FAILED is not null, and release would otherwise try to unmap it.
    map_ = nullptr;
    failAndRemove("cannot map it" + systemReason());
  }
  // The mapping keeps the file: no descriptor stays open, whatever the number of files being filled.
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!closed) failAndRemove("closing failed" + systemReason());
  const PartMatrixHeader header{cols, rows, 8 * count};
  std::memcpy(map_, &header.cols, 4);
  std::memcpy(static_cast<char*>(map_) + 4, &header.rows, 4);
  std::memcpy(static_cast<char*>(map_) + 8, &header.byteCount, 8);
  // The mapping starts on a page boundary and 16 is a multiple of 8, so the doubles are aligned.
  values_ = reinterpret_cast<double*>(static_cast<char*>(map_) + 16);
}

PartMatrixMapping::PartMatrixMapping(PartMatrixMapping&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), map_(other.map_), mapBytes_(other.mapBytes_),
      values_(other.values_) {
  other.fd_ = -1;
  other.map_ = nullptr;
  other.values_ = nullptr;
  // A non-empty path_ means that the file is still to be removed. A moved-from string may keep its
  // text, and the emptied object would then delete the file its successor is filling.
  other.path_.clear();
}

void PartMatrixMapping::release() {
  if (map_) munmap(map_, mapBytes_);
  map_ = nullptr;
  values_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) std::remove(path_.c_str());
  path_.clear();
}

PartMatrixMapping::~PartMatrixMapping() { release(); }

void PartMatrixMapping::failAndRemove(const std::string& reason) {
  // Copied because release clears path_, which the message still needs.
  const std::string path = path_;
  release();
  writeFailure(path, reason);
}

void PartMatrixMapping::finish() {
  if (!map_) writeFailure(path_, "it is already closed");
  errno = 0;
  const bool unmapped = munmap(map_, mapBytes_) == 0;
  map_ = nullptr;
  values_ = nullptr;
  std::string reason = unmapped ? std::string() : "unmapping failed" + systemReason();
  // Opened and closed once more, so that a file system that reports write errors on closing
  // (network file systems do) reports those of the mapped writes.
  if (unmapped) {
    errno = 0;
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0)
      reason = "cannot open it again" + systemReason();
    else if (::close(fd) != 0)
      reason = "closing failed" + systemReason();
  }
  if (!reason.empty()) failAndRemove(reason);
  path_.clear();  // complete: kept
}

// Does not throw for a file that is missing or short; checkedCount reports that when values are
// asked for. Reading the header leaves the stream at byte 16, where readValues goes on, so a
// whole-matrix read works once per reader. readColumns and nonFiniteColumns use their own offsets
// and do not move the stream.
PartMatrixReader::PartMatrixReader(std::string path) : path_(std::move(path)) {
  file_.reset(std::fopen(path_.c_str(), "rb"));
  if (!file_) return;
  PartMatrixHeader h;
  hasHeader_ = std::fread(&h.cols, sizeof(h.cols), 1, file_.get()) == 1 &&
               std::fread(&h.rows, sizeof(h.rows), 1, file_.get()) == 1 &&
               std::fread(&h.byteCount, sizeof(h.byteCount), 1, file_.get()) == 1;
  if (hasHeader_) header_ = h;
}

// Checks the header against the file and returns rows x cols.
std::size_t PartMatrixReader::checkedCount() {
  if (!file_) readFailure(path_, "it cannot be opened");
  if (!hasHeader_) readFailure(path_, "it is shorter than its 16-byte header");
  const int rows = header_.rows;
  const int cols = header_.cols;
  const std::string size = std::to_string(rows) + " x " + std::to_string(cols);
  if (rows < 1 || cols < 1) readFailure(path_, "its size " + size + " is not positive");
  const std::int64_t count = std::int64_t(rows) * cols;
  if (count >= kMaxValues) readFailure(path_, "its size " + size + " has 2^31 or more values");
  if (header_.byteCount != 8 * count)
    readFailure(path_, "its byte count " + std::to_string(header_.byteCount) + " is not 8 x " + size + " = " +
                           std::to_string(8 * count));
  struct stat info;
  // A 3 x 5 matrix needs 16 + 120 = 136 bytes. Extra bytes are accepted, and a pipe has no size to
  // compare, so there a short input shows up only while reading.
  if (fstat(fileno(file_.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size < 16 + 8 * count)
    readFailure(path_, "it has " + std::to_string(info.st_size) + " bytes, fewer than the " +
                           std::to_string(16 + 8 * count) + " its header gives");
  return static_cast<std::size_t>(count);
}

void PartMatrixReader::readValues(double* dst) {
  const std::size_t count = checkedCount();
  if (std::fread(dst, sizeof(double), count, file_.get()) != count)
    readFailure(path_, "it ends before its " + std::to_string(count) + " values");
}

void PartMatrixReader::readValues(float* dst) {
  const std::size_t count = checkedCount();
  std::vector<double> buffer;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kChunk, count - done);
    buffer.resize(n);
    if (std::fread(buffer.data(), sizeof(double), n, file_.get()) != n)
      readFailure(path_, "it ends before its " + std::to_string(count) + " values");
    std::transform(buffer.begin(), buffer.end(), dst + done, [](double v) { return static_cast<float>(v); });
    done += n;
  }
}

namespace {

// Reads `bytes` at `offset` of descriptor fd, whatever the pieces the system returns: 0 when read,
// -1 at a short file, else the error number of a failed read.
int readFully(int fd, void* dst, std::size_t bytes, std::int64_t offset) {
  auto* out = static_cast<unsigned char*>(dst);
  while (bytes > 0) {
    // pread takes its offset as an argument and leaves the file position alone, which lets several
    // threads share one descriptor.
    const ssize_t n = pread(fd, out, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) return -1;
    out += n;
    bytes -= static_cast<std::size_t>(n);
    offset += n;
  }
  return 0;
}

[[noreturn]] void systemReadFailure(const std::string& path, int error) {
  throw PartMatrixReadError("Cannot read the part matrix file " + quoted(path) + ": " + std::strerror(error), error);
}

// Columns read by one thread at a time.
constexpr std::int64_t kColumnsPerPiece = 1024;

}  // namespace

void PartMatrixReader::readColumns(std::int64_t first, std::int64_t count, double* dst) {
  checkedCount();
  if (first < 0 || count < 0 || first + count > header_.cols)
    readFailure(path_, "columns " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                           " are not among its " + std::to_string(header_.cols));
  const int fd = fileno(file_.get());
  const std::int64_t rows = header_.rows;
  // Rounded up: 2500 columns make 3 pieces of 1024, 1024 and 452, and 0 columns make none.
  const std::int64_t pieces = (count + kColumnsPerPiece - 1) / kColumnsPerPiece;
  // Positioned reads in pieces on the OpenMP pool: the file's page cache is copied by every core.
  std::int64_t failedAt = -1;
  // An exception must not leave an OpenMP loop, so the pieces only record failures and the throw
  // comes after it. A short file returns -1 and leaves error at 0.
  int error = 0;
#pragma omp parallel for schedule(static) if (pieces > 1) reduction(max : failedAt, error)
  for (std::int64_t piece = 0; piece < pieces; piece++) {
    const std::int64_t from = first + piece * kColumnsPerPiece;
    const std::int64_t n = std::min(kColumnsPerPiece, first + count - from);
    // With first = 100 and 3 rows, piece 1 starts at column 1124: it goes to dst + 3072 and is
    // read from byte 16 + 8 * 1124 * 3 = 26992.
    const int result = readFully(fd, dst + (from - first) * rows, static_cast<std::size_t>(n * rows) * sizeof(double),
                                 16 + 8 * from * rows);
    if (result > 0) error = std::max(error, result);
    if (result != 0) failedAt = std::max(failedAt, from + n - 1);
  }
  if (error > 0) systemReadFailure(path_, error);
  if (failedAt >= 0) readFailure(path_, "it ends before column " + std::to_string(failedAt));
}

// Lists, in ascending order, the columns with a NaN or an infinity once converted to T. For float
// this includes doubles beyond its range, such as 1e300.
template <typename T>
std::vector<std::int64_t> PartMatrixReader::nonFiniteColumns() {
  checkedCount();
  const std::int64_t rows = header_.rows;
  const std::int64_t cols = header_.cols;
  const std::int64_t pieces = (cols + kColumnsPerPiece - 1) / kColumnsPerPiece;
  // One list per piece: threads append without a lock, and joining the lists in piece order keeps
  // the columns sorted.
  std::vector<std::vector<std::int64_t>> found(static_cast<std::size_t>(pieces));
  bool failed = false;
  int error = 0;
#pragma omp parallel reduction(|| : failed) reduction(max : error)
  {
    std::vector<double> buffer;
#pragma omp for schedule(static)
    for (std::int64_t piece = 0; piece < pieces; piece++) {
      const std::int64_t from = piece * kColumnsPerPiece;
      const std::int64_t n = std::min(kColumnsPerPiece, cols - from);
      buffer.resize(static_cast<std::size_t>(n * rows));
      const int result = readFully(fileno(file_.get()), buffer.data(), buffer.size() * sizeof(double), 16 + 8 * from * rows);
      if (result != 0) {
        failed = true;
        error = std::max(error, result);
        continue;
      }
      for (std::int64_t c = 0; c < n; c++) {
        bool finite = true;
        const double* column = buffer.data() + c * rows;
        for (std::int64_t r = 0; r < rows; r++) finite &= static_cast<bool>(std::isfinite(static_cast<T>(column[r])));
        if (!finite) found[static_cast<std::size_t>(piece)].push_back(from + c);
      }
    }
  }
  if (error > 0) systemReadFailure(path_, error);
  if (failed) readFailure(path_, "it ends before its " + std::to_string(rows * cols) + " values");
  std::vector<std::int64_t> columns;
  for (const std::vector<std::int64_t>& piece : found) columns.insert(columns.end(), piece.begin(), piece.end());
  return columns;
}

// The template's body is in this source file, so callers can link only against the types
// instantiated here.
template std::vector<std::int64_t> PartMatrixReader::nonFiniteColumns<double>();
template std::vector<std::int64_t> PartMatrixReader::nonFiniteColumns<float>();

std::vector<double> PartMatrixReader::readValues() {
  // The header is checked before it sizes the vector.
  std::vector<double> values(checkedCount());
  readValues(values.data());
  return values;
}

PartMatrix readPartMatrix(const std::string& path) {
  PartMatrixReader reader(path);
  PartMatrix m;
  m.values = reader.readValues();
  m.rows = reader.rows();
  m.cols = reader.cols();
  return m;
}

}  // namespace Orvanta
