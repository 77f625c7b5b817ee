#ifndef VOXELSET_STOREVALUE_H
#define VOXELSET_STOREVALUE_H

#include <cmath>
#include <limits>
#include <type_traits>

namespace VOXELSET {

// Store a double into an element of type T. Floating types round to nearest;
// integer types truncate toward zero, clamp to the type's range, and take 0 for NaN,
// so no conversion is undefined.
template <class T>
inline T store_as(double value)
{
  if constexpr (std::is_floating_point<T>::value) {
    return static_cast<T>(value);
  } else {
    if (std::isnan(value)) return T(0);
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<T>::max());
    if (value <= lowest) return std::numeric_limits<T>::min();
    if (value >= highest) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
  }
}

// Convert an element of type S into type D: integer and floating sources go through
// double, so integer destinations get the same defined clamping as store_as.
template <class D, class S>
inline D convert_value(S value)
{
  if constexpr (std::is_same<D, S>::value) {
    return value;
  } else if constexpr (std::is_floating_point<D>::value) {
    return static_cast<D>(value);
  } else if constexpr (std::is_integral<S>::value && sizeof(S) <= sizeof(D) &&
                       std::is_signed<S>::value == std::is_signed<D>::value) {
    return static_cast<D>(value);
  } else {
    return store_as<D>(static_cast<double>(value));
  }
}

}  // namespace VOXELSET

#endif
