// Host-side helpers shared by the fitting engines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "modelparameters.h"

namespace Orvanta {

// The voxel slot named by --debug: the text read as a base-10 integer (0 without leading digits).
inline int debugVoxelIndex(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// The first NPARAMS entries of a per-parameter vector, converted to Out.
template <typename Out, typename In>
std::array<Out, NPARAMS> firstParams(const std::vector<In>& values, const char* what) {
  if (values.size() < static_cast<std::size_t>(NPARAMS))
    throw std::invalid_argument(std::string(what) + ": fewer entries than model parameters");
  std::array<Out, NPARAMS> out{};
  for (int i = 0; i < NPARAMS; ++i) out[i] = static_cast<Out>(values[i]);
  return out;
}

}  // namespace Orvanta
