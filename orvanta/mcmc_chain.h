// The Metropolis-within-Gibbs chain of one voxel slot and the likelihoods it evaluates.
//
// A likelihood holds one slot's measurements and the table of common fixed values and evaluates,
// up to a constant, the negative log-likelihood ("energy") of parameter vectors:
//   Gaussian: n/2 log SSE (noise precision integrated out under a Jeffreys prior);
//   Rician:   -sum_m [ -tau (y^2 + s^2) / 2 + log I0(tau y s) ] - n log tau.
//
//   ScalarSlotLikelihood<T, RICIAN>  lane-strided loops over the measurements, the table in rows
//                                    [measurement][value]; device code under nvcc, and models that
//                                    do not declare MODEL_SIMD_PACKS.
//   PackedSlotLikelihood<T, RICIAN>  CPU backend, models on packs (ORVANTA_PACKED_MODEL, see
//                                    packed_model.h): blocks of a SIMD pack's width of measurements,
//                                    the table in device::simd::toPackBlocks layout; the model's
//                                    functions run on packs. With RICIAN it keeps the signals of
//                                    the accepted state, so a step in tau alone recomputes no signal.
//
// Both have the same interface:
//   T energy(const T* P, T tau)      energy of P (tau unused for Gaussian); accept() makes its
//   void accept()                    signals the current ones;
//   T tauEnergy(const T* P, T tau)   energy of the current state P at another tau (Rician);
//   T startingCurvature(const T* P, T* curvature)   SSE at P, and sum_m (ds_m/dP_i)^2 per parameter.
//
// runChain<T, RECORDING, UPDATE_PROPOSAL, RICIAN, DEBUG>(likelihood, ...) runs the chain of one
// slot. It reads the MCMC constant tables, which belong to the source file that includes this
// header (see constantTables.h), so it has internal linkage.
#pragma once

#include <cmath>
#include <cstdio>
#include <limits>

#include "device/random.h"
#include "device/runtime.h"
#include "device/warp.h"
#include "modelfunctions.h"
#include "modelparameters.h"
#include "orvanta/constantTables.h"
#include "orvanta/fit_helpers.h"
#include "orvanta/model_defaults.h"
#include "orvanta/model_tables.h"
#include "orvanta/packed_model.h"

namespace Orvanta {

template <typename T, bool RICIAN>
class ScalarSlotLikelihood {
 public:
  __device__ ScalarSlotLikelihood(int nmeas, int CFP_Tsize, const T* y, const T* cfp, const T* fixp)
      : nmeas_(nmeas), CFP_Tsize_(CFP_Tsize), y_(y), cfp_(cfp), fixp_(fixp) {}

  __device__ T energy(const T* P, T tau) const {
    using std::log;
    T partial = 0;
    for (int m : laneRange(nmeas_)) {
      const T s = MODEL::model_signal(P, cfp_ + m * CFP_Tsize_, fixp_);
      if (RICIAN) {
        partial -= ricianSignalTerms(y_[m], s, tau);
      } else {
        const T r = y_[m] - s;
        partial += r * r;
      }
    }
    const T total = warpSum(partial);
    if (RICIAN) return total - T(nmeas_) * log(tau);
    return T(0.5) * T(nmeas_) * log(total);
  }
  __device__ void accept() {}
  __device__ T tauEnergy(const T* P, T tau) const { return energy(P, tau); }

  __device__ T startingCurvature(const T* P, T* curvature) const {
    T J[NPARAMS];
    T sse = 0;
    for (int i = 0; i < NPARAMS; ++i) curvature[i] = 0;
    for (int m : laneRange(nmeas_)) {
      const T r = y_[m] - MODEL::model_signal_derivatives(P, cfp_ + m * CFP_Tsize_, fixp_, J);
      sse += r * r;
      for (int i = 0; i < NPARAMS; ++i) curvature[i] += J[i] * J[i];
    }
    for (int i = 0; i < NPARAMS; ++i) curvature[i] = warpSum(curvature[i]);
    return warpSum(sse);
  }

 private:
  int nmeas_;
  int CFP_Tsize_;
  const T* y_;
  const T* cfp_;
  const T* fixp_;
};

#if defined(ORVANTA_PACKED_MODEL)

template <typename T, bool RICIAN>
class PackedSlotLikelihood {
  using V = device::simd::Pack<T>;
  using M = device::simd::Mask<T>;
  static constexpr int W = V::width;
  static constexpr int kCFPValues = kModelCFPValues;
  static constexpr int kFixPValues = kModelFixPValues;
  // Signals go through a buffer of this many measurements (a multiple of every pack width); the
  // Rician likelihood keeps the accepted state's and the proposal's when the protocol fits in it.
  static constexpr int kBufferedSignals = 1024;
  static constexpr int kBufferedBlocks = kBufferedSignals / W;

