// Per-thread random numbers on the device: an XORWOW generator (Marsaglia's xorshift with a Weyl
// sequence, period 2^192 - 2^32) with the generator library's state type and calls.
//
//   __global__ void setup_kernel(curandState* states, double seed) {
//     const int i = blockIdx.x * blockDim.x + threadIdx.x;        // one state per slot
//     curand_init(static_cast<unsigned long long>(seed), i, 0, &states[i]);
//   }
//   ...
//   curandState local = states[slot];                             // work on a copy, store it back
//   const double u = curand_uniform_double(&local);               // in (0, 1]
//   const double z = curand_normal_double(&local);                // standard normal
//   states[slot] = local;
//
// curand_init(seed, subsequence, offset, &state) starts the stream of `seed` at
// subsequence x 2^67 + offset draws, so states seeded with the same seed and different
// subsequences never overlap, and the same (seed, subsequence, offset) always gives the same stream,
// whichever thread or backend runs it. Normals come in Box-Muller pairs; the second value of a pair
// is kept in the state and returned by the next call of the same precision.
#pragma once

#include <cmath>
#include <type_traits>

#include "device/runtime.h"
#include "device/xorwow_core.h"

struct curandStateXORWOW {
  unsigned int d;              // Weyl counter
  unsigned int v[5];           // xorshift words
  int hasSpareNormal;          // curand_normal has a value kept
  int hasSpareNormalDouble;    // curand_normal_double has a value kept
  float spareNormal;
  double spareNormalDouble;
};
typedef struct curandStateXORWOW curandState_t;
typedef struct curandStateXORWOW curandState;

// The calls are device code: nvcc, or any source of the CPU backend.
#if defined(__CUDACC__) || !defined(DEVICE_CUDA_RUNTIME)

namespace device {
namespace xorwow {
#if defined(__CUDACC__)
// The jump matrices, built with the library (see gen/xorwow_jumps.cpp); emitted only by sources
// that seed a generator.
__host__ __device__ __forceinline__ const unsigned int* jumpMatrix(int entry) {
  static const unsigned int jumpTable[kJumpEntries * kJumpWords] = {
#include "device/xorwow_jumps.inc"
  };
  return jumpTable + static_cast<long>(entry) * kJumpWords;
}
#else
extern const unsigned int jumpTable[kJumpEntries * kJumpWords];
inline const unsigned int* jumpMatrix(int entry) { return jumpTable + static_cast<long>(entry) * kJumpWords; }
#endif

// splitmix64 step: spreads a seed over the state words.
__host__ __device__ __forceinline__ unsigned long long mixSeed(unsigned long long& x) {
  unsigned long long z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Advances the xorshift words by n x 2^(first entry's power) steps, using table entries from `base`.
__host__ __device__ __forceinline__ void jump(unsigned int* v, unsigned long long n, int base) {
  for (int k = 0; n != 0; ++k, n >>= 1)
    if (n & 1ull) applyJump(jumpMatrix(base + k), v);
}
}  // namespace xorwow
}  // namespace device

// Skips n draws.
__host__ __device__ __forceinline__ void skipahead(unsigned long long n, curandStateXORWOW* state) {
  device::xorwow::jump(state->v, n, 0);
  state->d += static_cast<unsigned int>(n) * device::xorwow::kWeylIncrement;  // mod 2^32
}

// Skips n subsequences of 2^67 draws (2^67 steps leave the Weyl counter unchanged).
__host__ __device__ __forceinline__ void skipahead_sequence(unsigned long long n, curandStateXORWOW* state) {
  device::xorwow::jump(state->v, n, 64);
}

__host__ __device__ __forceinline__ void curand_init(unsigned long long seed, unsigned long long subsequence,
                                                     unsigned long long offset, curandStateXORWOW* state) {
  unsigned long long mix = seed;
  unsigned long long a = device::xorwow::mixSeed(mix);
  unsigned long long b = device::xorwow::mixSeed(mix);
  unsigned long long c = device::xorwow::mixSeed(mix);
  state->v[0] = static_cast<unsigned int>(a);
  state->v[1] = static_cast<unsigned int>(a >> 32);
  state->v[2] = static_cast<unsigned int>(b);
  state->v[3] = static_cast<unsigned int>(b >> 32);
  state->v[4] = static_cast<unsigned int>(c);
  if ((state->v[0] | state->v[1] | state->v[2] | state->v[3] | state->v[4]) == 0u) state->v[4] = 1u;  // never all zero
  state->d = static_cast<unsigned int>(c >> 32);
  state->hasSpareNormal = 0;
  state->hasSpareNormalDouble = 0;
  state->spareNormal = 0.0f;
  state->spareNormalDouble = 0.0;
  skipahead_sequence(subsequence, state);
  skipahead(offset, state);
}

// The next 32 random bits.
__host__ __device__ __forceinline__ unsigned int curand(curandStateXORWOW* state) {
  device::xorwow::shift(state->v);
  state->d += device::xorwow::kWeylIncrement;
  return state->v[4] + state->d;
}

// Uniform in (0, 1]: (x + 1/2) / 2^32 in single precision (1 is reached by rounding).
__host__ __device__ __forceinline__ float curand_uniform(curandStateXORWOW* state) {
  return static_cast<float>(curand(state)) * 2.3283064365386963e-10f + 1.16415321826934814e-10f;
}

// Uniform in (0, 1] with 53 random bits: (k + 1) / 2^53, k from two draws.
__host__ __device__ __forceinline__ double curand_uniform_double(curandStateXORWOW* state) {
  const unsigned long long hi = curand(state);
  const unsigned long long lo = curand(state);
  const unsigned long long k = ((hi << 32) | lo) >> 11;
  return static_cast<double>(k + 1) * 1.1102230246251565e-16;
}

namespace device {
namespace xorwow {
template <class Real>
__host__ __device__ __forceinline__ Real uniform(curandStateXORWOW* state) {
  if constexpr (std::is_same_v<Real, float>)
    return curand_uniform(state);
  else
    return curand_uniform_double(state);
}

// Box-Muller on two uniforms of precision Real: the value kept from the last pair if there is
// one, else the first of a new pair, keeping the second.
template <class Real>
__host__ __device__ __forceinline__ Real normal(curandStateXORWOW* state, int& hasSpare, Real& spare) {
  using std::cos;
  using std::log;
  using std::sin;
  using std::sqrt;
  if (hasSpare) {
    hasSpare = 0;
    return spare;
  }
  const Real u1 = uniform<Real>(state);
  const Real u2 = uniform<Real>(state);
  const Real r = sqrt(Real(-2) * log(u1));
  const Real angle = Real(6.283185307179586) * u2;
  spare = r * sin(angle);
  hasSpare = 1;
  return r * cos(angle);
}
}  // namespace xorwow
}  // namespace device

// Standard normal.
__host__ __device__ __forceinline__ float curand_normal(curandStateXORWOW* state) {
  return device::xorwow::normal(state, state->hasSpareNormal, state->spareNormal);
}

__host__ __device__ __forceinline__ double curand_normal_double(curandStateXORWOW* state) {
  return device::xorwow::normal(state, state->hasSpareNormalDouble, state->spareNormalDouble);
}

__host__ __device__ __forceinline__ float curand_log_normal(curandStateXORWOW* state, float mean, float stddev) {
  return expf(mean + stddev * curand_normal(state));
}

__host__ __device__ __forceinline__ double curand_log_normal_double(curandStateXORWOW* state, double mean,
                                                                   double stddev) {
  return exp(mean + stddev * curand_normal_double(state));
}

#endif  // device code
