// Bi-exponential decay: S = S0 (f exp(-b d1) + (1 - f) exp(-b d2)), b = bval / 1000.
// Parameters: S0, f, d1, d2. Common fixed parameter: the b-value of each measurement (s/mm^2).
// No per-voxel fixed parameters.
#pragma once

#include <array>

#define NPARAMS 4
#define NCFP 1
#define NFIXP 0

namespace MODEL {
inline constexpr int CFP_size[NCFP] = {1};
inline constexpr std::array<int, NFIXP> FixP_size = {};
}  // namespace MODEL