 public:
  // `blockedCfp`: the nmeas x CFP_Tsize table in device::simd::toPackBlocks layout.
  PackedSlotLikelihood(int nmeas, int CFP_Tsize, int FixP_Tsize, const T* y, const T* blockedCfp, const T* fixp)
      : nmeas_(nmeas), CFP_Tsize_(CFP_Tsize), y_(y), cfp_(blockedCfp) {
    for (int i = 0; i < kFixPArray; ++i) fixp_[i] = V(i < FixP_Tsize && i < kFixPValues ? fixp[i] : T(0));
    keepsSignals_ = RICIAN && nmeas <= kBufferedSignals;
  }

  // Signals first, then the terms from them, a buffer's worth of measurements at a time: two light
  // loops in place of one that holds both in registers (and, Rician, the terms as a step in tau alone
  // computes them from the kept signals).
  T energy(const T* P, T tau) {
    if (keepsSignals_) {
      T* s = kept_[1 - current_];
      storeSignals(P, s, 0, blocks());
      return energyOf(horizontalSum(termSum(s, tau, 0, nmeas_)), tau);
    }
    V total(T(0));
    for (int first = 0; first < blocks(); first += kBufferedBlocks) {
      const int last = first + kBufferedBlocks < blocks() ? first + kBufferedBlocks : blocks();
      storeSignals(P, kept_[0], first, last);
      const int m = first * W;
      total += termSum(kept_[0], tau, m, (last * W < nmeas_ ? last * W : nmeas_) - m);
    }
    return energyOf(horizontalSum(total), tau);
  }
  void accept() {
    if (keepsSignals_) current_ = 1 - current_;
  }
  T tauEnergy(const T* P, T tau) {
    if (!keepsSignals_) return energy(P, tau);
    return energyOf(horizontalSum(termSum(kept_[current_], tau, 0, nmeas_)), tau);
  }

  DEVICE_SIMD_FLATTEN T startingCurvature(const T* P, T* curvature) const {
    V Pv[NPARAMS];
    broadcast(P, Pv);
    V sse(T(0));
    V curv[NPARAMS];
    for (int i = 0; i < NPARAMS; ++i) curv[i] = V(T(0));
    const device::simd::PackBlocks<T> table{cfp_, nmeas_, CFP_Tsize_};
    for (int b = 0; b < table.blocks(); ++b) {
      V column[kCFPArray];
      loadColumns(table, b, column);
      V J[NPARAMS];
      const int n = table.count(b);
      const M real = M::firstLanes(n);
      const V r = select(real, measurements(b, n) - MODEL::model_signal_derivatives(Pv, column, fixp_, J), V(T(0)));
      sse += r * r;
      for (int i = 0; i < NPARAMS; ++i) {
        const V j = select(real, J[i], V(T(0)));
        curv[i] += j * j;
      }
    }
    for (int i = 0; i < NPARAMS; ++i) curvature[i] = horizontalSum(curv[i]);
    return horizontalSum(sse);
  }

 private:
  static constexpr int kCFPArray = kCFPValues > 0 ? kCFPValues : 1;
  static constexpr int kFixPArray = kFixPValues > 0 ? kFixPValues : 1;

  static void broadcast(const T* P, V* Pv) {
    for (int i = 0; i < NPARAMS; ++i) Pv[i] = V(P[i]);
  }
  // The columns of block b that the model reads (lanes past the block's rows 0).
  void loadColumns(const device::simd::PackBlocks<T>& table, int b, V* column) const {
    const int n = table.count(b);
    const T* base = cfp_ + static_cast<long>(b) * W * CFP_Tsize_;
    for (int c = 0; c < kCFPArray; ++c) {
      if (c >= CFP_Tsize_) column[c] = V(T(0));
      else if (n == W) column[c] = V::load(base + c * W);
      else column[c] = V::loadPartial(base + c * n, n);
    }
  }
  V measurements(int b, int n) const {
    return n == W ? V::load(y_ + b * W) : V::loadPartial(y_ + b * W, n);
  }

