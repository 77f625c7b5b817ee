// libFuzzer harness for the text matrix reader.
// Input: one mode byte, then the file's text. Mode bit 0 picks the sized reader, with
// 1 + bits 1-2 rows and bits 3-5 columns; otherwise the reader finds the size itself, and with
// bit 1 the file is read as the fitting program reads its tables: values and unread tokens at once.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "numerikon/asciimatrix.h"
#include "numerikon/fuzz/matrixSum.h"
#include "utils/fuzz/fuzzInput.h"

using FuzzSupport::sumOf;

namespace {

bool sameValues(const Matrix& a, const Matrix& b) {
  if (a.Nrows() != b.Nrows() || a.Ncols() != b.Ncols()) return false;
  if (a.Ncols() == 0) return true;
  for (int r = 1; r <= a.Nrows(); ++r)
    for (int c = 1; c <= a.Ncols(); ++c) {
      const double x = a(r, c), y = b(r, c);
      if (std::memcmp(&x, &y, sizeof x) != 0) return false;
    }
  return true;
}

// The values and unread tokens of one read, against the plain read of the same file.
void readWithUnreadTokens(const std::string& path) {
  Matrix values;
  std::vector<NUMERIKON::UnreadToken> unread;
  bool opened = false;
  bool failed = false;
  try {
    opened = NUMERIKON::read_ascii_matrix(path, values, unread);
  } catch (const std::runtime_error&) {
    failed = true;
  }
  if (!opened && !failed) __builtin_trap();  // the file is there
  bool plainFailed = false;
  Matrix plain;
  try {
    plain = NUMERIKON::read_ascii_matrix(path);
  } catch (const std::runtime_error&) {
    plainFailed = true;
  }
  if (failed != plainFailed || (!failed && !sameValues(values, plain))) __builtin_trap();
  if (failed) return;
  // A data line's token lies within its row and line; a skipped line's first token is no number.
  for (const NUMERIKON::UnreadToken& token : unread) {
    if (token.text.empty() || token.row < 1 || token.column < 1 || token.column > token.lineTokens)
      __builtin_trap();
    if (token.skippedLine && (token.column != 1 || token.row > values.Nrows() + 1 || NUMERIKON::isNumber(token.text) ||
                              token.outOfRange))
      __builtin_trap();
    if (!token.skippedLine && (token.row > values.Nrows() || token.lineTokens != values.Ncols())) __builtin_trap();
  }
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
    } else if (mode & 2) {
      readWithUnreadTokens(file.path());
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
