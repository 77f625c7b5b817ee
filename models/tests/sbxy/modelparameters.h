// Ball and stick with the stick's direction given by its x and y components, z = sqrt(1 - x^2 - y^2):
// the tests' model of one that is not finite everywhere within its bounds. Outside the unit circle
// x^2 + y^2 = 1 the signal is NaN; on it (sticks in the xy plane) the signal is finite but the
// derivatives with respect to x and y are not.
// Parameters: S0, f (stick fraction), d (um^2/ms), x, y. Common fixed parameters, per measurement:
// the gradient direction (3 values) and the b-value (1 value, s/mm^2).
#pragma once

#include <array>

#define NPARAMS 5
#define NCFP 2
#define NFIXP 0

namespace MODEL {
inline constexpr int CFP_size[NCFP] = {3, 1};
inline constexpr std::array<int, NFIXP> FixP_size = {};
}  // namespace MODEL
