#include "orvanta/partMatrixFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace Orvanta {
namespace {

constexpr std::int64_t kMaxValues = std::int64_t(1) << 31;  // rows x cols stays below this
constexpr std::size_t kChunk = 1 << 12;                      // values converted per pass

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string systemReason() { return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string(); }

[[noreturn]] void writeFailure(const std::string& path, const std::string& what) {
  throw PartMatrixError("Cannot write the part matrix file " + quoted(path) + ": " + what);
}

void checkWriteSize(const std::string& path, int rows, int cols) {
  if (rows < 0 || cols < 0)
    writeFailure(path, "negative size " + std::to_string(rows) + " x " + std::to_string(cols));
  if (std::int64_t(rows) * cols >= kMaxValues)
    writeFailure(path, std::to_string(rows) + " x " + std::to_string(cols) + " values are too many (2^31 or more)");
}

template <typename T>
void writeValues(const std::string& path, int rows, int cols, const T* values) {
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
  if (std::fwrite(header, sizeof(header), 1, file_) != 1 || std::fwrite(&byteCount, sizeof(byteCount), 1, file_) != 1)
    fail("writing failed" + systemReason());
}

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
  if (static_cast<std::int64_t>(count) > expected_ - written_)
    fail("more than the " + std::to_string(expected_) + " values of its header");
  errno = 0;
  if (count > 0 && std::fwrite(values, sizeof(double), count, file_) != count) fail("writing failed" + systemReason());
  written_ += static_cast<std::int64_t>(count);
}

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
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    const std::string reason = "closing failed" + systemReason();
    if (regular_) std::remove(path_.c_str());
    writeFailure(path_, reason);
  }
}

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

void PartMatrixReader::readColumns(std::int64_t first, std::int64_t count, double* dst) {
  checkedCount();
  if (first < 0 || count < 0 || first + count > header_.cols)
    readFailure(path_, "columns " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                           " are not among its " + std::to_string(header_.cols));
  const std::size_t n = static_cast<std::size_t>(count) * static_cast<std::size_t>(header_.rows);
  const std::int64_t offset = 16 + 8 * first * header_.rows;
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
      std::fread(dst, sizeof(double), n, file_.get()) != n)
    readFailure(path_, "it ends before column " + std::to_string(first + count - 1));
}

std::vector<double> PartMatrixReader::readValues() {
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
