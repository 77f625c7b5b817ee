// dicer, joiner and modelprobe as programs, on a tiny study with a mask of scattered voxels whose
// values depend on their position, so that any misplaced voxel shows.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

#include "process_control.h"
#include "study_fixture.h"

namespace {

using namespace studytest;

const std::string kModel = TOOLS_MODEL;
// Three different sizes, so that swapped axes change the shape of an image. The grid has 5 * 4 * 3
// = 60 voxels.
constexpr int kNx = 5, kNy = 4, kNz = 3;

// For each pair of x and z exactly one y from 0 to 3 fulfils this, so the mask holds 5 * 3 = 15
// voxels. Voxel (0,1,0) is inside, as 5 % 4 = 1, and (0,0,0) is outside.
bool inMask(int x, int y, int z) { return (3 * x + 5 * y + 7 * z) % 4 == 1; }
// Each coordinate has its own decimal place, so a wrong value tells where it came from: voxel
// (1,2,0) holds 1120 in frame 0 and 1120.25 in frame 1. Whole numbers and quarters of this size
// are exact in floating point, which lets the tests compare with ==.
double truth(int x, int y, int z, int t) { return 1000 + 100 * x + 10 * y + z + 0.25 * t; }

class SmallStudy : public ::testing::Test {
 protected:
  void SetUp() override { makeStudy(-2.0f); }

  // A study of 2 frames; sx < 0 makes the files radiological, sx > 0 neurological.
  void makeStudy(float sx) {
    // A second call starts over in a directory from scratchDir() and replaces dir, so paths built
    // from the earlier dir must not be used after it.
    dir = scratchDir();
    Image mask(kNx, kNy, kNz), data(kNx, kNy, kNz, 2), ones(kNx, kNy, kNz);
    for (Image* im : {&mask, &data, &ones}) im->setDiagonalForm(sx, 3, 4, 10, -20, 30);
    // The count must restart here because SetUp has already run makeStudy once when a test calls
    // it again.
    nvoxels = 0;
    for (int z = 0; z < kNz; z++)
      for (int y = 0; y < kNy; y++)
        for (int x = 0; x < kNx; x++) {
          mask.at(x, y, z) = inMask(x, y, z) ? 1.0 : 0.0;
          nvoxels += inMask(x, y, z);
          ones.at(x, y, z) = 1.0;
          for (int t = 0; t < 2; t++) data.at(x, y, z, t) = truth(x, y, z, t);
        }
    // Kept in memory as the reference for the geometry checks, so that they do not depend on
    // reading the mask file back.
    maskImage = mask;
    writeNifti(dir / "mask.nii", mask);
    writeNifti(dir / "data.nii", data);
    writeNifti(dir / "ones.nii", ones);
    // The model takes one fixed parameter, so the list has one line. The volume is 1 in every
    // voxel, which makes each value of FixParam_0 predictable.
    writeText(dir / "fixp.txt", "ones.nii\n");
    fs::create_directories(dir / "parts");
    fs::create_directories(dir / "out");
  }

  // extra comes last on purpose: several cases repeat an option such as --data or --partsdir and
  // rely on the later value winning over the one given here.
  std::string args(const std::string& extra = "", int nParts = 3) const {
    return " --data=data.nii --maskfile=mask.nii --partsdir=parts --outputdir=out --idPart=0 --nParts=" +
           std::to_string(nParts) + " --FixP=fixp.txt --logdir=log --forcedir " + extra;
  }
  RunResult dicer(const std::string& extra = "", int nParts = 3) const {
    return run(dir, program("dicer_" + kModel) + args(extra, nParts));
  }
  // The joiner runs with the default of 3 parts, so it fits a split made by dicer() with its
  // default count.
  RunResult joiner(const std::string& extra = "", const std::string& env = "VYROUTPUTTYPE=NIFTI") const {
    return run(dir, program("joiner_" + kModel) + args(extra), env);
  }
  // The directory name is the one dicer gives to a part; the error messages expected below contain
  // it too.
  fs::path part(int i) const { return dir / "parts" / ("part_" + std::to_string(i)); }

  // Stands in for the fitting program: writes result files of `rows` rows per part, row r of a voxel
  // being its measurement r % 2 plus `offset`.
  void writeResults(const std::string& name, int rows, double offset) const {
    // The results are derived from each part's data file, so dicer must have run first. The values
    // of one voxel lie next to each other, at c * rows + r. Four rows repeat the two measurements
    // as 0, 1, 0, 1, and one row holds the first measurement only.
    for (int i = 0; i < 3; i++) {
      const PartFile in = readPartFile(part(i) / "data");
      std::vector<double> v;
      for (int c = 0; c < in.cols; c++)
        for (int r = 0; r < rows; r++) v.push_back(in.values[static_cast<std::size_t>(c * in.rows + r % 2)] + offset);
      writePartFile(part(i) / name, rows, in.cols, v);
      // and, as the fitting program does, the split the results are fitted to
      if (fs::exists(part(i) / "SplitId"))
        fs::copy_file(part(i) / "SplitId", part(i) / "FittedSplitId", fs::copy_options::overwrite_existing);
    }
  }
  // The parameter's number serves as its offset, so that two swapped parameter files show: voxel
  // (0,1,0) has 1010 in frame 0, hence 1013 in Param_3.
  void writeAllParams(int rows) const {
    for (int p = 0; p < 7; p++) writeResults("Param_" + std::to_string(p) + "_samples", rows, p);
  }

