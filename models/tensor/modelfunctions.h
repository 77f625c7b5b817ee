// Device functions of the diffusion tensor model, called by the fitting kernels.
//
//   S = S0 * exp(-b' g^T D g),  b' = bval * scale / 1000
//
// with g the unit gradient direction, bval in s/mm^2 and D in um^2/ms, so that typical diffusivities
// are of order 0.1 to 3. Every function works on one measurement of one voxel:
//   P     the voxel's NPARAMS parameters (S0, Dxx, Dxy, Dxz, Dyy, Dyz, Dzz);
//   CFP   the measurement's common fixed values (gx, gy, gz, bval);
//   FixP  the voxel's fixed values (b-value scale).
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "device/runtime.h"
#include "modelparameters.h"

namespace MODEL {

// Weighted quadratic form b' g^T D g of one measurement.
template <typename T>
__host__ __device__ inline T tensor_exponent(const T* P, const T* CFP, const T* FixP) {
  const T gx = CFP[0], gy = CFP[1], gz = CFP[2];
  const T b = CFP[3] * (FixP[0] / T(1000));
  const T q = P[1] * gx * gx + P[4] * gy * gy + P[6] * gz * gz +
              T(2) * (P[2] * gx * gy + P[3] * gx * gz + P[5] * gy * gz);
  return b * q;
}

// Predicted signal of one measurement.
template <typename T>
__host__ __device__ inline T model_signal(const T* P, const T* CFP, const T* FixP) {
  using std::exp;
  return P[0] * exp(-tensor_exponent(P, CFP, FixP));
}

// Predicted signal of one measurement and its NPARAMS partial derivatives with respect to the
// parameters, written to `derivatives`; returns the signal.
template <typename T>
__host__ __device__ inline T model_signal_derivatives(const T* P, const T* CFP, const T* FixP, T* derivatives) {
  using std::exp;
  const T gx = CFP[0], gy = CFP[1], gz = CFP[2];
  const T b = CFP[3] * (FixP[0] / T(1000));
  const T q = P[1] * gx * gx + P[4] * gy * gy + P[6] * gz * gz +
              T(2) * (P[2] * gx * gy + P[3] * gx * gz + P[5] * gy * gz);
  const T attenuation = exp(-b * q);
  const T signal = P[0] * attenuation;
  const T minus_bs = -b * signal;
  derivatives[0] = attenuation;
  derivatives[1] = minus_bs * gx * gx;
  derivatives[2] = minus_bs * T(2) * gx * gy;
  derivatives[3] = minus_bs * T(2) * gx * gz;
  derivatives[4] = minus_bs * gy * gy;
  derivatives[5] = minus_bs * T(2) * gy * gz;
  derivatives[6] = minus_bs * gz * gz;
  return signal;
}

// Energy (negative log density, up to a constant) of the model's own prior for parameter `id`,
// used where the model description gives that parameter the "custom" prior. The tensor model has no
// prior of its own beyond its bounds, so every custom prior is flat.
template <typename T>
__host__ __device__ inline T model_custom_prior_energy(int /*id*/, const T* /*P*/, const T* /*FixP*/) {
  return T(0);
}

// Host check of the common fixed parameters, run once after they are read: one line of text for
// each doubtful entry, which the program prints as a warning. CFP holds nmeas rows of CFP_Tsize
// values, one row per measurement. A model without such checks returns an empty list.
template <typename T>
inline std::vector<std::string> model_check_common_fixed(int nmeas, int CFP_Tsize, const T* CFP) {
  std::vector<std::string> warnings;
  for (int m = 0; m < nmeas; ++m) {
    const T* row = CFP + static_cast<long long>(m) * CFP_Tsize;
    const double bval = double(row[3]);
    const double length = std::sqrt(double(row[0]) * row[0] + double(row[1]) * row[1] + double(row[2]) * row[2]);
    std::ostringstream text;
    text << "Measurement " << m + 1 << " (column " << m + 1 << " of the gradient table): ";
    if (bval < 0) {
      text << "the b-value " << bval << " is negative";
    } else if (bval > 0 && length == 0) {
      text << "the b-value " << bval << " has a gradient direction of length 0";
    } else if (bval > 0 && (length < 0.9 || length > 1.1)) {
      text << "the b-value " << bval << " has a gradient direction of length " << length << ", not 1";
    } else {
      continue;
    }
    warnings.push_back(text.str());
  }
  return warnings;
}

}  // namespace MODEL
