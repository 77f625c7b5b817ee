// Smallest program of the device layer in the fitting programs' style: creates the device context,
// stages a few voxels, runs the toy kernel and checks each step. Built by both backends; without a
// device the cuda build ends at the first check with the runtime's error text and status 255.
#include <cstdio>
#include <vector>

#include "device/runtime.h"
#include "device/tests/toy_kernel.h"
#include "orvanta/checkCudaStep.h"

int main() {
  void* probe = nullptr;
  cudaMalloc(&probe, 4);
  cudaFree(probe);
  checkCudaStep("init_gpu");

  const int nmeas = 6, ncfp = 4, slots = 16;
  std::vector<double> meas(slots * nmeas, 1.0), params(2 * slots, 0.5), cfp(nmeas * ncfp, 1.0), cost(slots);
  double *dMeas, *dParams, *dCfp, *dCost;
  cudaMalloc(&dMeas, meas.size() * sizeof(double));
  cudaMalloc(&dParams, params.size() * sizeof(double));
  cudaMalloc(&dCfp, cfp.size() * sizeof(double));
  cudaMalloc(&dCost, cost.size() * sizeof(double));
  cudaMemcpy(dMeas, meas.data(), meas.size() * sizeof(double), cudaMemcpyHostToDevice);
  cudaMemcpy(dParams, params.data(), params.size() * sizeof(double), cudaMemcpyHostToDevice);
  cudaMemcpy(dCfp, cfp.data(), cfp.size() * sizeof(double), cudaMemcpyHostToDevice);
  checkCudaStep("Copying toy data to GPU\n");

  DEVICE_LAUNCH(toy::cost_kernel<double>, dim3(slots / toy::kVoxelsPerBlock), dim3(toy::kThreadsPerBlock),
                toy::sharedBytes<double>(nmeas, ncfp))(nmeas, ncfp, dMeas, dParams, dCfp, dCost);
  checkCudaStep("Toy kernel");
  cudaMemcpy(cost.data(), dCost, cost.size() * sizeof(double), cudaMemcpyDeviceToHost);
  checkCudaStep("Copying toy costs from GPU");
  std::printf("device_probe: cost of slot 0 = %.6f\n", cost[0]);
  return 0;
}
