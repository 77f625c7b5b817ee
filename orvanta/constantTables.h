// Per-parameter tables in constant memory, NPARAMS entries each, read by the fitting kernels.
//
// Each engine writes its tables once per run with one copy of the whole table, in the source file
// that also holds the kernels reading them:
//
//   std::array<float, NPARAMS> lo = ...;                         // bounds converted to float
//   cudaMemcpyToSymbol(Orvanta::LMbounds_min, lo.data(), NPARAMS * sizeof(float));
//   checkCudaStep("...");
//   // device code: if (value < Orvanta::LMbounds_min[p]) ...
//
// The tables have internal linkage: every source file that includes this header has its own copy
// (so no device linking is needed). Write a table and read it from the same source file.
#pragma once

#include "device/runtime.h"
#include "modelparameters.h"

namespace Orvanta {

// Grid search: parameter index of each grid dimension (entries from nGridParams on are 0), bounds.
[[maybe_unused]] static __constant__ int gridParams[NPARAMS];
[[maybe_unused]] static __constant__ int GSbound_types[NPARAMS];
[[maybe_unused]] static __constant__ float GSbounds_min[NPARAMS];
[[maybe_unused]] static __constant__ float GSbounds_max[NPARAMS];

// Levenberg-Marquardt: bounds and fixed flags.
[[maybe_unused]] static __constant__ int LMbound_types[NPARAMS];
[[maybe_unused]] static __constant__ float LMbounds_min[NPARAMS];
[[maybe_unused]] static __constant__ float LMbounds_max[NPARAMS];
[[maybe_unused]] static __constant__ int LMfixed[NPARAMS];

// MCMC: bounds, priors (type, first and second argument) and fixed flags.
[[maybe_unused]] static __constant__ int MCbound_types[NPARAMS];
[[maybe_unused]] static __constant__ float MCbounds_min[NPARAMS];
[[maybe_unused]] static __constant__ float MCbounds_max[NPARAMS];
[[maybe_unused]] static __constant__ int MCprior_types[NPARAMS];
[[maybe_unused]] static __constant__ float MCpriors_a[NPARAMS];
[[maybe_unused]] static __constant__ float MCpriors_b[NPARAMS];
[[maybe_unused]] static __constant__ int MCfixed[NPARAMS];

}  // namespace Orvanta