  // The output image lies on the mask's grid, with row r of every mask voxel at frame r.
  void expectOnMaskGrid(const std::string& name, int frames, double offset) const {
    SCOPED_TRACE(name);
    const Image out = readNifti(dir / "out" / (name + ".nii"));
    EXPECT_EQ(out.dim, (std::array<std::int64_t, 4>{{kNx, kNy, kNz, frames}}));
    EXPECT_EQ(out.sform, maskImage.sform);
    EXPECT_EQ(out.sformCode, maskImage.sformCode);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(out.pixdim[i], maskImage.pixdim[i]);
    // The display range spans the values, the zero background included.
    EXPECT_FLOAT_EQ(out.calMax, static_cast<float>(*std::max_element(out.values.begin(), out.values.end())));
    // The minimum is the background: three quarters of the grid lie outside the mask and hold 0,
    // while the values inside are above 1000.
    EXPECT_FLOAT_EQ(out.calMin, 0.0f);
    int wrong = 0;
    for (int t = 0; t < frames; t++)
      for (int z = 0; z < kNz; z++)
        for (int y = 0; y < kNy; y++)
          for (int x = 0; x < kNx; x++) {
            // The t % 2 mirrors the r % 2 of writeResults; the two must change together.
            const double expected = inMask(x, y, z) ? truth(x, y, z, t % 2) + offset : 0.0;
            // The counter moves only on a mismatch, and only the first five are reported, so a
            // wholly misplaced image does not flood the log.
            if (out.at(x, y, z, t) != expected && wrong++ < 5)
              ADD_FAILURE() << "voxel " << x << "," << y << "," << z << " frame " << t << ": " << out.at(x, y, z, t)
                            << " instead of " << expected;
          }
  }

  fs::path dir;
  Image maskImage;
  int nvoxels = 0;
};

TEST_F(SmallStudy, DicerWritesTheMaskedVoxelsIntoParts) {
  const RunResult r = dicer();
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<int> cols;
  // A multiset, not a set, so that a voxel written into two parts shows as a duplicate. The order
  // of the voxels is not checked here; DicerKeepsDoublePrecisionData does that.
  std::multiset<double> seen;
  for (int i = 0; i < 3; i++) {
    const PartFile data = readPartFile(part(i) / "data");
    EXPECT_EQ(data.rows, 2);
    // Two measurements of 8 bytes for each voxel: a part of 5 voxels has 80 bytes.
    EXPECT_EQ(data.byteCount, 8 * 2 * data.cols);
    cols.push_back(data.cols);
    // The step of 2 picks the first measurement of each voxel, because its two values are
    // neighbours.
    for (std::size_t k = 0; k < data.values.size(); k += 2) seen.insert(data.values[k]);
    const PartFile fix = readPartFile(part(i) / "FixParam_0");
    EXPECT_EQ(fix.rows, 1);
    EXPECT_EQ(fix.cols, data.cols);
    for (double v : fix.values) EXPECT_EQ(v, 1.0);
    // Starting values are written only when --init_params asks for them.
    EXPECT_FALSE(fs::exists(part(i) / "ParamInit_0"));
  }
  // Every part but the last gets the rounded-down share and the last takes the rest. With 15
  // voxels in 3 parts that is 5, 5 and 5.
  const int size = nvoxels / 3;
  EXPECT_EQ(cols, (std::vector<int>{size, size, nvoxels - 2 * size}));
  std::multiset<double> expected;
  for (int z = 0; z < kNz; z++)
    for (int y = 0; y < kNy; y++)
      for (int x = 0; x < kNx; x++)
        if (inMask(x, y, z)) expected.insert(truth(x, y, z, 0));
  EXPECT_EQ(seen, expected);
}

// Values that single precision cannot hold reach the parts unrounded, in the mask's voxel order.
TEST_F(SmallStudy, DicerKeepsDoublePrecisionData) {
  Image data(kNx, kNy, kNz, 2);
  data.setDiagonalForm(-2.0f, 3, 4, 10, -20, 30);
  std::vector<double> expected;
  for (int z = 0; z < kNz; z++)
    for (int y = 0; y < kNy; y++)
      for (int x = 0; x < kNx; x++)
        for (int t = 0; t < 2; t++) {
          // 0.1 has no exact binary form, so these sums use the full precision of a double, and a
          // detour through float would change them.
          data.at(x, y, z, t) = truth(x, y, z, t) + 0.1;
          // With t innermost and x the fastest coordinate, the expected values come voxel by voxel
          // with both measurements together, which is the layout of a part file.
          if (inMask(x, y, z)) expected.push_back(data.at(x, y, z, t));
        }
  writeNifti(dir / "data.nii", data);
  // A single part holds the whole mask, so its file can be compared with the expected list in one
  // step, order included.
  const RunResult r = dicer("", 1);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readPartFile(part(0) / "data").values, expected);
}

