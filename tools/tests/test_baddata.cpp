// The three programs, dicer -> fitting program per part -> joiner, on a small tensor study with bad
// inputs: a gradient table with "nan" directions, voxels with NaN and infinite measurements, and
// parts split again with new data but never refitted. None of them may end in maps that look fitted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "study_fixture.h"

namespace {

using namespace studytest;

const std::string kModel = TOOLS_MODEL;
constexpr int kNx = 4, kNy = 3, kNz = 2, kParts = 2;
constexpr int kVoxels = kNx * kNy * kNz;

// Two b = 0 measurements, then ten directions at b = 1000 (normalised below).
const double kDirections[10][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},  {1, 0, 1},
                                   {0, 1, 1}, {1, -1, 0}, {1, 0, -1}, {0, 1, -1}, {1, 1, 1}};
constexpr int kMeasurements = 12;

struct Gradient {
  double g[3] = {0, 0, 0};
  double b = 0;
};

std::vector<Gradient> gradientTable() {
  std::vector<Gradient> table(2);
  for (const auto& d : kDirections) {
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    table.push_back({{d[0] / n, d[1] / n, d[2] / n}, 1000});
  }
  return table;
}

// The noise-free tensor signal of voxel (x, y, z), with a diffusivity that varies over the grid;
// `scale` changes S0, so that a study split again with new data is told apart.
double signal(int x, int y, int z, const Gradient& m, double scale = 1) {
  const double s0 = scale * (900 + 20 * x + 10 * y + 5 * z);
  const double dxx = 1.2 + 0.1 * x, dyy = 0.6 + 0.1 * y, dzz = 0.4 + 0.1 * z, dxy = 0.1;
  const double q = dxx * m.g[0] * m.g[0] + dyy * m.g[1] * m.g[1] + dzz * m.g[2] * m.g[2] + 2 * dxy * m.g[0] * m.g[1];
  return s0 * std::exp(-m.b / 1000 * q);
}

class BadStudy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kModel != "tensor") GTEST_SKIP() << "the study is a tensor study";
    dir = scratchDir();
    Image mask(kNx, kNy, kNz), ones(kNx, kNy, kNz);
    for (Image* im : {&mask, &ones}) {
      im->setDiagonalForm(2, 2, 2, -4, -3, -2);
      std::fill(im->values.begin(), im->values.end(), 1.0);
    }
    writeNifti(dir / "mask.nii", mask);
    writeNifti(dir / "ones.nii", ones);
    writeData("data.nii");
    writeGradients("bvecs", "0");
    writeText(dir / "cfp.txt", "bvecs\nbvals\n");
    writeText(dir / "fixp.txt", "ones.nii\n");
  }

  // The study's data, with `change` applied to the voxels before writing.
  void writeData(const std::string& name, double scale = 1,
                 void (*change)(Image&) = [](Image&) {}) const {
    Image data(kNx, kNy, kNz, kMeasurements);
    data.setDiagonalForm(2, 2, 2, -4, -3, -2);
    const std::vector<Gradient> table = gradientTable();
    for (int t = 0; t < kMeasurements; t++)
      for (int z = 0; z < kNz; z++)
        for (int y = 0; y < kNy; y++)
          for (int x = 0; x < kNx; x++) data.at(x, y, z, t) = signal(x, y, z, table[t], scale);
    change(data);
    writeNifti(dir / name, data);
  }

  // The gradient table as diffusion users keep it: bvecs 3 rows, bvals 1 row, one column per
  // measurement. `b0Entry` is the text of every entry of the b = 0 columns.
  void writeGradients(const std::string& name, const std::string& b0Entry) const {
    std::ostringstream vecs, vals;
    const std::vector<Gradient> table = gradientTable();
    for (int r = 0; r < 3; r++) {
      for (int t = 0; t < kMeasurements; t++) {
        if (t) vecs << ' ';
        if (table[t].b == 0)
          vecs << b0Entry;
        else
          vecs << table[t].g[r];
      }
      vecs << '\n';
    }
    for (int t = 0; t < kMeasurements; t++) vals << (t ? " " : "") << table[t].b;
    writeText(dir / name, vecs.str());
    writeText(dir / "bvals", vals.str() + "\n");
  }

  std::string args(const std::string& data, int idPart, const std::string& log) const {
    return " --data=" + data + " --maskfile=mask.nii --partsdir=parts --outputdir=" + outdir +
           " --nParts=" + std::to_string(kParts) + " --idPart=" + std::to_string(idPart) +
           " --FixP=fixp.txt --CFP=cfp.txt --BIC_AIC --getPredictedSignal --forcedir --logdir=log/" + log + extra;
  }
  RunResult dicer(const std::string& data) const {
    fs::create_directories(dir / "parts");
    return run(dir, program("dicer_" + kModel) + args(data, 0, "dicer"));
  }
  RunResult fit(const std::string& data, int idPart) const {
    return run(dir, program(kModel) + args(data, idPart, "part_" + std::to_string(idPart)));
  }
  RunResult joiner(const std::string& data) const {
    fs::create_directories(dir / outdir);
    return run(dir, program("joiner_" + kModel) + args(data, 0, "joiner"), "VYROUTPUTTYPE=NIFTI");
  }
  // dicer, every part fitted, joiner; the fits' standard error streams go to fitErrors.
  void study(const std::string& data, std::vector<std::string>* fitErrors = nullptr) const {
    RunResult r = dicer(data);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < kParts; i++) {
      r = fit(data, i);
      ASSERT_EQ(r.status, 0) << "part " << i << "\n" << r.err;
      if (fitErrors) fitErrors->push_back(r.err);
    }
    r = joiner(data);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  Image output(const std::string& name) const { return readNifti(dir / outdir / (name + ".nii")); }
  std::vector<std::string> outputNames() const {
    std::vector<std::string> names = {"PredictedSignal", "BIC", "AIC"};
    for (int p = 0; p < 7; p++) names.push_back("Param_" + std::to_string(p) + "_samples");
    return names;
  }
  // Every output in `other` is that in "out", bit for bit.
  void expectOutputsAsInOut(const std::string& other) {
    for (const std::string& name : outputNames()) {
      SCOPED_TRACE(name);
      outdir = "out";
      const Image plain = output(name);
      outdir = other;
      const Image read = output(name);
      ASSERT_EQ(read.values.size(), plain.values.size());
      int wrong = 0;
      for (std::size_t k = 0; k < plain.values.size(); k++)
        if (!sameBits(read.values[k], plain.values[k]) && wrong++ < 5)
          ADD_FAILURE() << "value " << k << ": " << read.values[k] << " against " << plain.values[k];
    }
  }

  fs::path dir;
  std::string outdir = "out";
  std::string extra;  // further options of all three programs
};

