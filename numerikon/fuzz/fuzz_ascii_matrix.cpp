// libFuzzer harness for the text matrix reader.
// Input: one mode byte, then the file's text. Mode bit 0 picks the sized reader, with
// 1 + bits 1-2 rows and bits 3-5 columns; otherwise the reader finds the size itself.
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "numerikon/asciimatrix.h"
#include "utils/fuzz/fuzzInput.h"

namespace {

// Every element, so that a matrix of the wrong shape or with unset storage shows.
double sumOf(const Matrix& m) {
  double sum = 0;
  if (m.Ncols() == 0) return sum;  // rows may then run to the largest int
  for (int r = 1; r <= m.Nrows(); ++r)
    for (int c = 1; c <= m.Ncols(); ++c) sum += m(r, c);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzSupport::defaultMaxLen(argc, argv, 4096);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const FuzzSupport::TempFile file("fuzz_ascii_matrix", data + 1, size - 1, ".txt");
  volatile double sink = 0;
  try {
    if (mode & 1) {
      const int rows = 1 + ((mode >> 1) & 3);
      const int cols = (mode >> 3) & 7;
      const Matrix m = NUMERIKON::read_ascii_matrix(file.path(), rows, cols);
      if (m.Nrows() != rows || m.Ncols() != cols) __builtin_trap();
      sink = sumOf(m);
    } else {
      const Matrix m = NUMERIKON::read_ascii_matrix(file.path());
      sink = sumOf(m);
      std::ifstream in(file.path());
      (void)NUMERIKON::skip_alpha(in);
    }
  } catch (const std::runtime_error&) {
  }
  (void)sink;
  return 0;
}
