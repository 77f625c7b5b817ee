// The model's optional functions as the engines call them: the model's own where modelfunctions.h
// defines them, else the default.
//
//   model_custom_prior_energy(id, P, FixP)   default 0: a "custom" prior is flat within the bounds
//   model_check_common_fixed(nmeas, CFP_Tsize, CFP)   default: no warnings
//
// Include after modelfunctions.h. A fallback of lowest rank in namespace MODEL tells whether the
// model has a function of the name; it is never called.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "device/runtime.h"
#include "modelfunctions.h"

namespace MODEL {
namespace fallback {
struct NotDefined {};
}  // namespace fallback

template <typename... Args>
__host__ __device__ fallback::NotDefined model_custom_prior_energy(Args&&...);
template <typename... Args>
fallback::NotDefined model_check_common_fixed(Args&&...);
}  // namespace MODEL

namespace Orvanta {

template <typename T>
__host__ __device__ inline T customPriorEnergy(int id, const T* P, const T* FixP) {
  using Result = decltype(MODEL::model_custom_prior_energy(id, P, FixP));
  if constexpr (std::is_same<Result, MODEL::fallback::NotDefined>::value) {
    return T(0);
  } else {
    return MODEL::model_custom_prior_energy(id, P, FixP);
  }
}

template <typename T>
inline std::vector<std::string> checkCommonFixed(int nmeas, int CFP_Tsize, const T* CFP) {
  using Result = decltype(MODEL::model_check_common_fixed(nmeas, CFP_Tsize, CFP));
  if constexpr (std::is_same<Result, MODEL::fallback::NotDefined>::value) {
    return {};
  } else {
    return MODEL::model_check_common_fixed(nmeas, CFP_Tsize, CFP);
  }
}

}  // namespace Orvanta
