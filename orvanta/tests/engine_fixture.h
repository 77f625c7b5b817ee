// A small sub-part on the device for the result engines: voxel slots with known parameter sets,
// the tensor model's common fixed parameters and b-value scales.
#pragma once

#include <cmath>
#include <vector>

#include "device/runtime.h"
#include "modelfunctions.h"
#include "modelparameters.h"

namespace orvanta_test {

template <typename T>
class DeviceBuffer {
 public:
  explicit DeviceBuffer(const std::vector<T>& host) : count_(host.size()) {
    cudaMalloc(&ptr_, count_ * sizeof(T));
    cudaMemcpy(ptr_, host.data(), count_ * sizeof(T), cudaMemcpyHostToDevice);
  }
  explicit DeviceBuffer(std::size_t count) : DeviceBuffer(std::vector<T>(count, T(-12345))) {}
  ~DeviceBuffer() { cudaFree(ptr_); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  T* get() const { return ptr_; }
  std::vector<T> host() const {
    std::vector<T> out(count_);
    cudaMemcpy(out.data(), ptr_, count_ * sizeof(T), cudaMemcpyDeviceToHost);
    return out;
  }

 private:
  T* ptr_ = nullptr;
  std::size_t count_;
};

// nmeas measurements: gradient directions spread by a golden-angle spiral, b-values 0 and 1000.
template <typename T>
std::vector<T> tensorCFP(int nmeas) {
  std::vector<T> cfp;
  for (int m = 0; m < nmeas; m++) {
    const double z = 1 - 2 * (m + 0.5) / nmeas;
    const double r = std::sqrt(1 - z * z);
    const double phi = 2.399963229728653 * m;
    cfp.push_back(T(r * std::cos(phi)));
    cfp.push_back(T(r * std::sin(phi)));
    cfp.push_back(T(z));
    cfp.push_back(T(m % 8 == 0 ? 0 : 1000));
  }
  return cfp;
}

// A plausible tensor per slot, varied with the slot number.
template <typename T>
std::vector<T> tensorParams(int slot) {
  return {T(800 + 10 * slot), T(1.2 + 0.05 * slot), T(0.1), T(-0.05), T(0.6), T(0.02), T(0.4 + 0.01 * slot)};
}

// The model's signal for one slot's parameter set, measurement by measurement.
template <typename T>
std::vector<double> tensorSignal(const std::vector<T>& P, const std::vector<T>& cfp, T scale, int nmeas) {
  std::vector<double> s(nmeas);
  const double Pd[NPARAMS] = {double(P[0]), double(P[1]), double(P[2]), double(P[3]),
                              double(P[4]), double(P[5]), double(P[6])};
  const double F[1] = {double(scale)};
  for (int m = 0; m < nmeas; m++) {
    const double C[4] = {double(cfp[4 * m]), double(cfp[4 * m + 1]), double(cfp[4 * m + 2]), double(cfp[4 * m + 3])};
    s[m] = MODEL::model_signal(Pd, C, F);
  }
  return s;
}

}  // namespace orvanta_test
