// Index mappings of extrapolation.
#include <cmath>
#include <sstream>

#include "voxelset/volume.h"

namespace VOXELSET {

// The C++ remainder takes the sign of x, so a negative one is shifted up: x = -1 with n = 5 gives
// -1 and then 4. n must not be 0.
int64_t periodic_index(int64_t x, int64_t n)
{
  const int64_t r = x % n;
  return r < 0 ? r + n : r;
}

// Folds x with a period of twice the width, so the edge index is repeated: with x1 = 0 and x2 = 3,
// x = 4 gives 3, x = 5 gives 2 and x = -1 gives 0.
int64_t mirrorclamp(int64_t x, int64_t x1, int64_t x2)
{
  if (x1 > x2) std::swap(x1, x2);
  if (x1 == x2) return x1;
  const int64_t width = x2 - x1 + 1;
  const int64_t a = x1 + periodic_index(x - x1, 2 * width);
  return a <= x2 ? a : 2 * x2 + 1 - a;
}

KNOTWEAVER::ExtrapolationType translate_extrapolation_type(extrapolation ep)
{
  switch (ep) {
    case extraslice: return KNOTWEAVER::Constant;
    case mirror: return KNOTWEAVER::Mirror;
    case periodic: return KNOTWEAVER::Periodic;
    case zeropad:
    case constpad:
    case boundsassert:
    case boundsexception: return KNOTWEAVER::Zeros;
    case userextrapolation:
      imthrow("translate_extrapolation_type: userextrapolation not implemented for spline interpolation", 10);
  }
  imthrow("translate_extrapolation_type: I am lost", 10);
}

}  // namespace VOXELSET
