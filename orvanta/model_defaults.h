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

template <typename T>
__host__ __device__ inline T customPriorEnergy(int id, const T* P, const T* FixP) {
  using Result = decltype(MODEL::model_custom_prior_energy(id, P, FixP));
  if constexpr (std::is_same<Result, MODEL::fallback::NotDefined>::value) {
    static_cast<void>(id), static_cast<void>(P), static_cast<void>(FixP);
    return T(0);
  } else {
    return MODEL::model_custom_prior_energy(id, P, FixP);
  }
}

template <typename T>
inline std::vector<std::string> checkCommonFixed(int nmeas, int CFP_Tsize, const T* CFP) {
  using Result = decltype(MODEL::model_check_common_fixed(nmeas, CFP_Tsize, CFP));
  if constexpr (std::is_same<Result, MODEL::fallback::NotDefined>::value) {
    static_cast<void>(nmeas), static_cast<void>(CFP_Tsize), static_cast<void>(CFP);
    return {};
  } else {
    return MODEL::model_check_common_fixed(nmeas, CFP_Tsize, CFP);
  }
}

}  // namespace Orvanta
