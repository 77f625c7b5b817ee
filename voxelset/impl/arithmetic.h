// Voxel-wise arithmetic and threshold members of volume<T>. Included by the per-type
// instantiation units through impl/definitions.h.
#ifndef VOXELSET_IMPL_ARITHMETIC_H
#define VOXELSET_IMPL_ARITHMETIC_H

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "voxelset/impl/helpers.h"
#include "voxelset/sizecompare.h"
#include "voxelset/statistics.h"

namespace VOXELSET {
namespace detail {

// The low bits of an integer result in T (two's complement wrap-around).
template <class T>
inline T wrap_to(int64_t r)
{
  return static_cast<T>(static_cast<typename std::make_unsigned<T>::type>(static_cast<uint64_t>(r)));
}

// Element operations in T's own arithmetic: IEEE for the floating types; integers are
// combined in 64 bits and keep their low bits, and division truncates toward zero with
// 0 for a zero divisor.
struct add_elements
{
  template <class T>
  T operator()(T a, T b) const
  {
    if constexpr (std::is_floating_point<T>::value)
      return a + b;
    else
      return wrap_to<T>(static_cast<int64_t>(a) + static_cast<int64_t>(b));
  }
};

struct subtract_elements
{
  template <class T>
  T operator()(T a, T b) const
  {
    if constexpr (std::is_floating_point<T>::value)
      return a - b;
    else
      return wrap_to<T>(static_cast<int64_t>(a) - static_cast<int64_t>(b));
  }
};

struct multiply_elements
{
  template <class T>
  T operator()(T a, T b) const
  {
    if constexpr (std::is_floating_point<T>::value)
      return a * b;
    else
      return wrap_to<T>(static_cast<int64_t>(a) * static_cast<int64_t>(b));
  }
};

struct divide_elements
{
  template <class T>
  T operator()(T a, T b) const
  {
    if constexpr (std::is_floating_point<T>::value)
      return a / b;
    else
      return b == 0 ? T(0) : wrap_to<T>(static_cast<int64_t>(a) / static_cast<int64_t>(b));
  }
};

template <class T, class Op>
void combine_with_scalar(T* data, int64_t n, T val, Op op)
{
  for (int64_t i = 0; i < n; ++i) data[i] = op(data[i], val);
}

// out[i] = op(out[i], right[i mod m]) for i < n (n a multiple of m, m > 0).
template <class T, class Op>
void combine_cyclic_right(T* out, int64_t n, const T* right, int64_t m, Op op)
{
  for (int64_t start = 0; start < n; start += m) {
    T* block = out + start;
    for (int64_t j = 0; j < m; ++j) block[j] = op(block[j], right[j]);
  }
}

// out[i] = op(left[i mod m], out[i]) for i < n (n a multiple of m, m > 0).
template <class T, class Op>
void combine_cyclic_left(T* out, int64_t n, const T* left, int64_t m, Op op)
{
  for (int64_t start = 0; start < n; start += m) {
    T* block = out + start;
    for (int64_t j = 0; j < m; ++j) block[j] = op(left[j], block[j]);
  }
}

// The voxel-wise size rule: sizes equal over the lower dimensionality, and an operand
// with elements wherever the other has some.
template <class T>
bool combinable(const volume<T>& a, const volume<T>& b)
{
  if (!samesize(a, b, -1, false)) return false;
  return (a.totalElements() == 0) == (b.totalElements() == 0);
}

// In place: target op= source repeated cyclically. A source that shares memory with the
// target in any other way than as the same buffer is read from a copy, so every element
// is combined with the value the source held before the operation.
template <class T, class Op>
void combine_in_place(volume<T>& target, const volume<T>& source, Op op, const char* message)
{
  if (target.dimensionality() < source.dimensionality() || !combinable(target, source)) imthrow(message, 3);
  T* out = target.nsfbegin();
  const int64_t n = target.totalElements();
  const int64_t m = source.totalElements();
  if (n == 0) return;
  const T* right = source.fbegin();
  std::vector<T> copy;
  if (shares_buffer(target, source) && !(right == out && m == n)) {
    copy.assign(right, right + m);
    right = copy.data();
  }
  combine_cyclic_right(out, n, right, m, op);
}

// a op b into a new volume shaped (and with the properties of) the operand of higher
// dimensionality; a is always the left operand.
template <class T, class Op>
volume<T> combine_into_new(const volume<T>& a, const volume<T>& b, Op op, const char* message)
{
  if (!combinable(a, b)) imthrow(message, 3);
  if (a.dimensionality() < b.dimensionality()) {
    volume<T> result(b);
    const int64_t n = result.totalElements();
    if (n > 0) combine_cyclic_left(result.nsfbegin(), n, a.fbegin(), a.totalElements(), op);
    else result.negateSpline();
    return result;
  }
  volume<T> result(a);
  combine_in_place(result, b, op, message);
  return result;
}

// Inside test of binarise and threshold; a NaN is never inside.
template <class T>
inline bool inside_range(T v, T lowerth, T upperth, threshtype tt)
{
  if (tt == exclusive) return lowerth < v && v < upperth;
  return lowerth <= v && v <= upperth;
}

}  // namespace detail

// ---- scalar forms ----

template <class T>
T volume<T>::operator=(T val)
{
  T* p = nsfbegin();
  for (int64_t i = 0; i < nElements; ++i) p[i] = val;
  return val;
}

template <class T>
const volume<T>& volume<T>::operator+=(T val)
{
  detail::combine_with_scalar(nsfbegin(), nElements, val, detail::add_elements());
  return *this;
}

template <class T>
const volume<T>& volume<T>::operator-=(T val)
{
  detail::combine_with_scalar(nsfbegin(), nElements, val, detail::subtract_elements());
  return *this;
}

template <class T>
const volume<T>& volume<T>::operator*=(T val)
{
  detail::combine_with_scalar(nsfbegin(), nElements, val, detail::multiply_elements());
  return *this;
}

template <class T>
const volume<T>& volume<T>::operator/=(T val)
{
  detail::combine_with_scalar(nsfbegin(), nElements, val, detail::divide_elements());
  return *this;
}

template <class T>
volume<T> volume<T>::operator+(T val) const
{
  volume<T> result(*this);
  result += val;
  return result;
}

template <class T>
volume<T> volume<T>::operator-(T val) const
{
  volume<T> result(*this);
  result -= val;
  return result;
}

template <class T>
volume<T> volume<T>::operator*(T val) const
{
  volume<T> result(*this);
  result *= val;
  return result;
}

template <class T>
volume<T> volume<T>::operator/(T val) const
{
  volume<T> result(*this);
  result /= val;
  return result;
}

// ---- voxel-wise forms ----

namespace detail {
const char* const add_message = "Attempted to add images of different sizes";
const char* const subtract_message = "Attempted to subtract images of different sizes";
const char* const multiply_message = "Attempted to multiply images of different sizes";
const char* const divide_message = "Attempted to divide images of different sizes";
}  // namespace detail

template <class T>
const volume<T>& volume<T>::operator+=(const volume<T>& source)
{
  detail::combine_in_place(*this, source, detail::add_elements(), detail::add_message);
  return *this;
}

template <class T>
const volume<T>& volume<T>::operator-=(const volume<T>& source)
{
  detail::combine_in_place(*this, source, detail::subtract_elements(), detail::subtract_message);
  return *this;
}

template <class T>
const volume<T>& volume<T>::operator*=(const volume<T>& source)
{
  detail::combine_in_place(*this, source, detail::multiply_elements(), detail::multiply_message);
  return *this;
}

template <class T>
const volume<T>& volume<T>::operator/=(const volume<T>& source)
{
  detail::combine_in_place(*this, source, detail::divide_elements(), detail::divide_message);
  return *this;
}

template <class T>
volume<T> volume<T>::operator+(const volume<T>& vol2) const
{
  return detail::combine_into_new(*this, vol2, detail::add_elements(), detail::add_message);
}

template <class T>
volume<T> volume<T>::operator-(const volume<T>& vol2) const
{
  return detail::combine_into_new(*this, vol2, detail::subtract_elements(), detail::subtract_message);
}

template <class T>
volume<T> volume<T>::operator*(const volume<T>& vol2) const
{
  return detail::combine_into_new(*this, vol2, detail::multiply_elements(), detail::multiply_message);
}

template <class T>
volume<T> volume<T>::operator/(const volume<T>& vol2) const
{
  return detail::combine_into_new(*this, vol2, detail::divide_elements(), detail::divide_message);
}

// ---- thresholds ----

template <class T>
void volume<T>::binarise(T lowerth, T upperth, threshtype tt, bool invert)
{
  const T inside = invert ? T(0) : T(1);
  const T outside = invert ? T(1) : T(0);
  T* p = nsfbegin();
  for (int64_t i = 0; i < nElements; ++i) p[i] = detail::inside_range(p[i], lowerth, upperth, tt) ? inside : outside;
}

template <class T>
void volume<T>::binarise(T thresh)
{
  binarise(thresh, max(), inclusive, false);
}

template <class T>
void volume<T>::threshold(T lowerth, T upperth, threshtype tt)
{
  T* p = nsfbegin();
  for (int64_t i = 0; i < nElements; ++i)
    if (!detail::inside_range(p[i], lowerth, upperth, tt)) p[i] = T(0);
}

template <class T>
void volume<T>::threshold(T thresh)
{
  threshold(thresh, max(), inclusive);
}

}  // namespace VOXELSET

#endif
