// Conversions between the wide in-memory header fields and the narrow on-disk ones.
#ifndef NIFTI_NIFTINARROWING_H
#define NIFTI_NIFTINARROWING_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "nifti/NiftiZen.h"

namespace NiftiIO {

// double to float, saturating to +-infinity instead of overflowing.
inline float toFloat(double v) {
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return v > 0 ? HUGE_VALF : -HUGE_VALF;
  return static_cast<float>(v);
}

// On-disk float vox_offset to int64 by truncation; a value no int64 can hold becomes -1,
// which header validation refuses.
inline int64_t offsetFromFloat(float v) {
  if (!(v > -9.2e18f && v < 9.2e18f)) return -1;
  return static_cast<int64_t>(v);
}

// Narrowing with (checked) or without (as a cast would) refusal of values that do not fit.
class Narrower {
 public:
  explicit Narrower(bool check) : check_(check) {}

  template <class To>
  To integer(int64_t v, const std::string& field) const {
    if (check_ && (v < std::numeric_limits<To>::min() || v > std::numeric_limits<To>::max())) refuse(field, std::to_string(v));
    return static_cast<To>(v);
  }
  // 8-bit code fields accept both the signed and the unsigned reading of a byte.
  char byte(int64_t v, const std::string& field) const {
    if (check_ && (v < -128 || v > 255)) refuse(field, std::to_string(v));
    return static_cast<char>(static_cast<unsigned char>(v & 0xFF));
  }
  float real(double v, const std::string& field) const {
    if (check_ && std::isfinite(v) && std::fabs(v) > FLT_MAX) refuse(field, std::to_string(v));
    return toFloat(v);
  }
  // v for an on-disk field of type Field (or of its elements): as it is where the types match,
  // otherwise through the narrowing above for that type (char holds an 8-bit code).
  template <class Field, class Value>
  std::remove_extent_t<Field> to(Value v, const std::string& field) const {
    using To = std::remove_extent_t<Field>;
    if constexpr (std::is_same_v<To, Value>)
      return v;
    else if constexpr (std::is_same_v<To, char>)
      return byte(v, field);
    else if constexpr (std::is_floating_point_v<To>)
      return real(v, field);
    else
      return integer<To>(v, field);
  }
  float offsetToFloat(int64_t v) const {
    const float f = static_cast<float>(v);
    if (check_ && static_cast<double>(f) != static_cast<double>(v)) refuse("vox_offset", std::to_string(v));
    return f;
  }

 private:
  bool check_;
  [[noreturn]] static void refuse(const std::string& field, const std::string& value) {
    throw NiftiException("Error: " + field + " = " + value + " cannot be stored in a 348-byte header");
  }
};

}  // namespace NiftiIO

#endif
