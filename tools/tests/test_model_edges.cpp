// Where each fitting method starts, through the test model `sbxy` (models/tests/sbxy): a ball and
// stick whose direction is given by its x and y components, NaN outside the unit circle and with
// derivatives that are not finite on it (sticks in the xy plane). A phantom of in-plane and oblique
// sticks goes through dicer, the fitting program (two parts) and joiner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "study_fixture.h"

namespace {

using namespace studytest;

constexpr int kNx = 8, kNy = 4, kNz = 1, kParts = 2;
constexpr int kParams = 5;  // S0, f, d, x, y
constexpr double kS0 = 1000, kF = 0.5, kD = 1.5;

// The stick's direction in voxel column x: in the xy plane along x or y (x < 4), else oblique.
std::array<double, 3> stickAt(int x) {
  if (x < 2) return {1, 0, 0};
  if (x < 4) return {0, 1, 0};
  return {0.3, 0.4, std::sqrt(0.75)};
}

struct Gradient {
  double g[3];
  double b;
};

// 6 measurements at b = 0, then 30 directions (a golden-angle spiral) at b = 1000 and at 2000.
std::vector<Gradient> gradients() {
  std::vector<Gradient> table(6, Gradient{{0, 0, 0}, 0});
  for (double b : {1000.0, 2000.0})
    for (int m = 0; m < 30; m++) {
      const double z = 1 - 2 * (m + 0.5) / 30, r = std::sqrt(1 - z * z), phi = 2.399963229728653 * m;
      table.push_back({{r * std::cos(phi), r * std::sin(phi), z}, b});
    }
  return table;
}

double signal(const std::array<double, 3>& v, const Gradient& m) {
  const double along = m.g[0] * v[0] + m.g[1] * v[1] + m.g[2] * v[2], bd = m.b / 1000 * kD;
  return kS0 * ((1 - kF) * std::exp(-bd) + kF * std::exp(-bd * along * along));
}

// Per-voxel starting values: x and y from `direction` (S0, f and d as the model's P_init).
using StartXY = std::function<std::array<double, 2>(int x, int y)>;

class ModelEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratchDir();
    const std::vector<Gradient> table = gradients();
    Image mask(kNx, kNy, kNz), data(kNx, kNy, kNz, static_cast<std::int64_t>(table.size()));
    SeededNormal normal(4242);
    for (int y = 0; y < kNy; y++)
      for (int x = 0; x < kNx; x++) {
        mask.at(x, y, 0) = 1;
        for (std::size_t m = 0; m < table.size(); m++) {
          const double re = signal(stickAt(x), table[m]) + 10 * normal(), im = 10 * normal();
          data.at(x, y, 0, static_cast<std::int64_t>(m)) = std::sqrt(re * re + im * im);
        }
      }
    writeNifti(dir / "mask.nii", mask);
    writeNifti(dir / "data.nii", data);
    std::ostringstream bvecs, bvals;
    bvecs.precision(17);
    for (int row = 0; row < 3; row++) {
      for (const Gradient& m : table) bvecs << m.g[row] << " ";
      bvecs << "\n";
    }
    for (const Gradient& m : table) bvals << m.b << " ";
    writeText(dir / "bvecs", bvecs.str());
    writeText(dir / "bvals", bvals.str() + "\n");
    writeText(dir / "cfp.txt", "bvecs\nbvals\n");
    writeText(dir / "grid.txt", "search[3]=(-0.5,0,0.5)\nsearch[4]=(-0.5,0,0.5)\n");
    // Every combination outside the circle.
    writeText(dir / "grid_outside.txt", "search[3]=(0.9)\nsearch[4]=(0.8,0.9)\n");
  }

  // Starting values from startXY, as images listed in <name>.txt.
  void writeStarts(const std::string& name, const StartXY& startXY) const {
    const double fixed[3] = {kS0, kF, kD};
    std::string list;
    for (int p = 0; p < kParams; p++) {
      Image image(kNx, kNy, kNz);
      for (int y = 0; y < kNy; y++)
        for (int x = 0; x < kNx; x++) image.at(x, y, 0) = p < 3 ? fixed[p] : startXY(x, y)[p - 3];
      const fs::path file = dir / (name + "_" + std::to_string(p) + ".nii");
      writeNifti(file, image);
      list += file.string() + "\n";
    }
    writeText(dir / (name + ".txt"), list);
  }

  // Splits, fits every part and merges into out_<name>; returns the fits' standard error streams.
  std::vector<std::string> study(const std::string& name, const std::string& methods) const {
    return splitFitMerge(dir, "sbxy", name, kParts, "--CFP=cfp.txt --BIC_AIC --getPredictedSignal " + methods);
  }
  std::set<std::string> outputNames(const std::string& name) const { return entryNames(dir / ("out_" + name)); }
  Image output(const std::string& name, const std::string& file) const {
    return readNifti(dir / ("out_" + name) / file);
  }

  fs::path dir;
};

