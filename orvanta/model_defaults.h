// The model's optional functions as the engines call them: the model's own where modelfunctions.h
// defines them, else the default.
//
//   model_custom_prior_energy(id, P, FixP)   default 0: a "custom" prior is flat within the bounds
//   model_check_common_fixed(nmeas, CFP_Tsize, CFP)   default: no warnings
//
// Include after modelfunctions.h. A fallback of lowest rank in namespace MODEL tells whether the
// model has a function of the name that takes the arguments; it is declared only, never called.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "device/runtime.h"
#include "modelfunctions.h"

namespace MODEL {
namespace fallback {
struct NotDefined {};
// Takes any argument through a conversion of its own, so that every function of the model that
// accepts the arguments ranks before the fallback.
struct AnyArgument {
  template <typename A>
  __host__ __device__ AnyArgument(const A&);
};
}  // namespace fallback

__host__ __device__ fallback::NotDefined model_custom_prior_energy(fallback::AnyArgument, fallback::AnyArgument,
                                                                    fallback::AnyArgument);
fallback::NotDefined model_check_common_fixed(fallback::AnyArgument, fallback::AnyArgument, fallback::AnyArgument);
}  // namespace MODEL

namespace Orvanta {

namespace detail {

// Whether the model has a function of the name taking these arguments: the type a call returns.
template <typename Result>
using ModelDefines = std::integral_constant<bool, !std::is_same<Result, MODEL::fallback::NotDefined>::value>;

template <typename T>
__host__ __device__ inline T customPriorEnergyOf(std::true_type, int id, const T* P, const T* FixP) {
  return MODEL::model_custom_prior_energy(id, P, FixP);
}
template <typename T>
__host__ __device__ inline T customPriorEnergyOf(std::false_type, int, const T*, const T*) {
  return T(0);
}

template <typename T>
inline std::vector<std::string> checkCommonFixedOf(std::true_type, int nmeas, int CFP_Tsize, const T* CFP) {
  return MODEL::model_check_common_fixed(nmeas, CFP_Tsize, CFP);
}
template <typename T>
inline std::vector<std::string> checkCommonFixedOf(std::false_type, int, int, const T*) {
  return {};
}

}  // namespace detail

template <typename T>
__host__ __device__ inline T customPriorEnergy(int id, const T* P, const T* FixP) {
  using Defined = detail::ModelDefines<decltype(MODEL::model_custom_prior_energy(id, P, FixP))>;
  return detail::customPriorEnergyOf(Defined(), id, P, FixP);
}

template <typename T>
inline std::vector<std::string> checkCommonFixed(int nmeas, int CFP_Tsize, const T* CFP) {
  using Defined = detail::ModelDefines<decltype(MODEL::model_check_common_fixed(nmeas, CFP_Tsize, CFP))>;
  return detail::checkCommonFixedOf(Defined(), nmeas, CFP_Tsize, CFP);
}

}  // namespace Orvanta
