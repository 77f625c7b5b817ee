// The MCMC chains of the engine with the scalar likelihood: the baseline of the benchmark.
#pragma once

#include <vector>

namespace bench_mcmc {

// Seconds that burn-in and recording take for nslots voxel slots ([slot][...] buffers as the engine
// takes them; params is updated in place), with the engine's schedule and options and no bounds
// other than the given ones, no priors and no fixed parameters.
double scalarReferenceSeconds(int nslots, int nmeas, int CFP_Tsize, std::vector<double>& meas,
                              std::vector<double>& params, std::vector<double>& cfp, std::vector<double>& fixp,
                              const std::vector<int>& boundTypes, const std::vector<double>& lo,
                              const std::vector<double>& hi, bool rician);

}  // namespace bench_mcmc