const char* const kMCMC = " --runMCMC --nj=100 --bi=100 --se=10";

// A stick in the xy plane lies on the circle, where the derivatives are not finite but the signal
// and the cost are. Levenberg-Marquardt ends there when it reaches the bound x = 1 with y held at 0,
// and MCMC, which uses no derivative, samples from there, as it does from starting values on the
// circle; so does it after every other fit. No voxel is NaN and nothing is said.
TEST_F(ModelEdges, MethodsAfterAndFromTheEdgeFitEveryVoxel) {
  writeStarts("edge", [](int x, int) -> std::array<double, 2> {
    const std::array<double, 3> v = stickAt(x);
    return x < 4 ? std::array<double, 2>{v[0], v[1]} : std::array<double, 2>{1, 0};
  });
  writeStarts("tilted", [](int, int) { return std::array<double, 2>{0.5, 0}; });
  struct Case {
    const char* name;
    std::string options;
    bool endsOnEdge;  // the sticks along x end at x = 1 (y held at 0)
    int sampled;      // the columns whose samples are checked against the truth
  };
  const std::string yHeld = "--fixed=4 --init_params=tilted.txt";
  const Case cases[] = {{"lm", "", false, 0},
                        {"lm_mcmc", kMCMC, false, 0},
                        {"grid_lm_mcmc", std::string("--gridSearch=grid.txt") + kMCMC, false, 0},
                        {"lm_y_held", yHeld, true, 0},
                        {"lm_mcmc_y_held", yHeld + kMCMC, false, 2},
                        {"mcmc_from_edge", std::string("--no_LevMar --init_params=edge.txt") + kMCMC, false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& err : study(c.name, c.options)) EXPECT_EQ(err, "");
    for (const std::string& file : outputNames(c.name)) {
      const Image image = output(c.name, file);
      int notFinite = 0;
      for (double value : image.values) notFinite += std::isfinite(value) ? 0 : 1;
      EXPECT_EQ(notFinite, 0) << file;
    }
    const Image px = output(c.name, "Param_3_samples.nii"), py = output(c.name, "Param_4_samples.nii");
    for (int y = 0; y < kNy; y++)
      for (int x = 0; x < 2 && c.endsOnEdge; x++) {
        EXPECT_EQ(px.at(x, y, 0), 1) << x << "," << y;
        EXPECT_EQ(py.at(x, y, 0), 0) << x << "," << y;
      }
    // The samples of the sticks lie within 6 degrees of them on average.
    for (int y = 0; y < kNy; y++)
      for (int x = 0; x < c.sampled; x++) {
        const std::array<double, 3> v = stickAt(x);
        double angle = 0;
        for (std::int64_t t = 0; t < px.dim[3]; t++) {
          const double sx = px.at(x, y, 0, t), sy = py.at(x, y, 0, t);
          const double sz = std::sqrt(std::max(0.0, 1 - sx * sx - sy * sy));
          angle += std::acos(std::min(1.0, std::fabs(sx * v[0] + sy * v[1] + sz * v[2]))) / px.dim[3];
        }
        EXPECT_LT(angle * 180 / M_PI, 6) << x << "," << y;
      }
  }
}