// Every fitted value lands back on its own voxel, in radiological and neurological files alike.
TEST_F(SmallStudy, JoinerPutsEveryVoxelBackInPlace) {
  for (const float sx : {-2.0f, 2.0f}) {
    SCOPED_TRACE(sx < 0 ? "radiological" : "neurological");
    // Each pass needs a new study, since a successful joiner removes the parts of the previous
    // one.
    makeStudy(sx);
    ASSERT_EQ(dicer().status, 0);
    writeAllParams(1);
    // The predicted signal has one row per measurement, here 2. BIC and AIC get fractional offsets
    // that no parameter uses, so they cannot be taken for a parameter or for each other.
    writeResults("PredictedSignal", 2, 0);
    writeResults("BIC", 1, 0.5);
    writeResults("AIC", 1, 0.75);
    const RunResult r = joiner("--getPredictedSignal --BIC_AIC");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int p = 0; p < 7; p++) expectOnMaskGrid("Param_" + std::to_string(p) + "_samples", 1, p);
    expectOnMaskGrid("PredictedSignal", 2, 0);
    expectOnMaskGrid("BIC", 1, 0.5);
    expectOnMaskGrid("AIC", 1, 0.75);
    // Neither MCMC nor --rician was asked for, so no Tau image may appear.
    EXPECT_FALSE(fs::exists(dir / "out" / "Tau_samples.nii"));
    EXPECT_FALSE(fs::exists(dir / "parts")) << "the parts directory must be gone";
  }
}

