// Number text and scalar helpers: decimal text of numbers, rounding to
// integers, periodic wrapping of indices and small norms.
#ifndef NUMERIKON_SCALAR_H
#define NUMERIKON_SCALAR_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

namespace NUMERIKON {

// Text of value as stream insertion writes it; a width above 0 pads with '0'
// between the sign and the digits up to that many characters.
template <typename T>
std::string num2str(T value, int width = -1)
{
  std::ostringstream os;
  os << value;
  std::string text = os.str();
  if (width > 0 && static_cast<int>(text.size()) < width) {
    const std::size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    text.insert(sign, static_cast<std::size_t>(width) - text.size(), '0');
  }
  return text;
}

namespace detail {

inline int saturated_int(double r)
{
  if (std::isnan(r)) return 0;
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(r);
}

}  // namespace detail

inline int round(int x) { return x; }

// Nearest integer, halves away from zero. Values beyond int saturate, NaN gives 0.
inline int round(double x) { return detail::saturated_int(std::trunc(x > 0 ? x + 0.5 : x - 0.5)); }

inline int round(float x) { return round(static_cast<double>(x)); }

// floor(x + 0.5): halves go toward plus infinity.
inline double rounddouble(double x) { return std::floor(x + 0.5); }

// x wrapped into [min(x1, x2), max(x1, x2)] with period |x2 - x1| + 1.
inline int periodicclamp(int x, int x1, int x2)
{
  if (x1 > x2) std::swap(x1, x2);
  const std::int64_t d = static_cast<std::int64_t>(x2) - x1 + 1;
  std::int64_t r = (static_cast<std::int64_t>(x) - x1) % d;
  if (r < 0) r += d;
  return static_cast<int>(x1 + r);
}

inline double norm2sq(double a, double b, double c) { return a * a + b * b + c * c; }
inline float norm2sq(float a, float b, float c) { return a * a + b * b + c * c; }

// Power of two from single-precision logarithms: the smallest power not below n
// for 1 <= n <= 2^21; 0 for n <= 0.
inline int nextpow2(int n)
{
  if (n <= 0) return 0;
  const float f = static_cast<float>(n);
  const float l = std::log(f) / 0.6931472f;
  const float p = std::pow(2.0f, std::ceil(l));
  return static_cast<int>(p);
}

// Orders (value, index) pairs by value alone.
inline bool strict_less_than(std::pair<double, int> a, std::pair<double, int> b) { return a.first < b.first; }

}  // namespace NUMERIKON

#endif
