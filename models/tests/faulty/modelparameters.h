// Spherical mean of a stick, S = S0 sqrt(pi / (4x)) erf(sqrt(x)) with x = b D (b = bval / 1000), with
// a mistake chosen per voxel: the tests' model of what the fitting program does with a model's faults.
// Parameters: S0, D (um^2/ms). Common fixed parameter: the b-value of each measurement (s/mm^2).
// Per-voxel fixed parameter: the fault, 0 none, 1 the branch for b = 0 left out (the signal is NaN
// there), 2 the derivatives with the wrong sign.
#pragma once

#include <array>

#define NPARAMS 2
#define NCFP 1
#define NFIXP 1

namespace MODEL {
inline constexpr int CFP_size[NCFP] = {1};
inline constexpr std::array<int, NFIXP> FixP_size = {1};
}  // namespace MODEL