TEST_F(SmallStudy, McmcSamplesGiveOneFramePerSampleAndKeepTmpKeepsTheParts) {
  ASSERT_EQ(dicer("--runMCMC").status, 0);
  // Four rows match the joiner's options below: 40 jumps at a spacing of 10 give 4 samples.
  // Another number of rows would be refused.
  writeAllParams(4);
  writeResults("Tau_samples", 4, 0.5);
  writeText(part(0) / "notes", "mine");
  // --keepTmp leaves the parts in place, which allows the second joiner run below on the same
  // results.
  RunResult r = joiner("--runMCMC --nj=40 --se=10 --rician --keepTmp");
  ASSERT_EQ(r.status, 0) << r.err;
  expectOnMaskGrid("Param_3_samples", 4, 3);
  expectOnMaskGrid("Tau_samples", 4, 0.5);
  EXPECT_TRUE(fs::exists(part(1) / "Param_3_samples"));

  // Without --keepTmp the programs' files go, a file of the user's stays with a warning.
  r = joiner("--runMCMC --nj=40 --se=10 --rician");
  ASSERT_EQ(r.status, 0) << r.err;
  // The foreign file keeps part_0 alive without its program files, while part_1 held nothing else
  // and goes completely.
  EXPECT_TRUE(fs::exists(part(0) / "notes"));
  EXPECT_FALSE(fs::exists(part(0) / "data"));
  EXPECT_FALSE(fs::exists(part(1)));
  EXPECT_NE(r.err.find("ORVANTA Warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("parts/part_0/notes"), std::string::npos) << r.err;
}

TEST_F(SmallStudy, JoinerErrorsLeaveThePartsInPlace) {
  ASSERT_EQ(dicer().status, 0);
  writeAllParams(1);
  // One failing joiner run: the options and the environment it gets, and the exit status and piece
  // of its error output that it must give.
  struct Case {
    const char* what;
    std::string extra;
    // Either an assignment of the output type or an env command that unsets it, so that a value
    // from the tester's own shell cannot leak into the case.
    std::string env;
    // A status of -1 arrives as 255, since only the low eight bits of an exit status are passed
    // on.
    int status;
    std::string message;
  };
  // The number of samples is --nj divided by --se, rounded down: 10 / 25 gives 0 and is refused,
  // and 100 / 25 asks for 4 where the files hold 1.
  const std::vector<Case> cases = {
      {"sample spacing 0", "--runMCMC --se=0", "VYROUTPUTTYPE=NIFTI", 1, "ORVANTA Error: The space between samples"},
      {"fewer jumps than spacing", "--runMCMC --nj=10 --se=25", "VYROUTPUTTYPE=NIFTI", 1,
       "ORVANTA Error: The number of samples must be greater than 0"},
      {"no predicted signal in the parts", "--getPredictedSignal", "VYROUTPUTTYPE=NIFTI", 255,
       "ORVANTA Error: The results of the fitting program are missing (was every part fitted, after the last split "
       "and with these options?): parts/part_0/PredictedSignal, parts/part_1/PredictedSignal, "
       "parts/part_2/PredictedSignal\n"},
      {"no parts directory", "--partsdir=gone", "VYROUTPUTTYPE=NIFTI", 255,
       "ORVANTA Error: The parts directory gone does not exist\n"},
      {"no output directory", "--outputdir=missing", "VYROUTPUTTYPE=NIFTI", 255,
       "ORVANTA Error: The output directory does not exist: missing"},
      {"no output type", "", "env -u VYROUTPUTTYPE", 1,
       "ORVANTA Error: The environment variable VYROUTPUTTYPE is not set: it names the type of the output images, "
       "one of NIFTI, NIFTI2, NIFTI_GZ, NIFTI2_GZ, NIFTI_PAIR, NIFTI2_PAIR, NIFTI_PAIR_GZ, NIFTI2_PAIR_GZ (for "
       "example: export VYROUTPUTTYPE=NIFTI_GZ)\n"},
      {"wrong output type", "", "VYROUTPUTTYPE=NIFTI_ZIP", 1,
       "ORVANTA Error: Unrecognised value (NIFTI_ZIP) of the environment variable VYROUTPUTTYPE: it names"},
      // Results of one estimate each, merged as MCMC samples, and the other way round.
      {"samples asked of estimates", "--runMCMC --nj=100 --se=25", "VYROUTPUTTYPE=NIFTI", 255,
       "ORVANTA Error: The results in parts/part_0/Param_0_samples hold 1 sample of each voxel, but --runMCMC with "
       "--nj=100 and --se=25 ask for 4: give joiner the --runMCMC, --nj and --se of the fit\n"},
  };
  // The cases share one split. That works because a failed joiner must change neither the parts
  // nor the output directory, and both are checked after each case.
  for (const Case& c : cases) {
    const RunResult r = joiner(c.extra, c.env);
    if (c.status >= 0)
      EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    else
      EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    // A memory error found by a sanitizer build could also end the program with a nonzero status;
    // this keeps it from passing as the expected error.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.what << "\n" << r.err;
    for (int i = 0; i < 3; i++) EXPECT_TRUE(fs::exists(part(i) / "Param_0_samples")) << c.what;
    EXPECT_TRUE(fs::is_empty(dir / "out")) << c.what << ": nothing is written before every part file is there";
  }

  // The reverse mismatch: four rows in the files, but no --runMCMC to ask for them.
  writeAllParams(4);
  const RunResult samples = joiner();
  EXPECT_EQ(samples.status, 255);
  EXPECT_NE(samples.err.find("ORVANTA Error: The results in parts/part_0/Param_0_samples hold 4 samples of each "
                             "voxel, but without --runMCMC there is 1 (the estimate): give joiner the --runMCMC, "
                             "--nj and --se of the fit\n"),
            std::string::npos)
      << samples.err;
  // Back to one row per voxel, the state the following steps start from.
  writeAllParams(1);

  // A part directory that is gone is named.
  fs::rename(part(1), dir / "parts" / "moved");
  RunResult moved = joiner();
  EXPECT_EQ(moved.status, 255);
  EXPECT_NE(moved.err.find("ORVANTA Error: The part directory parts/part_1 does not exist"), std::string::npos)
      << moved.err;
  fs::rename(dir / "parts" / "moved", part(1));

  // Of many missing results the first ten are named, then their count.
  for (int p = 0; p < 7; p++) fs::remove(part(2) / ("Param_" + std::to_string(p) + "_samples"));
  fs::remove(part(1) / "Param_6_samples");
  moved = joiner("--BIC_AIC");
  EXPECT_EQ(moved.status, 255);
  EXPECT_NE(moved.err.find("missing (was every part fitted, after the last split and with these options?): "
                           "parts/part_0/BIC, parts/part_0/AIC, parts/part_1/Param_6_samples, parts/part_1/BIC, "
                           "parts/part_1/AIC, parts/part_2/Param_0_samples, parts/part_2/Param_1_samples, "
                           "parts/part_2/Param_2_samples, parts/part_2/Param_3_samples, parts/part_2/Param_4_samples "
                           "and 4 more\n"),
            std::string::npos)
      << moved.err;
  writeAllParams(1);

  // A truncated result in the last part, or in a later output, stops the run before any image is
  // written and before the parts are touched.
  writeResults("BIC", 1, 0);
  writeResults("AIC", 1, 0);
  for (const char* damaged : {"Param_4_samples", "AIC"}) {
    SCOPED_TRACE(damaged);
    // Repairs what the previous pass truncated; otherwise the second pass would stop at
    // Param_4_samples again and never reach AIC.
    writeAllParams(1);
    writeResults("AIC", 1, 0);
    // The part holds 5 voxels of 8 bytes, so the file shrinks from 40 bytes to 20.
    fs::resize_file(part(2) / damaged, 20);
    const RunResult r = joiner("--BIC_AIC");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find(std::string("parts/part_2/") + damaged + " is not correct."), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(part(0) / "data"));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
}

TEST_F(SmallStudy, DicerRejectsBadInput) {
  struct Case {
    const char* what;
    std::string extra;
    int nParts;
    std::string listFile;  // written to list.txt when not empty
    int status;
    std::string message;
  };
  // One empty line for each of the 7 parameters. The cases build their line counts from it: one
  // more newline makes eight, and a volume name in place of the first empty line keeps seven.
  const std::string seven = "\n\n\n\n\n\n\n";
  // The part count must stay below the 15 voxels of the mask, so 15 itself is the smallest count
  // refused for being too large.
  const std::vector<Case> cases = {
      {"no part", "", 0, "", 1, "ORVANTA Error: The number of parts/jobs must be greater than 0"},
      {"negative parts", "", -2, "", 1, "ORVANTA Error: The number of parts/jobs must be greater than 0"},
      {"as many parts as voxels", "", nvoxels, "", 1,
       "ORVANTA Error: The number of parts/jobs must be lower than number of voxels"},
      {"no method", "--no_LevMar", 3, "", 255,
       "ORVANTA Error: You must select at least one method to fit the model"},
      {"no parts directory", "--partsdir=nowhere", 3, "", 255, "ORVANTA Error: Unable to create the directory nowhere/part_0"},
      {"unreadable list", "--FixP=none.txt", 3, "", 255, "ORVANTA Error: Unable to open Fixed Parameter file: none.txt"},
      {"eight initial lines", "--init_params=list.txt", 3, seven + "\n", 1,
       "ORVANTA Error: Too many lines for specifying the initialization of the parameters in the file: list.txt"},
      {"six initial lines", "--init_params=list.txt", 3, "\n\n\n\n\n\n", 255,
       "ORVANTA Error: The number of volumes (lines) provided for initializing the parameters in: list.txt"},
      {"4D initial volume", "--init_params=list.txt", 3, "data.nii\n" + seven.substr(1), 1,
       "ORVANTA Error: The volume used for initilize the parameters: data.nii must be a 3D volume"},
      {"empty fixed parameter line", "--FixP=list.txt", 3, "\nones.nii\n", 255,
       "ORVANTA Error: Please remove the empty lines in the file used for specifying the Fixed Parameters"},
      {"fixed parameter with two frames", "--FixP=list.txt", 3, "data.nii\n", 1,
       "ORVANTA Error: The NIfTI file used for specifying the Fixed Parameters: data.nii must have 1 volumes"},
      // Errors of the image library end the run with one line, not an abort.
      {"mask of another size", "--maskfile=small.nii", 3, "", 1,
       "ORVANTA Error: The mask (5 x 4 x 2 voxels) and the data (5 x 4 x 3 voxels) differ in size\n"},
      {"no data file", "--data=missing.nii", 3, "", 255,
       "ORVANTA Error: Failed to read volume missing.nii: No image files match: missing\n"},
      {"damaged data file", "--data=damaged.nii", 3, "", 255,
       "ORVANTA Error: Failed to read volume damaged.nii: file does not appear to be a valid NIFTI or ANALYZE image\n"},
  };
  // Longer than the 348 bytes of a NIfTI-1 header, so the file is refused for its content and not
  // for being too short to hold one.
  writeText(dir / "damaged.nii", std::string(400, 'x'));
  writeNifti(dir / "small.nii", Image(kNx, kNy, kNz - 1));
  for (const Case& c : cases) {
    // Each case starts without part directories. Files left by an earlier case could add a warning
    // and break the check for a single line of error output.
    fs::remove_all(dir / "parts");
    fs::create_directories(dir / "parts");
    if (!c.listFile.empty()) writeText(dir / "list.txt", c.listFile);
    const RunResult r = dicer(c.extra, c.nParts);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.what << "\n" << r.err;
    // Exactly one newline: neither a second message nor a trace of an abort may follow the error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": one line\n" << r.err;
  }
  // An empty mask.
  writeNifti(dir / "mask.nii", Image(kNx, kNy, kNz));
  // This runs last because the empty mask has replaced the one that the cases above use.
  const RunResult r = dicer();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ORVANTA Error: The number of voxels must be greater than 0"), std::string::npos) << r.err;
}

TEST_F(SmallStudy, DicerInitialValuesExtraLinesAndReruns) {
  // Empty lines take the description's starting values; a volume line is split like the data.
  writeText(dir / "init.txt", "\n\n\n\n\nmask.nii\n\n");
  // The study has no file ignored.nii, so a successful run also shows that the extra line is not
  // opened.
  writeText(dir / "fixp.txt", "ones.nii\nignored.nii\n");  // lines beyond the model's count are ignored
  // Only part_0 exists before the run, so the warnings must name it and must not mention part_1.
  fs::create_directories(part(0));
  // This name is one of a fit's results, so dicer has to remove the file, while notes is unknown
  // to it and has to stay.
  writeText(part(0) / "Param_0_samples", "stale");
  writeText(part(0) / "notes", "mine");
  const RunResult r = dicer("--init_params=init.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Warning: The directory parts/part_0 held the results of an earlier fit, removed now "
                       "that its data is rewritten: Param_0_samples\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ORVANTA Warning: The directory parts/part_0 already holds files"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("part_1"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(part(0) / "Param_0_samples"));
  EXPECT_EQ(readText(part(0) / "notes"), "mine");
  // Starting values of the first five parameters, S0, Dxx, Dxy, Dxz and Dyy, whose lines in
  // init.txt are empty. The sixth line names a volume and is checked separately below.
  const double starts[] = {1000, 1, 0, 0, 1};
  for (int i = 0; i < 3; i++) {
    const int cols = readPartFile(part(i) / "data").cols;
    for (int k = 0; k < 5; k++) {
      const PartFile init = readPartFile(part(i) / ("ParamInit_" + std::to_string(k)));
      EXPECT_EQ(init.rows, 1);
      EXPECT_EQ(init.values, std::vector<double>(static_cast<std::size_t>(cols), starts[k])) << k;
    }
    const PartFile fromVolume = readPartFile(part(i) / "ParamInit_5");
    EXPECT_EQ(fromVolume.values, std::vector<double>(static_cast<std::size_t>(cols), 1.0));  // the mask's ones
  }
}

// Gives both images the same valid qform: no rotation and the origin 10, -20, 30 in the last three
// entries. A case then changes one entry of the data, so that the difference lies there alone.
void setQforms(Image& mask, Image& data) {
  for (Image* im : {&mask, &data}) {
    im->qformCode = 1;
    im->quatern = {{0, 0, 0, 10, -20, 30}};
  }
}

// The outputs take the mask's geometry: a data volume on another grid is split, with a warning
// that names both values.
// A part directory that cannot be created (a file stands in its place) fails the split; the part
// directories that this run created before it are removed again, an earlier split's stay as they were.
TEST_F(SmallStudy, AFailedDirectoryCreationRemovesTheDirectoriesThisRunCreated) {
  // The earlier split has one part, so part_0 exists before the run under test.
  ASSERT_EQ(dicer("", 1).status, 0);
  writeText(dir / "parts" / "part_2", "in the way");
  const FileDigests before = digestFiles(dir / "parts");
  // Of the four parts, part_0 is already there, part_1 can be created and part_2 is blocked by the
  // file. The run must take back part_1 only.
  const RunResult r = dicer("", 4);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("ORVANTA Error: Unable to create the directory parts/part_2: File exists"), std::string::npos)
      << r.err;
  // Each difference is reported on its own, so a failure names the files that were changed, added
  // or lost.
  for (const std::string& difference : differences(before, digestFiles(dir / "parts"))) ADD_FAILURE() << difference;
}

// Parts split by an earlier version of dicer hold no identity of their split: they fit and merge as
// before, with one warning that joiner cannot check them.
TEST_F(SmallStudy, PartsWithoutTheIdentityOfTheirSplitMergeWithOneWarning) {
  ASSERT_EQ(dicer().status, 0);
  // remove() returns false for a file that is not there, so this also proves that dicer wrote a
  // SplitId into each part.
  for (int i = 0; i < 3; i++) ASSERT_TRUE(fs::remove(part(i) / "SplitId"));
  // This must follow the removal: writeResults copies a SplitId it finds to FittedSplitId, and the
  // parts would then still carry an identity.
  writeAllParams(1);
  const RunResult r = joiner();
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole error output is compared, so a warning repeated for each of the three parts would
  // fail.
  EXPECT_EQ(r.err,
            "ORVANTA Warning: The parts hold no identity of their split (they were split by an earlier version of "
            "dicer): joiner cannot check that they come from one split and that their results were fitted to them\n");
  expectOnMaskGrid("Param_2_samples", 1, 2);
}

TEST_F(SmallStudy, DicerWarnsOfDataOnAnotherGridThanTheMask) {
  Image data(kNx, kNy, kNz, 2);
  for (int z = 0; z < kNz; z++)
    for (int y = 0; y < kNy; y++)
      for (int x = 0; x < kNx; x++)
        for (int t = 0; t < 2; t++) data.at(x, y, z, t) = truth(x, y, z, t);
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*change)(Image& mask, Image& data);
    std::vector<std::string> messages;  // empty: no warning
  };
  // Differences of 0.0001 count as rounding and give no warning. A qform is compared only if both
  // images have one, so a qform set in the data alone stays silent even with a different origin.
  const std::vector<Case> cases = {
      {"same grid", [](Image&, Image&) {}, {}},
      {"within rounding", [](Image&, Image& d) { d.sform[0][3] = 10.0001f; d.pixdim[2] = 4.0001f; }, {}},
      {"voxel sizes", [](Image&, Image& d) { d.pixdim[2] = 4.5f; },
       {"ORVANTA Warning: The voxel sizes of the mask (2 x 3 x 4 mm) and of the data (2 x 3 x 4.5 mm) differ: the "
        "outputs take the mask's geometry\n"}},
      {"sform origin", [](Image&, Image& d) { d.sform[1][3] = -18; },
       {"ORVANTA Warning: The voxel-to-world matrices (sform) of the mask [-2 0 0 10; 0 3 0 -20; 0 0 4 30] and of "
        "the data [-2 0 0 10; 0 3 0 -18; 0 0 4 30] differ: the outputs take the mask's geometry\n"}},
      {"qform origin", [](Image& m, Image& d) { setQforms(m, d); d.quatern[5] = 31; },
       {"ORVANTA Warning: The voxel-to-world matrices (qform) of the mask [", " 30] and of the data [", " 31] differ"}},
      {"qform of the data alone", [](Image&, Image& d) { d.qformCode = 1; d.quatern[5] = 99; }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case changes fresh copies, so no change carries over to the next case.
    Image mask = maskImage, changed = data;
    changed.setDiagonalForm(-2, 3, 4, 10, -20, 30);
    c.change(mask, changed);
    writeNifti(dir / "mask.nii", mask);
    writeNifti(dir / "data.nii", changed);
    // Left-over parts would bring a warning of their own and spoil the cases that expect none.
    fs::remove_all(dir / "parts");
    fs::create_directories(dir / "parts");
    const RunResult r = dicer();
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.messages.empty()) {
      EXPECT_EQ(r.err.find("ORVANTA Warning: "), std::string::npos) << r.err;
    }
    std::size_t at = 0;
    for (const std::string& m : c.messages) {
      // Each search starts where the previous text was found, so the pieces must appear in this
      // order. The qform case uses this to check only the third origin value of each matrix.
      at = r.err.find(m, at);
      EXPECT_NE(at, std::string::npos) << m << "\n" << r.err;
    }
    EXPECT_EQ(readPartFile(part(2) / "data").rows, 2);
  }
}

