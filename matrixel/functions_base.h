#ifndef MATRIXEL_FUNCTIONS_BASE_H
#define MATRIXEL_FUNCTIONS_BASE_H

#include <armadillo>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "matrixel/logandsign.h"

namespace matrixel {

namespace detail {

// Armadillo names a singular inverse differently from the text the rest of the
// system expects; the type of the error is kept.
template <typename F>
decltype(auto) translating_errors(F&& f)
{
  try {
    return f();
  } catch (const std::runtime_error& e) {
    if (std::strcmp(e.what(), "inv(): matrix is singular") == 0)
      throw std::runtime_error("inv(): matrix seems singular");
    throw;
  }
}

// Evaluate any Armadillo matrix or expression into dst (dst may be an operand).
template <typename eT, typename T>
void evaluate_into(arma::Mat<eT>& dst, const arma::Base<eT, T>& x)
{
  translating_errors([&]() -> void { dst = x.get_ref(); });
}

template <typename eT, typename T>
arma::Mat<eT> evaluate(const arma::Base<eT, T>& x)
{
  arma::Mat<eT> out;
  evaluate_into(out, x);
  return out;
}

// Operand traits: a type of this layer enters Armadillo as its mx_arma_type,
// a plain Armadillo type as itself.
template <typename T, typename = void>
struct has_mx_arma_type : std::false_type {};

template <typename T>
struct has_mx_arma_type<T, std::void_t<typename T::mx_arma_type>> : std::true_type {};

template <typename T, bool is_mx = has_mx_arma_type<T>::value>
struct operand_of
{
  static constexpr bool valid = arma::is_arma_type<T>::value;
  static constexpr bool mx = false;
  using type = T;
};

template <typename T>
struct operand_of<T, true>
{
  static constexpr bool valid = true;
  static constexpr bool mx = true;
  using type = typename T::mx_arma_type;
};

template <typename T>
using arma_t = typename operand_of<T>::type;

template <typename X, typename Y>
inline constexpr bool binary_operands =
  operand_of<X>::valid && operand_of<Y>::valid && (operand_of<X>::mx || operand_of<Y>::mx);

template <typename X>
inline constexpr bool unary_operand = operand_of<X>::mx;

template <typename X>
const arma_t<X>& as_arma(const X& x)
{
  return x;
}

template <typename eT, typename T>
arma::Mat<eT> abs_of(const arma::Base<eT, T>& X)
{
  return translating_errors([&] { return arma::Mat<eT>(arma::abs(X.get_ref())); });
}

}  // namespace detail

// ---- extremes ---------------------------------------------------------------
// A dense operand is scanned in column-major order and NaN is never taken; a
// diagonal view covers the diagonal entries only; anything else is evaluated first.

template <typename eT, typename T>
eT Minimum(const arma::Base<eT, T>& X)
{
  if constexpr (std::is_same_v<T, arma::diagview<eT>>)
    return arma::min(X.get_ref());
  else if constexpr (std::is_same_v<T, arma::Mat<eT>>)
    return X.get_ref().min();
  else
    return detail::evaluate(X).min();
}

template <typename eT, typename T>
eT Maximum(const arma::Base<eT, T>& X)
{
  if constexpr (std::is_same_v<T, arma::diagview<eT>>)
    return arma::max(X.get_ref());
  else if constexpr (std::is_same_v<T, arma::Mat<eT>>)
    return X.get_ref().max();
  else
    return detail::evaluate(X).max();
}

template <typename eT, typename T>
eT MinimumAbsoluteValue(const arma::Base<eT, T>& X)
{
  const arma::Mat<eT> a = detail::abs_of(X);
  return a.min();
}

template <typename eT, typename T>
eT MaximumAbsoluteValue(const arma::Base<eT, T>& X)
{
  const arma::Mat<eT> a = detail::abs_of(X);
  return a.max();
}

// ---- sums and trace --------------------------------------------------------

template <typename eT, typename T>
eT Sum(const arma::Base<eT, T>& X)
{
  return detail::translating_errors([&] { return eT(arma::accu(X.get_ref())); });
}

template <typename eT, typename T>
eT SumSquare(const arma::Base<eT, T>& X)
{
  return detail::translating_errors([&] { return eT(arma::accu(arma::square(X.get_ref()))); });
}

template <typename eT, typename T>
eT SumAbsoluteValue(const arma::Base<eT, T>& X)
{
  return detail::translating_errors([&] { return eT(arma::accu(arma::abs(X.get_ref()))); });
}

// An unevaluated product is handed to Armadillo as it is, which forms only its diagonal.
template <typename eT, typename T>
eT Trace(const arma::Base<eT, T>& X)
{
  return detail::translating_errors([&] { return eT(arma::trace(X.get_ref())); });
}

// ---- norms -----------------------------------------------------------------

// Largest column sum of absolute values.
template <typename eT, typename T>
eT Norm1(const arma::Base<eT, T>& X)
{
  const arma::Mat<eT> sums = arma::sum(arma::abs(X.get_ref()), 0);
  return arma::max(arma::vectorise(sums));
}

// Largest row sum of absolute values.
template <typename eT, typename T>
eT NormInfinity(const arma::Base<eT, T>& X)
{
  const arma::Mat<eT> sums = arma::sum(arma::abs(X.get_ref()), 1);
  return arma::max(arma::vectorise(sums));
}

// ---- determinants ----------------------------------------------------------

template <typename eT, typename T>
MXLogAndSign<eT> LogDeterminant(const arma::Base<eT, T>& X)
{
  eT value = 0;
  eT sign = 0;
  const bool ok = arma::log_det(value, sign, X.get_ref());
  if (!ok) return MXLogAndSign<eT>(std::numeric_limits<eT>::quiet_NaN(), 0);
  return MXLogAndSign<eT>(value, static_cast<int>(sign));
}

}  // namespace matrixel

#endif
