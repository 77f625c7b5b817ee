// Build-time constants of the diffusion tensor model.
//
// Parameters (in this order): S0, Dxx, Dxy, Dxz, Dyy, Dyz, Dzz.
// Common fixed parameters, per measurement: the gradient direction (3 values) and the b-value
// (1 value, s/mm^2). Per-voxel fixed parameter: a b-value scale (1 value; 1 means none).
#pragma once

#define NPARAMS 7
#define NCFP 2
#define NFIXP 1
// The model's functions also work on SIMD packs of measurements (CPU backend).
#define MODEL_SIMD_PACKS 1

namespace MODEL {
inline constexpr int CFP_size[NCFP] = {3, 1};
inline constexpr int FixP_size[NFIXP] = {1};
}  // namespace MODEL