// An output's final name holds a whole image or nothing, in every output type.
TEST_F(SmallStudy, JoinerOutputsAppearWholeUnderTheirFinalNames) {
  struct Case {
    const char* type;
    std::vector<std::string> extensions;
  };
  // A pair type writes two files per image, header and values, and its GZ form compresses both.
  const std::vector<Case> cases = {{"NIFTI", {".nii"}},
                                   {"NIFTI_GZ", {".nii.gz"}},
                                   {"NIFTI_PAIR", {".hdr", ".img"}},
                                   {"NIFTI2_PAIR_GZ", {".hdr.gz", ".img.gz"}}};
  ASSERT_EQ(dicer().status, 0);
  writeAllParams(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    // --keepTmp lets every output type be merged from the same split and results.
    const RunResult r = joiner("--keepTmp", std::string("VYROUTPUTTYPE=") + c.type);
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> expected, seen;
    for (int p = 0; p < 7; p++)
      for (const std::string& ext : c.extensions) expected.insert("Param_" + std::to_string(p) + "_samples" + ext);
    for (fs::directory_iterator it(dir / "out"), end; it != end; ++it) seen.insert(it->path().filename().string());
    // The sets must be equal, so a temporary file left beside the images would show as well as a
    // missing half of a pair.
    EXPECT_EQ(seen, expected);
  }
  // The pair's image file holds the values (60 voxels of 8 bytes, uncompressed).
  fs::remove_all(dir / "out");
  fs::create_directories(dir / "out");
  ASSERT_EQ(joiner("--keepTmp", "VYROUTPUTTYPE=NIFTI_PAIR").status, 0);
  // 8 * 60 = 480 bytes: the header is in the .hdr file, so the .img file holds nothing but the
  // values.
  EXPECT_EQ(fs::file_size(dir / "out" / "Param_2_samples.img"), 8u * kNx * kNy * kNz);
}

