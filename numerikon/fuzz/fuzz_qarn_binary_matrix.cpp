// libFuzzer harness for the QARN and binary matrix readers.
// Input: one mode byte, then the file. Mode bit 0 picks the binary reader, whose target matrix
// starts empty, 1 x 4 or 3 x 4 (bits 1-2); otherwise the QARN reader.
#include <cstdint>
#include <stdexcept>

#include "numerikon/binarymatrix.h"
#include "numerikon/qarnmatrix.h"
#include "utils/fuzz/fuzzInput.h"

namespace {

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
  volatile double sink = 0;
  if (mode & 1) {
    const FuzzSupport::TempFile file("fuzz_binary_matrix", data + 1, size - 1, ".bin");
    static const int shapes[4][2] = {{0, 0}, {1, 4}, {3, 4}, {0, 0}};
    const int* shape = shapes[(mode >> 1) & 3];
    Matrix m(shape[0], shape[1]);
    m = 7.0;
    const int status = NUMERIKON::read_binary_matrix(m, file.path());
    if (status != 0 && (m.Nrows() != shape[0] || m.Ncols() != shape[1])) __builtin_trap();
    sink = sumOf(m);
    sink = sumOf(NUMERIKON::read_binary_matrix(file.path()));
  } else {
    const FuzzSupport::TempFile file("fuzz_qarn_matrix", data + 1, size - 1, ".mat");
    try {
      sink = sumOf(NUMERIKON::read_qarn(file.path()));
    } catch (const std::runtime_error&) {
    }
  }
  (void)sink;
  return 0;
}
