// The MCMC likelihoods evaluated on SIMD packs against the scalar evaluation, on random tensors,
// protocols and measurements, for measurement counts around multiples of the pack width.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "device/simd.h"
#include "orvanta/fit_helpers.h"
#include "orvanta/mcmc_chain.h"

namespace {

constexpr int kCFP = 4;  // gx, gy, gz, bval
// Taken from the build's pack width, so the measurement counts below fall just before, on and
// after a full pack on whatever target is used.
constexpr int W = device::simd::kPackWidth<double>;

// One voxel's input in both layouts: cfp holds a row of four values per measurement for the scalar
// code, and blocked holds the same numbers rearranged for the packs.
struct Slot {
  int nmeas;
  std::vector<double> cfp, blocked, y, fixp;
};

// A random protocol of nmeas measurements and noisy Rician-like data of a random tensor.
Slot randomSlot(int nmeas, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), bval(0.0, 3000.0), level(50.0, 3000.0);
  Slot slot{nmeas, {}, std::vector<double>(static_cast<std::size_t>(nmeas) * kCFP), {}, {1.0 + 0.1 * u(rng)}};
  for (int m = 0; m < nmeas; ++m) {
    double g[3] = {u(rng), u(rng), u(rng)};
    // The small term keeps the division defined should all three components be drawn as 0.
    const double norm = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) + 1e-12;
    // Measurements 0, 7, 14 and so on get b = 0, so each slot mixes unweighted and weighted
    // signals.
    slot.cfp.insert(slot.cfp.end(), {g[0] / norm, g[1] / norm, g[2] / norm, m % 7 == 0 ? 0.0 : bval(rng)});
    // The values stay positive, down to about 2.5 for a level of 50 at b = 3000, as magnitudes in
    // the Rician model must.
    slot.y.push_back(level(rng) * std::exp(-0.001 * slot.cfp.back()));
  }
  device::simd::toPackBlocks(slot.blocked.data(), slot.cfp.data(), nmeas, kCFP);
  return slot;
}

std::vector<double> randomTensor(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> s0(200.0, 4000.0), diag(0.1, 3.0), off(-0.5, 0.5);
  // Order S0, Dxx, Dxy, Dxz, Dyy, Dyz, Dzz. A braced list is evaluated from left to right, so a
  // seed gives the same tensor everywhere the distributions agree. Nothing forces the tensor to be
  // positive definite.
  return {s0(rng), diag(rng), off(rng), off(rng), diag(rng), off(rng), diag(rng)};
}

template <bool RICIAN>
void compareOnRandomSlots() {
  std::mt19937_64 rng(RICIAN ? 91 : 17);
  std::uniform_real_distribution<double> sigma(5.0, 80.0);
  // Beyond 1024 measurements signals go through the buffer in pieces; sums of a thousand terms and
  // more agree to a relative 1e-12.
  for (int nmeas : {1, W - 1, W, W + 1, 2 * W + 1, 65, 66, 67, 130, 1023, 1025, 2051}) {
    // Absolute 1e-9 for short slots, relative 1e-12 from 1000 measurements on. A NaN on either
    // side makes the comparison false and so fails.
    const auto near = [nmeas](double a, double b) {
      return std::fabs(a - b) <= (nmeas >= 1000 ? 1e-12 * std::fabs(b) : 1e-9);
    };
    for (int trial = 0; trial < (nmeas > 1000 ? 3 : 20); ++trial) {
      const Slot slot = randomSlot(nmeas, rng);
      // The scalar likelihood reads the row layout and the packed one the blocked layout, so a
      // mistake in the rearrangement shows up here as well.
      Orvanta::ScalarSlotLikelihood<double, RICIAN> scalar(nmeas, kCFP, slot.y.data(), slot.cfp.data(),
                                                           slot.fixp.data());
      Orvanta::PackedSlotLikelihood<double, RICIAN> packed(nmeas, kCFP, 1, slot.y.data(), slot.blocked.data(),
                                                           slot.fixp.data());
      const std::vector<double> P = randomTensor(rng);
      const double tau = 1.0 / (sigma(rng) * sigma(rng));
      EXPECT_TRUE(near(packed.energy(P.data(), tau), scalar.energy(P.data(), tau))) << nmeas;
      // energy() computes the signals of a proposal; accept() makes them the current ones, which
      // tauEnergy() reuses when only tau changes.
      packed.accept();

      // A rejected proposal leaves the accepted signals in place for the next step in tau.
      const std::vector<double> other = randomTensor(rng);
      const double rejected = packed.energy(other.data(), tau);
      EXPECT_TRUE(near(rejected, scalar.energy(other.data(), tau))) << nmeas;
      // tau2 differs from tau so that the energy has to be recomputed from the stored signals. Had
      // the rejected proposal replaced them, the result would match `other` and not P.
      const double tau2 = tau * 1.3;
      EXPECT_TRUE(near(packed.tauEnergy(P.data(), tau2), scalar.energy(P.data(), tau2))) << nmeas;
      // The same proposal again, this time accepted: the stored signals must now be those of
      // `other`.
      packed.energy(other.data(), tau);
      packed.accept();
      EXPECT_TRUE(near(packed.tauEnergy(other.data(), tau2), scalar.energy(other.data(), tau2))) << nmeas;

      double curvatureScalar[NPARAMS], curvaturePacked[NPARAMS];
      // The return value is the sum of squared residuals; the array receives one curvature per
      // parameter. Tolerances are relative, so where the scalar value is 0 the packed one must be
      // exactly 0.
      const double sseScalar = scalar.startingCurvature(P.data(), curvatureScalar);
      const double ssePacked = packed.startingCurvature(P.data(), curvaturePacked);
      EXPECT_NEAR(ssePacked, sseScalar, 1e-12 * sseScalar) << nmeas;
      for (int i = 0; i < NPARAMS; ++i)
        EXPECT_NEAR(curvaturePacked[i], curvatureScalar[i], 1e-12 * curvatureScalar[i]) << nmeas << " " << i;
    }
  }
}

