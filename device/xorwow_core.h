// XORWOW core (Marsaglia's xorshift with a Weyl sequence): the step shared by the generator and
// the program that builds its jump tables. State: five 32-bit xorshift words and the Weyl counter.
#pragma once

#if defined(__CUDACC__)
#define DEVICE_XORWOW_FN __host__ __device__ __forceinline__
#else
#define DEVICE_XORWOW_FN inline
#endif

namespace device {
namespace xorwow {

constexpr unsigned int kWeylIncrement = 362437u;
constexpr int kWords = 5;
constexpr int kBits = 32 * kWords;
// Jump tables: entries 0..63 advance by 2^k steps, entries 64..127 by 2^(67 + k) steps (one subsequence
// is 2^67 steps). Each entry is a 160 x 160 bit matrix stored as 160 columns of five words.
constexpr int kJumpEntries = 128;
constexpr int kSubsequenceLog2 = 67;
constexpr int kJumpWords = kBits * kWords;

// Advances the xorshift words by one step (the linear part of the generator).
DEVICE_XORWOW_FN void shift(unsigned int* v) {
  const unsigned int t = v[0] ^ (v[0] >> 2);
  v[0] = v[1];
  v[1] = v[2];
  v[2] = v[3];
  v[3] = v[4];
  v[4] = (v[4] ^ (v[4] << 4)) ^ (t ^ (t << 1));
}

// v := M v over GF(2), M given as 160 columns of five words.
DEVICE_XORWOW_FN void applyJump(const unsigned int* matrix, unsigned int* v) {
  unsigned int out[kWords] = {0, 0, 0, 0, 0};
  for (int j = 0; j < kBits; ++j) {
    if ((v[j / 32] >> (j % 32)) & 1u) {
      const unsigned int* column = matrix + j * kWords;
      for (int k = 0; k < kWords; ++k) out[k] ^= column[k];
    }
  }
  for (int k = 0; k < kWords; ++k) v[k] = out[k];
}

}  // namespace xorwow
}  // namespace device