// Where a method cannot start (starting values outside the circle, or a grid all of whose
// combinations lie outside it) the voxel's results are all NaN, with one warning per part that
// names the method and gives a modelprobe command of that point, which shows a value that is not
// finite; every other voxel is fitted bit for bit as in a study whose starts are all inside.
TEST_F(ModelEdges, AMethodThatCannotStartGivesNaNAndAProbeCommandOfItsStart) {
  auto outside = [](int x, int y) { return (x + 3 * y) % 4 == 1; };
  writeStarts("inside", [](int, int) { return std::array<double, 2>{0, 0}; });
  writeStarts("outside", [&](int x, int y) {
    return outside(x, y) ? std::array<double, 2>{0.8, 0.7} : std::array<double, 2>{0, 0};
  });
  struct Case {
    const char* name;
    std::string methods;  // with --init_params=%s.txt (inside, then outside)
    bool everyVoxel;      // the grid: every voxel NaN
    const char* says;
  };
  const Case cases[] = {
      {"grid", "--gridSearch=grid_outside.txt --no_LevMar", true,
       "where no combination of the grid search has a finite cost; at combination 0 (counting from 0) the signal "
       "is not finite at measurement 0 (counting from 0)"},
      {"grid_lm_mcmc", std::string("--gridSearch=grid_outside.txt") + kMCMC, true,
       "where no combination of the grid search has a finite cost"},
      {"lm", "", false,
       "where Levenberg-Marquardt starts (on the bounds) with the signal or a free parameter's derivative not "
       "finite at measurement 0 (counting from 0)"},
      {"mcmc", std::string("--no_LevMar") + kMCMC, false,
       "where MCMC starts (on the bounds) with the signal not finite at measurement 0 (counting from 0)"}};
  const std::string with = "Check the model's functions there with: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clean = std::string(c.name) + "_clean", nan = std::string(c.name) + "_nan";
    if (!c.everyVoxel) {
      for (const std::string& err : study(clean, c.methods + " --init_params=inside.txt")) {
        EXPECT_EQ(err, "");
      }
    }
    const std::vector<std::string> errors = study(nan, c.methods + " --init_params=outside.txt");
    long counted = 0;
    for (const std::string& err : errors) {
      long voxels = 0;
      const std::string w = notFiniteStartWarning(err, voxels);
      counted += voxels;
      EXPECT_NE(w.find(c.says), std::string::npos) << w;
      // The command, run, evaluates the model at that point and shows the value that is not finite.
      const std::size_t from = w.find(with), to = w.find(" (the model's 5 parameters, then measurement 0's 4 "
                                                         "common fixed values)");
      ASSERT_NE(from, std::string::npos) << w;
      ASSERT_NE(to, std::string::npos) << w;
      const std::string command = w.substr(from + with.size(), to - from - with.size());
      ASSERT_EQ(command.rfind("modelprobe_sbxy ", 0), 0u) << command;
      const RunResult probe = run(dir, program(command));
      EXPECT_EQ(probe.status, 1) << probe.err;
      const std::vector<std::string> signal = linesStarting(probe.out, "Predicted signal: ");
      ASSERT_EQ(signal.size(), 1u) << probe.out;
      EXPECT_NE(signal[0].find("(not finite)"), std::string::npos) << probe.out;
    }
    int expectedNaN = 0;
    for (int y = 0; y < kNy; y++)
      for (int x = 0; x < kNx; x++) expectedNaN += c.everyVoxel || outside(x, y) ? 1 : 0;
    EXPECT_EQ(counted, expectedNaN);

    for (const std::string& file : outputNames(nan)) {
      SCOPED_TRACE(file);
      const Image withNaN = output(nan, file);
      const Image fine = c.everyVoxel ? withNaN : output(clean, file);
      int wrong = 0;
      for (std::int64_t t = 0; t < withNaN.dim[3]; t++)
        for (int y = 0; y < kNy; y++)
          for (int x = 0; x < kNx; x++) {
            const bool isNaN = c.everyVoxel || outside(x, y);
            const double value = withNaN.at(x, y, 0, t);
            if ((isNaN ? !std::isnan(value) : !sameBits(value, fine.at(x, y, 0, t)) || std::isnan(value)) &&
                wrong++ < 5)
              ADD_FAILURE() << "voxel " << x << "," << y << " frame " << t << ": " << value << " against "
                            << fine.at(x, y, 0, t);
          }
    }
  }
}

}  // namespace