TEST(PackedLikelihood, GaussianAgreesWithScalarWhateverTheMeasurementCount) { compareOnRandomSlots<false>(); }

TEST(PackedLikelihood, RicianAgreesWithScalarWhateverTheMeasurementCount) { compareOnRandomSlots<true>(); }

// A table with more columns than the model reads (an unused one after each row) gives the same
// energies as the model's own layout.
template <bool RICIAN>
void widerTableGivesTheSameEnergies() {
  std::mt19937_64 rng(29);
  for (int nmeas : {W + 1, 66}) {
    const Slot slot = randomSlot(nmeas, rng);
    std::vector<double> wide, wideBlocked(static_cast<std::size_t>(nmeas) * (kCFP + 1));
    for (int m = 0; m < nmeas; ++m) {
      wide.insert(wide.end(), slot.cfp.begin() + m * kCFP, slot.cfp.begin() + (m + 1) * kCFP);
      // A value unlike any b-value or direction component in the table: reading this column by
      // mistake, or stepping by 4 instead of 5, would change the energy.
      wide.push_back(-7.0);
    }
    device::simd::toPackBlocks(wideBlocked.data(), wide.data(), nmeas, kCFP + 1);
    Orvanta::PackedSlotLikelihood<double, RICIAN> own(nmeas, kCFP, 1, slot.y.data(), slot.blocked.data(),
                                                      slot.fixp.data());
    Orvanta::PackedSlotLikelihood<double, RICIAN> wider(nmeas, kCFP + 1, 1, slot.y.data(), wideBlocked.data(),
                                                        slot.fixp.data());
    const std::vector<double> P = randomTensor(rng);
    // Exact equality is fair here because both objects do the same arithmetic on the same numbers;
    // just the stride differs.
    EXPECT_EQ(own.energy(P.data(), 2e-4), wider.energy(P.data(), 2e-4)) << nmeas;
  }
}

TEST(PackedLikelihood, WiderTableGivesTheSameEnergies) {
  widerTableGivesTheSameEnergies<false>();
  widerTableGivesTheSameEnergies<true>();
}

TEST(PackedLikelihood, NonFiniteMeasurementsGiveNonFiniteEnergy) {
  std::mt19937_64 rng(5);
  // Two full packs and one measurement more, so the last block has a single used lane, unless a
  // pack holds just one value.
  Slot slot = randomSlot(2 * W + 1, rng);
  slot.y.back() = std::nan("");  // in the partly filled last block
  const std::vector<double> P = randomTensor(rng);
  Orvanta::PackedSlotLikelihood<double, false> gaussian(slot.nmeas, kCFP, 1, slot.y.data(), slot.blocked.data(),
                                                        slot.fixp.data());
  Orvanta::PackedSlotLikelihood<double, true> rician(slot.nmeas, kCFP, 1, slot.y.data(), slot.blocked.data(),
                                                     slot.fixp.data());
  // Handling of the unused lanes must not also hide a NaN in a used one, or a chain would carry on
  // with a finite energy for bad data.
  EXPECT_TRUE(std::isnan(gaussian.energy(P.data(), 1.0)));
  EXPECT_TRUE(std::isnan(rician.energy(P.data(), 1e-3)));
}

TEST(PackedLikelihood, BranchFreeLogBesselI0MatchesScalarOnBothSidesOfTheSwitch) {
  using V = device::simd::Pack<double>;
  // Includes the switch point 3.75 itself and a neighbour on each side. The loop below pads the
  // list to a multiple of W, so load() cannot read past its end: with W = 4, nine values become
  // twelve.
  std::vector<double> x = {0.0, 1e-8, 0.5, 3.7499999, 3.75, 3.7500001, 20.0, 1e4, 1e9};
  while (x.size() % W) x.push_back(1.0);
  for (std::size_t i = 0; i < x.size(); i += W) {
    const V got = Orvanta::logBesselI0(V::load(&x[i]));
    for (int l = 0; l < W; ++l)
      EXPECT_NEAR(got[l], Orvanta::logBesselI0(x[i + l]), 1e-15 * std::max(1.0, x[i + l])) << x[i + l];
  }
}

}  // namespace
