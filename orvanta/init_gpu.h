// Start-up of the GPU for a run of the fitting program.
#pragma once

#include <sys/time.h>

namespace Orvanta {

// Creates the GPU context on the runtime's current device, reports its number and prefers shared
// memory to L1 cache. Ends the process on a GPU error.
void init_gpu();

// Seconds from b to a.
double timeval_diff(const struct timeval* a, const struct timeval* b);

}  // namespace Orvanta
