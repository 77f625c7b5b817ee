// libFuzzer harness for the part matrix reader.
// Input: one mode byte, then the file. Mode bit 1 reads columns: bits 2-4 give the first column and
// bits 5-7 their count, checked against the whole matrix and its columns that are not finite.
// Otherwise bit 0 reads doubles through readPartMatrix, else floats through
// PartMatrixReader::readValues into a destination sized from the header.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "orvanta/partMatrixFile.h"
#include "utils/fuzz/fuzzInput.h"

namespace {

// Whether the file can hold every value its header promises.
bool valuesFit(const Orvanta::PartMatrixReader& reader, size_t fileSize) {
  const int64_t count = int64_t(reader.rows()) * reader.cols();
  return reader.rows() > 0 && reader.cols() > 0 && fileSize >= 16 && count <= int64_t(fileSize - 16) / 8;
}

bool sameBytes(const double* a, const double* b, int64_t count) {
  return count == 0 || std::memcmp(a, b, static_cast<size_t>(count) * sizeof(double)) == 0;
}

template <typename T>
std::vector<int64_t> nonFiniteColumnsOf(const Orvanta::PartMatrix& m) {
  std::vector<int64_t> columns;
  for (int c = 0; c < m.cols; ++c)
    for (int r = 0; r < m.rows; ++r)
      if (!std::isfinite(static_cast<T>(m(r, c)))) {
        columns.push_back(c);
        break;
      }
  return columns;
}

void readInColumns(const std::string& path, size_t fileSize, uint8_t mode) {
  Orvanta::PartMatrixReader reader(path);
  const int64_t rows = reader.rows();
  const int64_t first = (mode >> 2) & 7;
  const int64_t count = (mode >> 5) & 7;
  // A range inside the matrix gets a destination of its size; any other one a single value, so that
  // a reader that accepts it writes out of bounds.
  const bool inside = valuesFit(reader, fileSize) && first + count <= reader.cols();
  std::vector<double> columns(inside && count > 0 ? static_cast<size_t>(count * rows) : 1);
  reader.readColumns(first, count, columns.data());
  if (!inside) __builtin_trap();
  Orvanta::PartMatrix whole;
  try {
    whole = Orvanta::readPartMatrix(path);
  } catch (const Orvanta::PartMatrixError&) {
    __builtin_trap();  // the columns were read
  }
  if (!sameBytes(columns.data(), whole.column(static_cast<int>(first)), count * rows)) __builtin_trap();
  // Columns read again one by one, last first.
  std::vector<double> column(static_cast<size_t>(rows));
  for (int64_t c = whole.cols - 1; c >= 0; --c) {
    reader.readColumns(c, 1, column.data());
    if (!sameBytes(column.data(), whole.column(static_cast<int>(c)), rows)) __builtin_trap();
  }
  if (reader.nonFiniteColumns<double>() != nonFiniteColumnsOf<double>(whole)) __builtin_trap();
  if (reader.nonFiniteColumns<float>() != nonFiniteColumnsOf<float>(whole)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzSupport::defaultMaxLen(argc, argv, 4096);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const size_t fileSize = size - 1;
  const FuzzSupport::TempFile file("fuzz_part_matrix", data + 1, fileSize);
  volatile double sink = 0;
  try {
    if (mode & 2) {
      readInColumns(file.path(), fileSize, mode);
    } else if (mode & 1) {
      const Orvanta::PartMatrix m = Orvanta::readPartMatrix(file.path());
      if (m.values.size() != static_cast<size_t>(m.rows) * m.cols) __builtin_trap();
      for (int c = 0; c < m.cols; ++c)
        for (int r = 0; r < m.rows; ++r) sink = sink + m(r, c);
    } else {
      Orvanta::PartMatrixReader reader(file.path());
      const int64_t count = int64_t(reader.rows()) * reader.cols();
      // A destination for every value the file can hold; one value when the header promises more,
      // so that a reader that accepts such a header writes out of bounds.
      std::vector<float> values(valuesFit(reader, fileSize) ? static_cast<size_t>(count) : 1);
      reader.readValues(values.data());
      for (float v : values) sink = sink + v;
    }
  } catch (const Orvanta::PartMatrixError&) {
  }
  (void)sink;
  return 0;
}