// A table whose b = 0 directions read "nan nan nan" is refused before any fit, naming the file and
// the entry; the join then finds no results and says which.
TEST_F(BadStudy, NanDirectionsInTheGradientTableAreRefusedNamingTheEntries) {
  writeGradients("bvecs", "nan");
  ASSERT_EQ(dicer("data.nii").status, 0);
  const RunResult r = fit("data.nii", 0);
  EXPECT_EQ(r.status, 255) << r.err;
  const std::vector<std::string> errors = linesStarting(r.err, "ORVANTA Error: ");
  ASSERT_FALSE(errors.empty()) << r.err;
  EXPECT_NE(errors[0].find("bvecs"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("row"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("column"), std::string::npos) << errors[0];
  EXPECT_FALSE(fs::exists(dir / "parts" / "part_0" / "Param_0_samples")) << "refused before any fitting";

  const RunResult joined = joiner("data.nii");
  EXPECT_EQ(joined.status, 255) << joined.err;
  EXPECT_NE(joined.err.find("ORVANTA Error: The results of the fitting program are missing"), std::string::npos)
      << joined.err;
  EXPECT_NE(joined.err.find("parts/part_0/Param_0_samples"), std::string::npos) << joined.err;
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A voxel with a NaN measurement and one with an infinite one come out NaN in every output, with
// one warning from the fit of their part; every other voxel is fitted exactly as without them.
TEST_F(BadStudy, NonFiniteVoxelsComeOutNanAndLeaveTheOthersUnchanged) {
  study("data.nii");
  outdir = "out_bad";
  writeData("bad.nii", 1, [](Image& d) {
    d.at(1, 0, 0, 3) = std::nan("");
    d.at(2, 1, 0, 7) = HUGE_VAL;
  });
  std::vector<std::string> fitErrors;
  study("bad.nii", &fitErrors);
  ASSERT_EQ(fitErrors.size(), 2u);
  const std::vector<std::string> warnings = linesStarting(fitErrors[0], "ORVANTA Warning: ");
  EXPECT_EQ(warnings.size(), 1u) << fitErrors[0];
  bool countGiven = false;
  for (const std::string& warning : warnings) {
    std::istringstream words(warning);
    for (std::string w; words >> w;) countGiven = countGiven || w == "2";
  }
  EXPECT_TRUE(countGiven) << fitErrors[0];
  EXPECT_TRUE(linesStarting(fitErrors[1], "ORVANTA Warning: ").empty()) << fitErrors[1];

  const std::int64_t bad[] = {1 + kNx * 0, 2 + kNx * 1};  // voxel indices of (1,0,0) and (2,1,0)
  for (const std::string& name : outputNames()) {
    SCOPED_TRACE(name);
    outdir = "out";
    const Image clean = output(name);
    outdir = "out_bad";
    const Image withBad = output(name);
    ASSERT_EQ(withBad.dim, clean.dim);
    EXPECT_TRUE(std::isfinite(withBad.calMax) && std::isfinite(withBad.calMin))
        << "display range " << withBad.calMin << " .. " << withBad.calMax;
    int wrong = 0;
    for (std::int64_t t = 0; t < clean.dim[3]; t++)
      for (std::int64_t v = 0; v < kVoxels; v++) {
        const std::size_t at = static_cast<std::size_t>(t * kVoxels + v);
        const bool isBad = v == bad[0] || v == bad[1];
        if (isBad ? !std::isnan(withBad.values[at]) : !sameBits(withBad.values[at], clean.values[at]))
          if (wrong++ < 5)
            ADD_FAILURE() << "voxel " << v << " frame " << t << ": " << withBad.values[at] << " against "
                          << clean.values[at];
        if (!isBad && !std::isfinite(clean.values[at]) && wrong++ < 5)
          ADD_FAILURE() << "voxel " << v << " frame " << t << " of the clean study is " << clean.values[at];
      }
  }
}

// Starting values from maps of an earlier fit, whose Dxx map holds NaN in voxel (1,0,0) of part 0 and
// -Inf in (3,2,1) of part 1, and the description's Dxx of 1 elsewhere: dicer warns naming the volume,
// each fit warns for its voxel and starts it from the description's value, so every output is the
// same to the bit as the study's without --init_params.
TEST_F(BadStudy, NonFiniteStartingValuesStartFromTheModelDescription) {
  study("data.nii");
  Image dxx(kNx, kNy, kNz);
  dxx.setDiagonalForm(2, 2, 2, -4, -3, -2);
  std::fill(dxx.values.begin(), dxx.values.end(), 1.0);
  dxx.at(1, 0, 0) = std::nan("");
  dxx.at(3, 2, 1) = -HUGE_VAL;
  writeNifti(dir / "dxx.nii", dxx);
  writeText(dir / "init.txt", "\ndxx.nii\n\n\n\n\n\n");  // parameter 1 from dxx.nii, the others as described
  outdir = "out_init";
  extra = " --init_params=init.txt";

  RunResult r = dicer("data.nii");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(linesStarting(r.err, "ORVANTA Warning: "),
            std::vector<std::string>{"ORVANTA Warning: 2 of the 24 voxels under the mask have starting values that are "
                                     "not finite (NaN or infinite) in dxx.nii (parameter 1 of --init_params): the "
                                     "fitting program starts them from the model description's starting value "
                                     "instead"});
  for (int i = 0; i < kParts; i++) {
    r = fit("data.nii", i);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesStarting(r.err, "ORVANTA Warning: "),
              std::vector<std::string>{"ORVANTA Warning: 1 of the 12 voxels of this part have starting values "
                                       "(--init_params) that are not finite (NaN or infinite) for parameter 1: these "
                                       "start from the model description's starting values instead"})
        << "part " << i;
  }
  r = joiner("data.nii");
  ASSERT_EQ(r.status, 0) << r.err;

  expectOutputsAsInOut("out_init");
}

// A model description or grid file that is a folder, empty, comments only or no text at all stops each
// of the three programs with one error naming it, instead of a run from zero starting values.
TEST_F(BadStudy, DescriptionsAndGridsWithoutStatementsStopEveryProgram) {
  ASSERT_EQ(dicer("data.nii").status, 0);
  fs::create_directories(dir / "folder");
  writeText(dir / "empty", "");
  writeText(dir / "comments", "// tensor\n\n// P_init[1000,1,0,0,1,0,1]\n");
  struct Case {
    std::string options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {" --priors=folder", "ORVANTA Error: Unable to open file with Priors information: folder (it is a folder, not a file)"},
      {" --priors=empty", "ORVANTA Error: The model description file empty holds no statement"},
      {" --priors=comments", "ORVANTA Error: The model description file comments holds no statement"},
      {" --priors=data.nii", "ORVANTA Error: The model description file data.nii is not a text file (line 1 holds a NUL byte)"},
      {" --gridSearch=folder --no_LevMar",
       "ORVANTA Error: Unable to open GridSearch file configuration: folder (it is a folder, not a file)"},
      {" --gridSearch=empty --no_LevMar", "ORVANTA Error: The GridSearch file empty holds no search[...] line"},
      {" --gridSearch=comments --no_LevMar", "ORVANTA Error: The GridSearch file comments holds no search[...] line"},
  };
  for (const Case& c : cases) {
    extra = c.options;
    for (const std::string which : {"dicer", "fit", "joiner"}) {
      SCOPED_TRACE(which + c.options);
      const RunResult r = which == "dicer" ? dicer("data.nii") : which == "fit" ? fit("data.nii", 0) : joiner("data.nii");
      EXPECT_EQ(r.status, 255) << r.err;
      EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "parts" / "part_0" / "Param_0_samples"));
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A byte order mark in front of the --CFP, --FixP and --init_params lists (files saved by some
// editors) is no part of the first name; a name that cannot be read is quoted, so that its blanks show.
TEST_F(BadStudy, ListFilesWithAByteOrderMarkReadAsWithoutIt) {
  study("data.nii");
  outdir = "out_bom";
  const std::string bom = "\xEF\xBB\xBF";
  writeText(dir / "cfp.txt", bom + "bvecs\nbvals\n");
  writeText(dir / "fixp.txt", bom + "ones.nii\r\n");
  writeText(dir / "init.txt", bom + "\n\n\n\n\n\n\n");
  extra = " --init_params=init.txt";
  study("data.nii");
  expectOutputsAsInOut("out_bom");
  struct Case {
    std::string list, text, message;
  };
  const std::vector<Case> cases = {
      {"--FixP", bom + "ones.nii \n",
       "ORVANTA Error: Failed to read volume \"ones.nii \" (Fixed Parameters number 0 of --FixP), named in line 1 of "
       "the list list.txt: "},
      {"--init_params", bom + "\n\n\n missing.nii\n\n\n\n",
       "ORVANTA Error: Failed to read volume \" missing.nii\" (parameter 3 of --init_params), named in line 4 of the "
       "list list.txt: "},
  };
  extra = "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    writeText(dir / "list.txt", c.text);
    extra = " " + c.list + "=list.txt";
    const RunResult r = dicer("data.nii");
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A switch given a value takes it in all three programs: "=0" and "=no" are off; any other value stops
// each program with one error naming the switch.
TEST_F(BadStudy, SwitchValuesSayOnOrOffInEveryProgram) {
  extra = " --BIC_AIC=0 --getPredictedSignal=no --runMCMC=false";
  study("data.nii");
  EXPECT_TRUE(fs::exists(dir / "out" / "Param_0_samples.nii"));
  EXPECT_FALSE(fs::exists(dir / "out" / "BIC.nii"));
  EXPECT_FALSE(fs::exists(dir / "out" / "PredictedSignal.nii"));
  EXPECT_EQ(readNifti(dir / "out" / "Param_0_samples.nii").dim[3], 1);  // no MCMC samples
  for (const std::string word : {"--runMCMC=maybe", "--rician=2", "--keepTmp="}) {
    extra = " " + word;
    for (const std::string which : {"dicer", "fit", "joiner"}) {
      SCOPED_TRACE(which + " " + word);
      const RunResult r =
          which == "dicer" ? dicer("data.nii") : which == "fit" ? fit("data.nii", 0) : joiner("data.nii");
      EXPECT_EQ(r.status, 255) << r.err;
      EXPECT_EQ(r.err, "ORVANTA Error: The switch " + word.substr(0, word.find('=')) +
                           " takes true, 1 or yes (on) or false, 0 or no (off), in any case, not \"" +
                           word.substr(word.find('=') + 1) + "\"\n");
    }
  }
}

// The lists and the log directory: a list that is a folder is named as such; a --FixP list with a line
// more is read with a warning naming the line; a listed volume of the wrong size is named with its
// line; a log directory under a missing parent stops the program at once.
TEST_F(BadStudy, ListFilesAndLogDirectoriesAreNamedWithWhatIsWrong) {
  fs::create_directories(dir / "folder");
  Image small(2, 2, 2);
  small.setDiagonalForm(2, 2, 2, -4, -3, -2);
  writeNifti(dir / "small.nii", small);
  writeText(dir / "fixp_small.txt", "small.nii\n");
  writeText(dir / "init_small.txt", "\n\nsmall.nii\n\n\n\n\n");
  struct Case {
    std::string what, options, message;
    int status;
  };
  const std::vector<Case> cases = {
      {"dicer", " --FixP=folder",
       "ORVANTA Error: Unable to open Fixed Parameter file: folder (it is a folder, not a file)\n", 255},
      {"dicer", " --init_params=folder",
       "ORVANTA Error: Unable to open Initialization Parameter file: folder (it is a folder, not a file)\n", 255},
      {"dicer", " --init_params=nolist",
       "ORVANTA Error: Unable to open Initialization Parameter file: nolist (No such file or directory)\n", 255},
      {"fit", " --CFP=folder",
       "ORVANTA Error: Unable to open file with Common Fixed Parameters: folder (it is a folder, not a file)\n", 255},
      {"dicer", " --FixP=fixp_small.txt",
       "ORVANTA Error: The size of the mask and the volume used for specifying the Fixed Parameters: small.nii does "
       "not match, named in line 1 of the list fixp_small.txt\n", 1},
      {"dicer", " --init_params=init_small.txt",
       "ORVANTA Error: The size of the mask and the volume used for initilizing the parameters: small.nii does not "
       "match, named in line 3 of the list init_small.txt\n", 1},
      {"dicer", " --forcedir=no --logdir=logs/dicer",
       "ORVANTA Error: Cannot create directory logs/dicer: No such file or directory (--forcedir makes missing "
       "parents)\n", 255},
      {"joiner", " --forcedir=0 --logdir=logs/joiner",
       "ORVANTA Error: Cannot create directory logs/joiner: No such file or directory (--forcedir makes missing "
       "parents)\n", 255},
  };
  ASSERT_EQ(dicer("data.nii").status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + c.options);
    extra = c.options;
    const RunResult r =
        c.what == "dicer" ? dicer("data.nii") : c.what == "fit" ? fit("data.nii", 0) : joiner("data.nii");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_FALSE(fs::exists(dir / "logs"));

  // A --FixP list with lines past the model's fixed parameters: a warning names them, and the split is
  // the one of the list without them.
  extra = "";
  study("data.nii");
  writeText(dir / "fixp.txt", "ones.nii\nmissing.nii\n\nother.nii\n");
  outdir = "out_extra";
  RunResult r = dicer("data.nii");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "ORVANTA Warning: The list fixp.txt (--FixP) has more lines than the 1 fixed parameter of this "
                   "model: lines 2 and 4 are not read\n");
  for (int i = 0; i < kParts; i++) ASSERT_EQ(fit("data.nii", i).status, 0);
  ASSERT_EQ(joiner("data.nii").status, 0);
  expectOutputsAsInOut("out_extra");
}

// A series of one volume (a 3-D --data) is split, and the fit says that its one measurement comes from
// the data, not from the table.
TEST_F(BadStudy, AThreeDimensionalSeriesIsNamedAsTheSourceOfItsMeasurementCount) {
  Image one(kNx, kNy, kNz);
  one.setDiagonalForm(2, 2, 2, -4, -3, -2);
  std::fill(one.values.begin(), one.values.end(), 900.0);
  writeNifti(dir / "one.nii", one);
  ASSERT_EQ(dicer("one.nii").status, 0);
  const RunResult r = fit("one.nii", 0);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Error: Common Fixed Parameters number 0 and file bvecs do not match the number of "
                       "measurements: the data of this part, parts/part_0/data (split from --data one.nii), holds 1 "
                       "measurement per voxel (a 3-D --data image is one measurement), while the file holds 3 rows "
                       "of 12 values, expected 3 rows of 1 value\n"),
            std::string::npos)
      << r.err;
}

// Lists, description and grid with carriage returns alone as line ends read as with LF.
TEST_F(BadStudy, CarriageReturnLineEndsReadAsLineEnds) {
  writeText(dir / "tensor_lf", "// tensor\nP_init[1000,1,0,0,1,0,1]\nbounds[0]=(0,)\n");
  writeText(dir / "tensor_cr", "// tensor\rP_init[1000,1,0,0,1,0,1]\rbounds[0]=(0,)\r");
  extra = " --priors=tensor_lf";
  study("data.nii");
  writeText(dir / "cfp.txt", "bvecs\rbvals\r");
  writeText(dir / "fixp.txt", "ones.nii\r");
  extra = " --priors=tensor_cr";
  outdir = "out_cr";
  study("data.nii");
  expectOutputsAsInOut("out_cr");
}

// On a full file system the fitting program and joiner name the system's reason, and joiner says that
// the output folder is as it was.
TEST_F(BadStudy, AFullFileSystemIsNamed) {
  ASSERT_EQ(dicer("data.nii").status, 0);
  ASSERT_EQ(fit("data.nii", 1).status, 0);
  outdir = "full";
  fs::create_directories(dir / outdir);
  // parts/ on a tmpfs filled up for the fit of part 0, then freed for it; the output folder on a
  // full tmpfs that holds an earlier output.
  const std::string script =
      "cp -a parts parts_copy && mount -t tmpfs -o size=256k tmpfs parts || exit 77; cp -a parts_copy/. parts/; "
      "cat /dev/zero >parts/filler 2>/dev/null; " +
      program(kModel) + args("data.nii", 0, "part_0") + " >/dev/null 2>fit.err; echo $? >fit.status; "
      "rm parts/filler; " + program(kModel) + args("data.nii", 0, "part_0") + " >/dev/null 2>&1; "
      "mount -t tmpfs -o size=64k tmpfs full || exit 77; echo earlier >full/earlier.nii; "
      "cat /dev/zero >full/filler 2>/dev/null; VYROUTPUTTYPE=NIFTI " +
      program("joiner_" + kModel) + args("data.nii", 0, "joiner") + " >/dev/null 2>join.err; echo $? >join.status; "
      "ls full >full.list";
  const RunResult mounted = run(dir, "unshare -m sh -c '" + script + "' 2>/dev/null");
  if (mounted.status != 0) {
    std::cout << "(no tmpfs could be mounted here: the full file system is left out)\n";
    return;
  }
  EXPECT_EQ(readText(dir / "fit.status"), "255\n") << readText(dir / "fit.err");
  EXPECT_NE(readText(dir / "fit.err").find("No space left on device"), std::string::npos) << readText(dir / "fit.err");
  EXPECT_EQ(readText(dir / "join.status"), "255\n") << readText(dir / "join.err");
  const std::string joinError = readText(dir / "join.err");
  EXPECT_EQ(joinError.rfind("ORVANTA Error: Failed to save volume full/", 0), 0u) << joinError;
  EXPECT_NE(joinError.find(": cannot write the whole file (No space left on device); the output folder is as it "
                           "was\n"),
            std::string::npos)
      << joinError;
  EXPECT_EQ(readText(dir / "full.list"), "earlier.nii\nfiller\n");
}

// Parts fitted, then split again with new data and joined without a refit: the earlier results are
// gone, so the join fails naming them instead of merging the earlier study; a refit then joins the
// new study.
TEST_F(BadStudy, PartsSplitAgainAreNeverJoinedWithEarlierResults) {
  ASSERT_EQ(dicer("data.nii").status, 0);
  for (int i = 0; i < kParts; i++) ASSERT_EQ(fit("data.nii", i).status, 0);
  writeData("new.nii", 2);
  RunResult r = dicer("new.nii");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Warning: 2 part directories, parts/part_0 ..., held the results of an earlier fit, "
                       "removed now that their data is rewritten: AIC, BIC, FittedSplitId, Param_0_samples"),
            std::string::npos)
      << r.err;

  r = joiner("new.nii");
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Error: The results of the fitting program are missing (was every part fitted, after "
                       "the last split and with these options?): parts/part_0/Param_0_samples, "
                       "parts/part_0/Param_1_samples"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  for (int i = 0; i < kParts; i++) ASSERT_EQ(fit("new.nii", i).status, 0);
  r = joiner("new.nii");
  ASSERT_EQ(r.status, 0) << r.err;
  const Image s0 = output("Param_0_samples");
  const Gradient b0;
  EXPECT_NEAR(s0.at(3, 2, 1), signal(3, 2, 1, b0, 2), 1e-3);
}

}  // namespace
