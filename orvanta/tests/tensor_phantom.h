// Synthetic diffusion tensor voxels for the engine tests: 6 b=0 and 60 b=1000 measurements on
// well-spread directions, known tensors, and the buffers the engines take ([slot][...] layouts).
#pragma once

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "modelfunctions.h"
#include "modelparameters.h"

namespace phantom {

constexpr int kB0 = 6;
constexpr int kDirections = 60;
constexpr int kMeasurements = kB0 + kDirections;
constexpr int kCFPSize = 4;  // gx, gy, gz, bval

using Params = std::array<double, NPARAMS>;

// Common fixed parameters: b=0 first, then a golden-spiral half sphere at b=1000.
inline std::vector<double> protocol() {
  std::vector<double> cfp;
  for (int m = 0; m < kB0; ++m) cfp.insert(cfp.end(), {1.0, 0.0, 0.0, 0.0});
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int k = 0; k < kDirections; ++k) {
    const double z = 1.0 - (k + 0.5) / kDirections;  // upper half sphere
    const double r = std::sqrt(1.0 - z * z);
    cfp.insert(cfp.end(), {r * std::cos(golden * k), r * std::sin(golden * k), z, 1000.0});
  }
  return cfp;
}

// Tensor with eigenvalues l1 >= l2 >= l3 (um^2/ms) along a frame rotated by the angles a, b.
inline Params tensor(double S0, double l1, double l2, double l3, double a, double b) {
  const double e1[3] = {std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b)};
  double t[3] = {-std::sin(a), std::cos(a), 0.0};
  const double e2[3] = {t[0], t[1], t[2]};
  const double e3[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  auto d = [&](int i, int j) { return l1 * e1[i] * e1[j] + l2 * e2[i] * e2[j] + l3 * e3[i] * e3[j]; };
  return {S0, d(0, 0), d(0, 1), d(0, 2), d(1, 1), d(1, 2), d(2, 2)};
}

// Mean diffusivity and fractional anisotropy of a parameter vector.
inline double meanDiffusivity(const double* p) { return (p[1] + p[4] + p[6]) / 3.0; }
inline double fractionalAnisotropy(const double* p) {
  const double md = meanDiffusivity(p);
  const double dev = (p[1] - md) * (p[1] - md) + (p[4] - md) * (p[4] - md) + (p[6] - md) * (p[6] - md) +
                     2.0 * (p[2] * p[2] + p[3] * p[3] + p[5] * p[5]);
  const double norm = p[1] * p[1] + p[4] * p[4] + p[6] * p[6] + 2.0 * (p[2] * p[2] + p[3] * p[3] + p[5] * p[5]);
  return std::sqrt(1.5 * dev / norm);
}

// Device-layout buffers of nslots voxel slots (a multiple of 8); slots past the real voxels are
// padding with zero measurements.
struct Part {
  int nslots = 0;
  int nreal = 0;
  std::vector<double> cfp = protocol();
  std::vector<double> meas;
  std::vector<double> params;
  std::vector<double> fixp;
  std::vector<Params> truth;

  double* measPtr() { return meas.data(); }
  double* paramsPtr() { return params.data(); }
  double* cfpPtr() { return cfp.data(); }
  double* fixpPtr() { return fixp.data(); }
  const double* slot(int v) const { return params.data() + static_cast<long>(v) * NPARAMS; }
};

// Signals of the given tensors with Gaussian noise of standard deviation sigma (0: noise-free),
// every slot starting from `start`.
inline Part makePart(const std::vector<Params>& truth, const Params& start, double sigma = 0.0,
                     unsigned seed = 7) {
  Part part;
  part.nreal = static_cast<int>(truth.size());
  part.nslots = (part.nreal + 7) / 8 * 8 + 8;  // at least one whole block of padding
  part.truth = truth;
  part.meas.assign(static_cast<std::size_t>(part.nslots) * kMeasurements, 0.0);
  part.fixp.assign(part.nslots, 1.0);
  part.params.resize(static_cast<std::size_t>(part.nslots) * NPARAMS);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int v = 0; v < part.nslots; ++v) {
    for (int i = 0; i < NPARAMS; ++i) part.params[v * NPARAMS + i] = start[i];
    if (v >= part.nreal) continue;
    for (int m = 0; m < kMeasurements; ++m) {
      const double s = MODEL::model_signal(truth[v].data(), part.cfp.data() + m * kCFPSize, &part.fixp[v]);
      part.meas[v * kMeasurements + m] = s + (sigma > 0 ? sigma * noise(rng) : 0.0);
    }
  }
  return part;
}

// Tensors spread over shapes and orientations.
inline std::vector<Params> variedTensors(int n, unsigned seed = 3) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Params> out;
  for (int v = 0; v < n; ++v) {
    const double l3 = 0.2 + 0.5 * u(rng);
    const double l2 = l3 + 0.6 * u(rng);
    const double l1 = l2 + 1.2 * u(rng);
    out.push_back(tensor(500.0 + 1500.0 * u(rng), l1, l2, l3, 2.0 * M_PI * u(rng), M_PI * u(rng)));
  }
  return out;
}

// Starting values and bounds of the default model description.
inline Params defaultStart() { return {1000.0, 1.0, 0.0, 0.0, 1.0, 0.0, 1.0}; }
inline std::vector<int> defaultBoundTypes() { return {1, 3, 3, 3, 3, 3, 3}; }
inline std::vector<double> defaultMin() { return {0, 0, -5, -5, 0, -5, 0}; }
inline std::vector<double> defaultMax() { return {0, 5, 5, 5, 5, 5, 5}; }
inline std::vector<int> noneFixed() { return std::vector<int>(NPARAMS, 0); }

}  // namespace phantom
