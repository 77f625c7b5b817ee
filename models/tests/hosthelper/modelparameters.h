// Mono-exponential decay S = S0 exp(-b D), b = bval / 1000, whose helper is a plain C++ function, not
// __host__ __device__: the CUDA build must refuse it (scripts/check-cuda-build). Parameters: S0, D.
#pragma once

#include <array>

#define NPARAMS 2
#define NCFP 1
#define NFIXP 0

namespace MODEL {
inline constexpr int CFP_size[NCFP] = {1};
inline constexpr std::array<int, NFIXP> FixP_size = {};
}  // namespace MODEL
