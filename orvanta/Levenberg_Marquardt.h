// Levenberg-Marquardt engine: refines every voxel slot's parameters in place on the device.
//
//   Orvanta::Levenberg_Marquardt<double> lm(model.getBound_types(), model.getBounds_min(),
//                                           model.getBounds_max(), model.getFixed());
//   lm.run(nvox, nmeas, CFP_Tsize, FixP_Tsize, meas, params, CFP, FixP);   // device buffers
//
// The kernel minimises the sum of squared residuals of each slot with damped Gauss-Newton steps:
// (JtJ + lambda D) delta = Jt r, with D = diag(JtJ) (Marquardt scaling) or the identity with
// --no_Marquardt. lambda is divided by 10 after an accepted step and multiplied by 10 after a
// rejected one; a step is accepted only when its cost is finite and lower. Bounded parameters are
// projected onto their limits, fixed parameters keep their values. The search stops after
// --iterLevMar iterations, when the relative cost decrease or the step falls below the working
// precision, or when lambda grows past any useful size. A slot whose signal or derivatives (of free
// parameters) are not finite at the start gets NaN for every parameter. The run records the slots
// that accepted no step although their first step promised a decrease (unmovedSlots).
#pragma once

#include <array>
#include <vector>

#include "modelparameters.h"

namespace Orvanta {

template <typename T>
class Levenberg_Marquardt {
 public:
  Levenberg_Marquardt(std::vector<int> bound_types, std::vector<T> bounds_min, std::vector<T> bounds_max,
                      std::vector<int> fixed);
  ~Levenberg_Marquardt();
  Levenberg_Marquardt(const Levenberg_Marquardt&) = delete;
  Levenberg_Marquardt& operator=(const Levenberg_Marquardt&) = delete;

  // One pass over the nvox voxel slots of a sub-part; params is updated in place.
  void run(int nvox, int nmeas, int CFP_Tsize, int FixP_Tsize, T* meas, T* params, T* CFP, T* FixP);

  int maxIterations() const { return max_iters; }
  bool marquardt() const { return use_Marquardt; }
  bool debugOn() const { return debug_on; }
  int debugVoxel() const { return debugVOX; }
  // Of the first `slots` slots of the last run, those that could not move: no step was accepted
  // although the first one promised a decrease well above rounding (0 without iterations).
  int unmovedSlots(int slots) const;

 private:
  int max_iters;
  bool use_Marquardt;
  std::array<int, NPARAMS> bound_types_host{};
  std::array<float, NPARAMS> bounds_min_host{};
  std::array<float, NPARAMS> bounds_max_host{};
  std::array<int, NPARAMS> fixed_host{};
  bool debug_on;
  int debugVOX = 0;
  unsigned char* unmoved_gpu = nullptr;  // per slot of the last run: 1 when it could not move
  int unmoved_slots = 0;                 // slots unmoved_gpu holds
  std::vector<unsigned char> unmoved_host;
};

}  // namespace Orvanta