  // Per-measurement terms of the energy: the squared residual, or minus the Rician terms.
  static V term(V y, V s, V tau) {
    if (RICIAN) return -ricianSignalTerms(y, s, tau);
    const V r = y - s;
    return r * r;
  }

  int blocks() const { return (nmeas_ + W - 1) / W; }

  // Terms of measurements [first, first + count) (first a multiple of W) summed lane by lane, given
  // their signals from s[0].
  DEVICE_SIMD_FLATTEN V termSum(const T* s, T tau, int first, int count) const {
    const V tauv(tau);
    const T* y = y_ + first;
    V total(T(0));
    const int full = count / W * W;
    for (int m = 0; m < full; m += W) total += term(V::load(y + m), V::load(s + m), tauv);
    if (full < count) {
      const int n = count - full;
      total += select(M::firstLanes(n), term(V::loadPartial(y + full, n), V::loadPartial(s + full, n), tauv),
                      V(T(0)));
    }
    return total;
  }

  // The signals of blocks [first, last) at parameters P, written from signals[0] on. When the table
  // has at least the model's columns, the model reads full blocks where they lie.
  DEVICE_SIMD_FLATTEN void storeSignals(const T* P, T* signals, int first, int last) const {
    V Pv[NPARAMS];
    broadcast(P, Pv);
    V fixp[kFixPArray];  // local: what the model computes from the fixed values alone leaves the loop
    for (int i = 0; i < kFixPArray; ++i) fixp[i] = fixp_[i];
    const device::simd::PackBlocks<T> table{cfp_, nmeas_, CFP_Tsize_};
    const long blockValues = static_cast<long>(W) * CFP_Tsize_;
    const int full = nmeas_ / W < last ? nmeas_ / W : last;
    const bool inPlace = CFP_Tsize_ >= kCFPValues;
    for (int b = first; b < full; ++b) {
      T* out = signals + (b - first) * W;
      if (inPlace) {
        MODEL::model_signal(Pv, reinterpret_cast<const V*>(cfp_ + b * blockValues), fixp).store(out);
      } else {
        V column[kCFPArray];
        loadColumns(table, b, column);
        MODEL::model_signal(Pv, column, fixp).store(out);
      }
    }
    if (full < last) {  // the last, partial block
      V column[kCFPArray];
      loadColumns(table, full, column);
      MODEL::model_signal(Pv, column, fixp).storePartial(signals + (full - first) * W, table.count(full));
    }
  }

  T energyOf(T sum, T tau) const {
    using std::log;
    if (RICIAN) return sum - T(nmeas_) * log(tau);
    return T(0.5) * T(nmeas_) * log(sum);
  }

  int nmeas_;
  int CFP_Tsize_;
  const T* y_;
  const T* cfp_;
  V fixp_[kFixPArray];
  bool keepsSignals_ = false;
  int current_ = 0;
  T kept_[RICIAN ? 2 : 1][kBufferedSignals];
};

#endif  // ORVANTA_PACKED_MODEL

namespace {

__device__ inline double standardNormal(double*, curandStateXORWOW* state) { return curand_normal_double(state); }
__device__ inline float standardNormal(float*, curandStateXORWOW* state) { return curand_normal(state); }
__device__ inline double uniformOpen0(double*, curandStateXORWOW* state) { return curand_uniform_double(state); }
__device__ inline float uniformOpen0(float*, curandStateXORWOW* state) { return curand_uniform(state); }

template <typename T>
__device__ inline T normalDraw(curandStateXORWOW* state) {
  return standardNormal(static_cast<T*>(nullptr), state);
}
template <typename T>
__device__ inline T uniformDraw(curandStateXORWOW* state) {
  return uniformOpen0(static_cast<T*>(nullptr), state);
}

// Iterations between proposal-width updates, and the acceptance rate they aim at.
constexpr int kAdaptEvery = 40;
constexpr double kTargetAcceptance = 0.44;

// Prior energy of parameter i (free).
template <typename T>
__device__ inline T priorTerm(int i, const T* P, const T* fixp) {
  if (MCprior_types[i] == 5) return customPriorEnergy(i, P, fixp);
  return priorEnergy(P[i], MCprior_types[i], MCpriors_a[i], MCpriors_b[i]);
}

// Prior energies of the free parameters, term by term (0 for fixed ones), and their sum in parameter
// order. A step in one parameter changes its own term, and every custom one (the model's own priors
// may read every parameter); the sum is formed anew in the same order, so that it is the same number
// as a sum over all terms recomputed.
template <typename T>
class PriorTerms {
 public:
  __device__ PriorTerms(const T* P, const T* fixp, const bool* isFree) : fixp_(fixp), isFree_(isFree) {
    for (int i = 0; i < NPARAMS; ++i) {
      term_[i] = isFree[i] ? priorTerm(i, P, fixp) : T(0);
      custom_ = custom_ || (isFree[i] && MCprior_types[i] == 5);
    }
  }
  __device__ T sum() const { return sumOf(term_); }

