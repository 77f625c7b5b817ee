// libFuzzer harness for the part matrix reader.
// Input: one mode byte, then the file. Mode bit 0 reads doubles through readPartMatrix, otherwise
// floats through PartMatrixReader::readValues into a destination sized from the header.
#include <cstdint>
#include <vector>

#include "orvanta/partMatrixFile.h"
#include "utils/fuzz/fuzzInput.h"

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
    if (mode & 1) {
      const Orvanta::PartMatrix m = Orvanta::readPartMatrix(file.path());
      if (m.values.size() != static_cast<size_t>(m.rows) * m.cols) __builtin_trap();
      for (int c = 0; c < m.cols; ++c)
        for (int r = 0; r < m.rows; ++r) sink = sink + m(r, c);
    } else {
      Orvanta::PartMatrixReader reader(file.path());
      const int64_t count = int64_t(reader.rows()) * reader.cols();
      // A destination for every value the file can hold; one value when the header promises more,
      // so that a reader that accepts such a header writes out of bounds.
      const bool fits = reader.rows() > 0 && reader.cols() > 0 && fileSize >= 16 && count <= int64_t(fileSize - 16) / 8;
      std::vector<float> values(fits ? static_cast<size_t>(count) : 1);
      reader.readValues(values.data());
      for (float v : values) sink = sink + v;
    }
  } catch (const Orvanta::PartMatrixError&) {
  }
  (void)sink;
  return 0;
}
