// Writes the XORWOW jump matrices as a C initialiser list: entry k < 64 is A^(2^k), entry 64 + k is
// A^(2^(67 + k)), with A the 160 x 160 bit matrix of one xorshift step; each matrix is 160 columns
// of five words. Usage: xorwow_jumps <output file>
#include <array>
#include <cstdio>
#include <vector>

#include "device/xorwow_core.h"

namespace {

using device::xorwow::kBits;
using device::xorwow::kWords;
using Matrix = std::vector<unsigned int>;  // kBits columns of kWords words

Matrix oneStep() {
  Matrix m(kBits * kWords, 0u);
  for (int j = 0; j < kBits; ++j) {
    unsigned int v[kWords] = {0, 0, 0, 0, 0};
    v[j / 32] = 1u << (j % 32);
    device::xorwow::shift(v);
    for (int k = 0; k < kWords; ++k) m[j * kWords + k] = v[k];
  }
  return m;
}

Matrix square(const Matrix& m) {
  Matrix out(m);
  for (int j = 0; j < kBits; ++j) device::xorwow::applyJump(m.data(), out.data() + j * kWords);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xorwow_jumps <output file>\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "xorwow_jumps: cannot open %s for writing\n", argv[1]);
    return 1;
  }
  std::vector<Matrix> entries;
  Matrix power = oneStep();  // A^(2^k) for k = 0, 1, ...
  for (int k = 0; k < device::xorwow::kSubsequenceLog2 + 64; ++k) {
    if (k < 64) entries.push_back(power);
    if (k >= device::xorwow::kSubsequenceLog2) entries.push_back(power);
    power = square(power);
  }
  // entries now holds 0..63 then 67..130 in order.
  bool ok = entries.size() == static_cast<std::size_t>(device::xorwow::kJumpEntries);
  for (const Matrix& m : entries)
    for (std::size_t i = 0; i < m.size(); ++i)
      ok = std::fprintf(out, "0x%08xu,%s", m[i], (i % 10 == 9) ? "\n" : "") > 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "xorwow_jumps: failed to write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
