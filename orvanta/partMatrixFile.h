// Part matrix files: the binary files in which the study programs exchange a part's data.
//
// Layout, in the machine's byte order: cols (int32), rows (int32), byte count 8 x rows x cols
// (int64), then the rows x cols doubles column by column (one column per voxel, so a voxel's values
// are contiguous: the voxel-major layout of the device buffers).
//
//   Orvanta::writePartMatrix(dir + "/BIC", 1, nvox, bic.data());        // throws on failure
//
//   Orvanta::PartMatrixReader reader(dir + "/data");                      // never throws
//   if (reader.rows() < 1 || reader.cols() < 1) ...                       // 0 when unreadable
//   std::vector<double> values(size_t(reader.rows()) * reader.cols());
//   reader.readValues(values.data());                                     // throws PartMatrixError
//
//   Orvanta::PartMatrix m = Orvanta::readPartMatrix(path);                // header and values at once
//
//   Orvanta::PartMatrixWriter writer(path, nmeas, nvox);                  // column by column
//   for (...) writer.append(voxelValues, nmeas);
//   writer.finish();                                                      // else the file is removed
//
// Every failure is a PartMatrixError whose text names the file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orvanta {

class PartMatrixError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read that the system failed (not a file shorter than its header says): the error number tells why.
class PartMatrixReadError : public PartMatrixError {
 public:
  PartMatrixReadError(const std::string& message, int errorNumber) : PartMatrixError(message), errorNumber_(errorNumber) {}
  int errorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

struct PartMatrixHeader {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  std::int64_t byteCount = 0;
};

// A part matrix held in memory, column-major: value (r, c) at values[c x rows + r].
struct PartMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<double> values;

  double& operator()(int r, int c) { return values[static_cast<std::size_t>(c) * rows + r]; }
  double operator()(int r, int c) const { return values[static_cast<std::size_t>(c) * rows + r]; }
  const double* column(int c) const { return values.data() + static_cast<std::size_t>(c) * rows; }
};

// Writes rows x cols values (column-major; float values are widened) to `path`, truncating an existing
// file. Throws PartMatrixError naming the file when it cannot be opened or written (a regular file left
// incomplete is removed), or when a count is negative or rows x cols is not below 2^31.
void writePartMatrix(const std::string& path, int rows, int cols, const double* values);
void writePartMatrix(const std::string& path, int rows, int cols, const float* values);
void writePartMatrix(const std::string& path, const PartMatrix& matrix);

// Writes a part matrix file in pieces, so that no caller needs the whole matrix at once: the header on
// construction, then the values in column-major order over any number of append calls. A regular file
// that does not receive its rows x cols values and finish() is removed. Every failure is a
// PartMatrixError naming the file.
class PartMatrixWriter {
 public:
  // Opens (truncates) `path` and writes the header; rows and cols as for writePartMatrix.
  PartMatrixWriter(std::string path, int rows, int cols);
  ~PartMatrixWriter();
  PartMatrixWriter(const PartMatrixWriter&) = delete;
  PartMatrixWriter& operator=(const PartMatrixWriter&) = delete;

  // The next `count` values (float values are widened); more than the header gives are refused.
  void append(const double* values, std::size_t count);
  void append(const float* values, std::size_t count);
  // Checks that every value came and closes the file.
  void finish();

 private:
  [[noreturn]] void fail(const std::string& what);

  std::string path_;
  std::FILE* file_ = nullptr;
  bool regular_ = false;
  std::int64_t expected_ = 0;
  std::int64_t written_ = 0;
};

// A part matrix file written in place: the header, then room for rows x cols values mapped into
// memory, so that several threads can fill its columns at once. The room is reserved on creation, so
// a full disk is a PartMatrixError there rather than a fault later, and the file's descriptor is
// closed once mapped, so that any number of files can be filled at once (up to the mappings a process
// may hold). Until finish(), the values are whatever was stored; a mapping destroyed without finish()
// removes its file.
class PartMatrixMapping {
 public:
  PartMatrixMapping(std::string path, int rows, int cols);
  ~PartMatrixMapping();
  PartMatrixMapping(PartMatrixMapping&& other) noexcept;
  PartMatrixMapping(const PartMatrixMapping&) = delete;
  PartMatrixMapping& operator=(const PartMatrixMapping&) = delete;
  PartMatrixMapping& operator=(PartMatrixMapping&&) = delete;

  double* values() { return values_; }
  // Unmaps the file, which then holds every value; opens and closes it once more, so that an error
  // that the file system reports on closing is a PartMatrixError (and the file is removed).
  void finish();

 private:
  void release();
  // Releases everything, removes the file and throws PartMatrixError with the reason.
  [[noreturn]] void failAndRemove(const std::string& reason);

  std::string path_;  // empty once the file is complete, or removed
  int fd_ = -1;
  void* map_ = nullptr;
  std::size_t mapBytes_ = 0;
  double* values_ = nullptr;
};

// Reads a part matrix file: the header on construction, the values on request.
class PartMatrixReader {
 public:
  // Opens `path` and reads its header. A file that cannot be opened, or is shorter than the header,
  // leaves the counts 0 (opened() and hasHeader() tell which).
  explicit PartMatrixReader(std::string path);

  bool opened() const { return file_ != nullptr; }
  bool hasHeader() const { return hasHeader_; }
  const PartMatrixHeader& header() const { return header_; }
  int rows() const { return header_.rows; }
  int cols() const { return header_.cols; }
  const std::string& path() const { return path_; }
  // The status of the file it opened (fstat), whatever now stands under its name; false when it
  // opened none or the system fails.
  bool openedStatus(struct stat& info) const { return file_ && ::fstat(fileno(file_.get()), &info) == 0; }

  // Reads all rows x cols values, column by column, into dst (rows x cols elements; converted to float
  // for a float destination). Throws PartMatrixError naming the file when the file could not be read,
  // a count is not positive, rows x cols is not below 2^31, the byte count is not 8 x rows x cols, or
  // the file holds fewer values than that. Call it once.
  void readValues(double* dst);
  void readValues(float* dst);
  std::vector<double> readValues();

  // The checks of readValues without reading anything.
  void checkValues() { checkedCount(); }
  // Reads columns [first, first + count) into dst (count x rows values), after the checks of readValues.
  // May be called any number of times, in any order; throws PartMatrixError for a range outside the
  // matrix or a failed read.
  // Reads with positioned reads, on the OpenMP pool's threads when there are many columns.
  void readColumns(std::int64_t first, std::int64_t count, double* dst);
  // Columns (ascending) holding a value that is not finite once converted to T (double or float),
  // after the checks of readValues; reads the file once, in pieces on the OpenMP pool.
  template <typename T>
  std::vector<std::int64_t> nonFiniteColumns();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::size_t checkedCount();

  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  PartMatrixHeader header_;
  bool hasHeader_ = false;
};

// Header and values at once, with the checks of readValues (and a clear error for a missing file).
PartMatrix readPartMatrix(const std::string& path);

}  // namespace Orvanta