  // Sum of the terms at P, which differs from the current state in parameter `changed` only; the new
  // terms are kept until accept() or dropped by the next call.
  __device__ T proposedSum(const T* P, int changed) {
    for (int i = 0; i < NPARAMS; ++i) proposed_[i] = term_[i];
    proposed_[changed] = priorTerm(changed, P, fixp_);
    if (custom_)
      for (int i = 0; i < NPARAMS; ++i)
        if (isFree_[i] && MCprior_types[i] == 5) proposed_[i] = priorTerm(i, P, fixp_);
    return sumOf(proposed_);
  }
  __device__ void accept() {
    for (int i = 0; i < NPARAMS; ++i) term_[i] = proposed_[i];
  }

 private:
  __device__ static T sumOf(const T (&terms)[NPARAMS]) {
    T energy = 0;
    for (int i = 0; i < NPARAMS; ++i) energy += terms[i];
    return energy;
  }

  const T* fixp_;
  const bool* isFree_;
  bool custom_ = false;
  T term_[NPARAMS];
  T proposed_[NPARAMS];
};

// Multiplies a proposal width so that the acceptance rate moves towards the target.
template <typename T>
__device__ inline T adaptedWidth(T width, int accepted, int rejected) {
  using std::sqrt;
  T factor = sqrt((T(accepted + 1) * T(1 - kTargetAcceptance)) / (T(rejected + 1) * T(kTargetAcceptance)));
  if (factor < T(0.5)) factor = T(0.5);
  if (factor > T(2)) factor = T(2);
  const T adapted = width * factor;
  return adapted > std::numeric_limits<T>::min() ? adapted : std::numeric_limits<T>::min();
}

// Runs niters iterations of the chain of voxel slot `slot` (see MCMC.h for the chain and its state).
template <typename T, bool RECORDING, bool UPDATE_PROPOSAL, bool RICIAN, bool DEBUG, typename Likelihood>
__device__ inline void runChain(Likelihood& likelihood, curandStateXORWOW* states, long slot, int nmeas, int niters,
                                int nsamples, int sample_spacing, T* params, T* chain_param_state, const T* fixp,
                                T* samples, T* tau_samples, T* chain_voxel_state, int debugVOX) {
  using std::exp;
  using std::fabs;
  using std::log;
  using std::sqrt;
  T* slotParams = params + slot * NPARAMS;
  T* slotWidths = chain_param_state + slot * NPARAMS;
  const bool debug = DEBUG && slot == debugVOX && laneId() == 0;

  // Every lane draws the same numbers from its own copy of the slot's state.
  curandStateXORWOW state = states[slot];

  T P[NPARAMS];
  T width[NPARAMS];
  bool isFree[NPARAMS];
  for (int i = 0; i < NPARAMS; ++i) {
    isFree[i] = MCfixed[i] == 0;
    P[i] = slotParams[i];
  }
  T tau = 1;
  T tauWidth = T(2.4) * sqrt(T(2) / T(nmeas > 0 ? nmeas : 1));  // on log tau

  if (!RECORDING) {
    // A new chain: start inside the bounds, with widths from the curvature at the start.
    for (int i = 0; i < NPARAMS; ++i)
      if (isFree[i]) P[i] = clampToBounds(P[i], MCbound_types[i], MCbounds_min[i], MCbounds_max[i]);
    T curvature[NPARAMS];
    const T sse = likelihood.startingCurvature(P, curvature);
    if (sse > T(0) && isFiniteValue(sse)) tau = T(nmeas) / sse;
    const T variance = T(1) / tau;
    for (int i = 0; i < NPARAMS; ++i) {
      T w = T(2.4) * sqrt(variance / curvature[i]);
      if (!(w > T(0)) || !isFiniteValue(w)) w = P[i] != T(0) && isFiniteValue(P[i]) ? T(0.1) * fabs(P[i]) : T(0.1);
      if (MCbound_types[i] == 3) {
        const T span = T(MCbounds_max[i]) - T(MCbounds_min[i]);
        if (span > T(0) && w > span) w = span;
      }
      width[i] = w;
    }
  } else {
    for (int i = 0; i < NPARAMS; ++i) width[i] = slotWidths[i];
    if (RICIAN) tau = chain_voxel_state[slot];
  }

  T energy = likelihood.energy(P, tau);
  // An energy that is NaN or infinite (an exact fit's is minus infinity), from a signal or cost that
  // is not finite at the start, leaves no chain to run: every sample, the parameters and tau of the
  // slot are NaN. The derivatives only shape the first proposal widths (a width that is not finite
  // falls back to one from the parameter's value), so they are not checked.
  if (!(energy < T(INFINITY))) {
    if (laneId() == 0) {
      const T nan = notFiniteResult<T>();
      for (int i = 0; i < NPARAMS; ++i) {
        slotParams[i] = nan;
        slotWidths[i] = width[i];
        if (RECORDING)
          for (int s = 0; s < nsamples; ++s) samples[(slot * NPARAMS + i) * nsamples + s] = nan;
      }
      if (RECORDING && RICIAN)
        for (int s = 0; s < nsamples; ++s) tau_samples[slot * nsamples + s] = nan;
      chain_voxel_state[slot] = nan;
    }
    return;
  }
  likelihood.accept();
  PriorTerms<T> priors(P, fixp, isFree);
  T prior = priors.sum();
  int accepted[NPARAMS] = {};
  int rejected[NPARAMS] = {};
  int tauAccepted = 0;
  int tauRejected = 0;

  for (int iter = 0; iter < niters; ++iter) {
    for (int i = 0; i < NPARAMS; ++i) {
      if (!isFree[i]) continue;
      const T current = P[i];
      const T proposal = current + width[i] * normalDraw<T>(&state);
      if (!withinBounds(proposal, MCbound_types[i], MCbounds_min[i], MCbounds_max[i])) {
        ++rejected[i];
        continue;
      }
      P[i] = proposal;
      const T newEnergy = likelihood.energy(P, tau);
      const T newPrior = priors.proposedSum(P, i);
      const T gain = (energy + prior) - (newEnergy + newPrior);
      if (log(uniformDraw<T>(&state)) < gain) {
        energy = newEnergy;
        prior = newPrior;
        priors.accept();
        likelihood.accept();
        ++accepted[i];
      } else {
        P[i] = current;
        ++rejected[i];
      }
    }
    if (RICIAN) {
      // Random walk on log tau; its Jacobian cancels the Jeffreys prior.
      const T proposal = tau * exp(tauWidth * normalDraw<T>(&state));
      const T newEnergy = likelihood.tauEnergy(P, proposal);
      if (proposal > T(0) && isFiniteValue(proposal) && log(uniformDraw<T>(&state)) < energy - newEnergy) {
        tau = proposal;
        energy = newEnergy;
        ++tauAccepted;
      } else {
        ++tauRejected;
      }
    }
    if (UPDATE_PROPOSAL && (iter + 1) % kAdaptEvery == 0) {
      for (int i = 0; i < NPARAMS; ++i) {
        if (isFree[i]) width[i] = adaptedWidth(width[i], accepted[i], rejected[i]);
        accepted[i] = rejected[i] = 0;
      }
      if (RICIAN) tauWidth = adaptedWidth(tauWidth, tauAccepted, tauRejected);
      tauAccepted = tauRejected = 0;
    }
    if (debug) {
      printf("MCMC voxel %d %s iteration %d: energy %.10g", debugVOX, RECORDING ? "recording" : "burnin", iter,
             static_cast<double>(energy + prior));
      for (int i = 0; i < NPARAMS; ++i) printf(" %.8g", static_cast<double>(P[i]));
      if (RICIAN) printf(" tau %.8g", static_cast<double>(tau));
      printf("\n");
    }
    if (RECORDING && (iter + 1) % sample_spacing == 0) {
      const int s = (iter + 1) / sample_spacing - 1;
      if (s < nsamples && laneId() == 0) {
        for (int i = 0; i < NPARAMS; ++i) samples[(slot * NPARAMS + i) * nsamples + s] = P[i];
        if (RICIAN) tau_samples[slot * nsamples + s] = tau;
      }
    }
  }

  if (laneId() == 0) {
    for (int i = 0; i < NPARAMS; ++i) {
      slotParams[i] = P[i];
      slotWidths[i] = width[i];
    }
    chain_voxel_state[slot] = tau;
    states[slot] = state;
  }
}

}  // namespace

}  // namespace Orvanta