// A write that fails half-way (here: the file size limit) leaves neither a partial image under the
// output's name nor a temporary, and an output of an earlier run stays as it was.
TEST_F(SmallStudy, AFailedWriteLeavesNoPartialOutput) {
  ASSERT_EQ(dicer("--runMCMC").status, 0);
  writeAllParams(16);  // 16 frames: 7.5 kB per image, beyond the limit below
  for (const char* type : {"NIFTI", "NIFTI_PAIR"}) {
    SCOPED_TRACE(type);
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    // For NIFTI this is the very name the joiner wants to write; for the pair type it is an
    // unrelated file that must survive too.
    writeText(dir / "out" / "Param_0_samples.nii", "earlier");
    // Exceeding the file size limit normally kills the process with SIGXFSZ. With the signal
    // ignored, which exec passes on, the write fails instead and the joiner can handle it. The
    // limit of 4 blocks is 2 or 4 kB, depending on the shell, in either case below the 7680 bytes
    // of an image. The 160 / 10 = 16 samples match the rows written above.
    const RunResult r = run(dir,
                            "sh -c \"trap '' XFSZ; ulimit -f 4; exec " + program("joiner_" + kModel) +
                                args("--runMCMC --nj=160 --se=10") + "\"",
                            std::string("VYROUTPUTTYPE=") + type);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find("ORVANTA Error: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    std::set<std::string> seen;
    for (fs::directory_iterator it(dir / "out"), end; it != end; ++it) seen.insert(it->path().filename().string());
    EXPECT_EQ(seen, std::set<std::string>{"Param_0_samples.nii"});
    EXPECT_EQ(readText(dir / "out" / "Param_0_samples.nii"), "earlier");
    // The results must still be there, so that the merge can be repeated without another fit.
    EXPECT_TRUE(fs::exists(part(0) / "Param_0_samples"));
  }
}

TEST_F(SmallStudy, DicerReportsAFileItCannotWrite) {
  // This makes opening the file fail for every user, while removed write permissions would not
  // stop root.
  fs::create_directories(part(1) / "data");  // a directory where the file should go
  const RunResult r = dicer();
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("ORVANTA Error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("parts/part_1/data"), std::string::npos) << r.err;
}

// The model comes from the program's own file name, not from a folder that looks like one.
TEST_F(SmallStudy, ModelNameComesFromTheProgramsFileName) {
  // The directory carries a name that looks like a dicer program, but the program in it is called
  // splitter. Taking the model from the whole path would wrongly succeed.
  fs::create_directories(dir / "dicer_tensor" / "bin");
  fs::create_directories(dir / "other");
  const fs::path renamed = dir / "dicer_tensor" / "bin" / "splitter";
  const fs::path copied = dir / "other" / ("dicer_" + kModel);
  fs::copy_file(program("dicer_" + kModel), renamed);
  fs::copy_file(program("dicer_" + kModel), copied);
  fs::permissions(renamed, fs::owner_all);
  fs::permissions(copied, fs::owner_all);

  RunResult r = run(dir, renamed.string() + args());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("ORVANTA Error: Unable to find the model name in the name of this program"), std::string::npos)
      << r.err;
  // Here the file name gives the model, and the run gets as far as the priors file, which is
  // looked for beside the program and was not copied along.
  r = run(dir, copied.string() + args());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("Unable to open file with Priors information: " + (dir / "other").string() + "/" + kModel +
                       "_priors"),
            std::string::npos)
      << r.err;
  // With the priors file given, the renamed program works: the name is needed only to find the
  // default one.
  r = run(dir, renamed.string() + args("--priors=" + program(kModel + "_priors")));
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ModelProbeProgram, EvaluatesTheModelFromTheCommandLine) {
  const fs::path dir = scratchDir();
  const std::string probe = program("modelprobe_" + kModel);
  // S0 Dxx Dxy Dxz Dyy Dyz Dzz | gx gy gz bval | b-value scale
  const std::string numbers = "500 0.5 0.1 0 0.7 0 0.3 0.6 0.8 0 2000 0.5";
  // S0 * exp(-g'Dg), with the b-value of 2000 and the scale of 0.5 combining to a factor of 1. For
  // the direction (0.6, 0.8, 0) the exponent is 0.18 + 0.448 + 0.096 = 0.724, which gives about
  // 242.4.
  const double expected = 500 * std::exp(-(0.5 * 0.36 + 0.7 * 0.64 + 2 * 0.1 * 0.48));

  // Eleven values, one fewer than the 7 + 4 + 1 = 12 the model needs, so the program prints its
  // usage.
  RunResult r = run(dir, probe + " 500 0.5 0.1 0 0.7 0 0.3 0.6 0.8 0 2000");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "ORVANTA\nUsage:\n\t" + probe +
                       " [Model_Parameters] [CFP] [FIXP]\n\nThis model has:\n\t7 Model_Parameters\n\t2 "
                       "CFP[3][1]\n\t1 FIXP[1]\n\n");

  // Values beyond the counted ones are used for nothing, with a warning naming them.
  for (const std::string& extra : {std::string(), std::string(" 99")}) {
    r = run(dir, probe + " " + numbers + extra);
    // A run that evaluates the model ends with status 1 as well, so it is told from the usage case
    // by its output.
    EXPECT_EQ(r.status, 1) << r.err;
    // rfind with position 0 looks at the start only, which makes this a test for a prefix.
    EXPECT_EQ(r.out.rfind("--- Test Model Functions ---\n", 0), 0u) << r.out;
    const std::size_t at = r.out.find("Predicted signal: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // 18 is the length of the label "Predicted signal: "; stod stops at the end of the number.
    EXPECT_NEAR(std::stod(r.out.substr(at + 18)), expected, 1e-6);
    const std::string ignored = "ORVANTA Warning: This model takes 12 values (7 parameters, 4 common fixed and 1 "
                                "fixed parameter values); the values after them are ignored: 99\n";
    EXPECT_EQ(r.err, extra.empty() ? "" : ignored);
  }
  // An argument that is not, as a whole, a number: the usage, status -1.
  for (const std::string word : {"1,000", "abc", "1000x", "''"}) {
    r = run(dir, probe + " 500 0.5 0.1 0 0.7 0 0.3 0.6 0.8 0 " + word + " 1");
    EXPECT_EQ(r.status, 255) << word;
    EXPECT_EQ(r.out.rfind("ORVANTA\nUsage:\n", 0), 0u) << word << "\n" << r.out;
    // The shell removes the quotes, so the message shows an empty text for that case.
    const std::string shown = word == "''" ? "" : word;
    EXPECT_EQ(r.err, "ORVANTA Error: Argument 11 (\"" + shown + "\") is not a number\n") << word;
  }
  // Values that are not finite are said to be so, not compared.
  r = run(dir, probe + " nan 0.5 0.1 0 0.7 0 0.3 0.6 0.8 0 2000 1");
  EXPECT_EQ(r.status, 1) << r.err;
  // Returns the text from the label to the end of its line, or an empty string if the label is
  // missing.
  auto lineOf = [&r](const std::string& label) {
    const std::size_t at = r.out.find(label);
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
  };
  const std::string notFinite = " (not finite)";
  for (const char* label : {"Predicted signal: ", "Derivative with respect to parameter 1: "}) {
    const std::string line = lineOf(label);
    // Checks that the line ends with the note. The size is compared first because the unsigned
    // subtraction would wrap around for a shorter or missing line.
    EXPECT_TRUE(line.size() > notFinite.size() && line.compare(line.size() - notFinite.size(), notFinite.size(),
                                                                notFinite) == 0)
        << r.out;
  }
  EXPECT_EQ(lineOf("Derivative with respect to parameter 0: ").find(notFinite), std::string::npos) << r.out;
  // A comparison with nan is never equal, so comparing these values would report a difference that
  // means nothing.
  EXPECT_EQ(r.out.find("differs"), std::string::npos) << r.out;
}

}  // namespace
