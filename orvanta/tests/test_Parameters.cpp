/*
 * Checks the store that holds a part's starting values, fixed parameters, samples and results,
 * using files in a scratch directory. The fixture writes a small tensor data set, options() fills
 * the global options, and build() then reads the part and returns the store. Tests look at the
 * host arrays right after building, or fetch device pointers, copy known values in, move them back
 * to the host and read the result files. Input files and options must be ready before build(), and
 * the sample array must be filled before writeSamples().
 */
#include "orvanta/Parameters.h"

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/runtime.h"
#include "engine_fixture.h"
#include "modelparameters.h"
#include "numerikon/numerikon.h"
#include "orvanta_test_support.h"

using Orvanta::dMRI_Data;
using Orvanta::Model;
using Orvanta::Parameters;
using orvanta_test::literal;
using orvanta_test::ScratchDir;
using orvanta_test::writeMatrix;
using orvanta_test::writeText;

namespace {

constexpr int kMeas = 8;

// Input of one part: description, directions, b-values, the list naming both tables, measurements
// and b-value scales. Tests overwrite single files to spoil one input at a time.
class ParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The name has to fit --partsdir and --idPart=0 in options().
    partDir = dir.file("part_0");
    std::filesystem::create_directories(partDir);
    writeText(dir.file("priors"), "P_init[1000,1,0,0,1,0,1]\nbounds[0]=(0,)\n");
    cfp = orvanta_test::tensorCFP<double>(kMeas);
    std::string bvecs, bvals;
    // cfp is laid out as [measurement][gx gy gz b]; the file needs the transposed form, three rows
    // with a column per measurement.
    for (int r = 0; r < 3; r++) {
      // std::to_string writes six decimals, so a value read back can differ from cfp by up to
      // 5e-7. Comparisons with cfp need a tolerance for that.
      for (int m = 0; m < kMeas; m++) bvecs += std::to_string(cfp[4 * m + r]) + " ";
      bvecs += "\n";
    }
    for (int m = 0; m < kMeas; m++) bvals += std::to_string(cfp[4 * m + 3]) + " ";
    writeText(dir.file("bvecs"), bvecs);
    writeText(dir.file("bvals"), bvals + "\n");
    writeText(dir.file("cfp.txt"), dir.file("bvecs") + "\n" + dir.file("bvals") + "\n");
    writeParts(20);
  }

  // A part of nvox voxels: measurements v + m, b-value scales 1 + v / 100.
  void writeParts(int voxels) {
    nvox = voxels;
    // The values of one voxel lie together, at v * kMeas + m, which makes a voxel one column of
    // the matrix written below.
    std::vector<double> data(static_cast<std::size_t>(nvox) * kMeas), scale(nvox);
    for (int v = 0; v < nvox; v++) {
      for (int m = 0; m < kMeas; m++) data[v * kMeas + m] = v + m;
      scale[v] = 1 + v / 100.0;
    }
    writeMatrix(partDir + "/data", kMeas, nvox, data);
    writeMatrix(partDir + "/FixParam_0", 1, nvox, scale);
  }

  // Builds a complete command line from the defaults and the words given. Extra words come last,
  // so that a repeated option such as --CFP takes the place of the default one.
  void options(std::vector<std::string> extra) {
    std::vector<std::string> words{"--partsdir=" + dir.str(), "--idPart=0", "--priors=" + dir.file("priors"),
                                   "--CFP=" + dir.file("cfp.txt"), "--FixP=list"};
    words.insert(words.end(), extra.begin(), extra.end());
    // Options hold their values between calls. Without this, --runMCMC from an earlier call in the
    // same test would still be set.
    orvanta_test::resetOptions();
    // Takes the place of the program name, argv[0].
    std::vector<std::string> storage{"tensor"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside storage, so it must not grow or change until
    // parsing is done.
    for (std::string& w : storage) argv.push_back(w.data());
    Orvanta::orvantaOptions::getInstance().options.parse_command_line(static_cast<unsigned>(argv.size()), argv.data());
  }

  // Reads the files named by the current options. The data and the model are local and gone once
  // the store is returned, so the store must not depend on them afterwards.
  template <typename T = double>
  std::unique_ptr<Parameters<T>> build() {
    orvanta_test::DiscardedStdout quiet;
    dMRI_Data<T> data;
    // This path is not opened, as --priors replaces it.
    Model<T> model("unused");
    return std::make_unique<Parameters<T>>(model, data);
  }

  ScratchDir dir;
  std::string partDir;
  std::vector<double> cfp;
  int nvox = 0;
};

TEST_F(ParametersTest, FillsInitialValuesAndFixedParameters) {
  options({});
  auto store = build();
  EXPECT_EQ(store->getTsize_CFP(), 4);
  EXPECT_EQ(store->getTsize_FixP(), 1);
  // Without MCMC there is one sample per parameter, which holds the estimate.
  EXPECT_EQ(store->getNsamples(), 1);
  const std::vector<double> init{1000, 1, 0, 0, 1, 0, 1};
  for (int v = 0; v < nvox; v++)
    for (int p = 0; p < NPARAMS; p++) EXPECT_EQ(store->paramsHost()[v * NPARAMS + p], init[p]);
  for (int v = 0; v < nvox; v++) EXPECT_DOUBLE_EQ(store->FixPHost()[v], 1 + v / 100.0);
  // Common fixed parameters: [measurement][gx gy gz b]; bvecs fill 0-2, bvals 3 of each group.
  for (int i = 0; i < 4 * kMeas; i++) EXPECT_NEAR(store->CFPHost()[i], cfp[i], 1e-6) << i;

  // With no P_init in the description the parameters start from 0.
  writeText(dir.file("priors"), "bounds[0]=(0,)\n");
  auto zero = build();
  for (int i = 0; i < nvox * NPARAMS; i++) EXPECT_EQ(zero->paramsHost()[i], 0);
}

TEST_F(ParametersTest, ReadsInitialValuesFromThePartFiles) {
  for (int p = 0; p < NPARAMS; p++) {
    std::vector<double> values(nvox);
    // Voxel and parameter can be read off the value: 73 is voxel 7, parameter 3, so a swapped
    // layout shows.
    for (int v = 0; v < nvox; v++) values[v] = v * 10 + p;
    writeMatrix(partDir + "/ParamInit_" + std::to_string(p), 1, nvox, values);
  }
  options({"--init_params=list"});
  auto store = build<float>();
  for (int v = 0; v < nvox; v++)
    for (int p = 0; p < NPARAMS; p++) EXPECT_EQ(store->paramsHost()[v * NPARAMS + p], float(v * 10 + p));

  // One message serves a wrong count, a truncated file and a missing one. It must name the file of
  // parameter 3, not the first of the seven.
  const std::string message = "ORVANTA Error: The amount of data in the input file " + partDir +
                              "/ParamInit_3 for initializing the parameters is not correct";
  // 19 values for 20 voxels.
  writeMatrix(partDir + "/ParamInit_3", 1, nvox - 1, std::vector<double>(nvox - 1, 1.0));
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255), message);
  // A header that promises more values than the file holds.
  writeMatrix(partDir + "/ParamInit_3", 1, nvox, std::vector<double>(nvox, 1.0));
  // The header still announces 20 values, but just 16 bytes of header and 18 doubles, 160 bytes in
  // all, are left.
  std::filesystem::resize_file(partDir + "/ParamInit_3", 16 + 8 * (nvox - 2));
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255), message);
  std::filesystem::remove(partDir + "/ParamInit_3");
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255), message);
}

// NaN at (voxel 2, parameter 1), +Inf at (5, 3), -Inf at (5, 1), and 1e300 at (9, 2), which is
// finite as a double and infinite as a float.
TEST_F(ParametersTest, NonFiniteStartingValuesAreReplacedByTheDescriptionsWithOneWarning) {
  // Indexed [parameter][voxel], the other way round from the store: values[1][2] is parameter 1 of
  // voxel 2.
  std::vector<std::vector<double>> values(NPARAMS, std::vector<double>(nvox));
  for (int p = 0; p < NPARAMS; p++)
    for (int v = 0; v < nvox; v++) values[p][v] = v * 10 + p;
  values[1][2] = NAN;
  values[3][5] = INFINITY;
  values[1][5] = -INFINITY;
  values[2][9] = 1e300;
  for (int p = 0; p < NPARAMS; p++) writeMatrix(partDir + "/ParamInit_" + std::to_string(p), 1, nvox, values[p]);
  options({"--init_params=list"});

  const std::vector<double> described{1000, 1, 0, 0, 1, 0, 1};
  struct Case {
    bool isFloat, describedStarts;
    std::string warning;
  };
  // The warning counts voxels, not values: voxel 5 has two bad values but counts once. The
  // parameters listed are the union over the voxels.
  const std::string head = "ORVANTA Warning: 2 of the 20 voxels of this part have starting values (--init_params) "
                           "that are not finite (NaN or infinite) for parameters 1, 3: these start from ";
  // The third case reads the same files as float. There 1e300 exceeds the largest value of about
  // 3.4e38, so voxel 9 and parameter 2 join the count.
  const std::vector<Case> cases = {
      {false, true, head + "the model description's starting values instead\n"},
      {false, false, head + "0 instead, as the model description gives no starting values\n"},
      {true, true,
       "ORVANTA Warning: 3 of the 20 voxels of this part have starting values (--init_params) that are not finite "
       "(NaN or infinite) for parameters 1, 2, 3: these start from the model description's starting values "
       "instead\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    writeText(dir.file("priors"),
              c.describedStarts ? "P_init[1000,1,0,0,1,0,1]\nbounds[0]=(0,)\n" : "bounds[0]=(0,)\n");
    ::testing::internal::CaptureStderr();
    std::vector<double> start(static_cast<std::size_t>(nvox) * NPARAMS);
    if (c.isFloat) {
      auto store = build<float>();
      std::copy(store->paramsHost(), store->paramsHost() + start.size(), start.begin());
    } else {
      auto store = build();
      std::copy(store->paramsHost(), store->paramsHost() + start.size(), start.begin());
      EXPECT_TRUE(store->nonFiniteVoxels().empty());  // the measurements are what may make results NaN
    }
    // Equality with the single text shows that the voxels share one warning, and that a run
    // without described starts says 0 instead.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning);
    for (int v = 0; v < nvox; v++)
      for (int p = 0; p < NPARAMS; p++) {
        // Just the bad values are replaced. Voxel 5 takes parameters 1 and 3 from the description
        // but keeps 50, 52, 54 and the rest from its files.
        const bool bad = (v == 2 && p == 1) || (v == 5 && (p == 1 || p == 3)) || (c.isFloat && v == 9 && p == 2);
        const double expected = bad          ? (c.describedStarts ? described[p] : 0.0)
                                : c.isFloat ? double(float(values[p][v]))
                                            : values[p][v];
        EXPECT_EQ(start[v * NPARAMS + p], expected) << "voxel " << v << " parameter " << p;
      }
  }
  // A single parameter is named in the singular.
  values[1][2] = values[1][5] = 1;
  // Parameter 1 is finite again, which leaves voxel 5 with its infinite parameter 3 as the one
  // case.
  writeMatrix(partDir + "/ParamInit_1", 1, nvox, values[1]);
  ::testing::internal::CaptureStderr();
  build();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ORVANTA Warning: 1 of the 20 voxels of this part have starting values (--init_params) that are not finite "
            "(NaN or infinite) for parameter 3: these start from the model description's starting values instead\n");
}

TEST_F(ParametersTest, FaultyFixedParameterInputsEndTheRun) {
  options({});
  // Two rows give 40 values where one scale for each of the 20 voxels is expected.
  writeMatrix(partDir + "/FixParam_0", 2, nvox, std::vector<double>(2 * nvox, 1.0));
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
              "ORVANTA Error: The amount of data in the intermediate file " + partDir +
                  "/FixParam_0 with Fixed Parameters is not correct");

  // Clears one option and leaves the others in place. The part's file is still the spoiled one, so
  // the missing option has to be noticed first.
  orvanta_test::resetOption(Orvanta::orvantaOptions::getInstance().FixP);
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
              "ORVANTA Error: The user must provide a file with a list of Fixed Parameters for this model: Use "
              "option --FixP");
}

TEST_F(ParametersTest, CommonFixedParameterListErrors) {
  // Both tables are named in this one file, so rewriting it picks the tables of a case.
  const std::string list = dir.file("cfp.txt");
  struct Case {
    std::string listText;
    std::string message;
  };
  const std::string countMessage = "ORVANTA Error: The number of Common Fixed Parameters provided in file: " + list +
                                   " is not correct for this model. The number of Common Fixed Parameters must be 2";
  // The right number of rows, but 7 columns for 8 measurements, so the message speaks of
  // measurements and not of dimensions.
  writeText(dir.file("short"), "1 2 3 4 5 6 7\n1 2 3 4 5 6 7\n1 2 3 4 5 6 7\n");
  // The b-values as a column (numpy.savetxt of a 1-D array), the directions as 8 rows of 3, and an
  // empty table: the sizes found and expected, and for a transposed table the cure.
  writeText(dir.file("bvals_column"), "0\n1000\n1000\n1000\n1000\n1000\n1000\n1000\n");
  // One row per measurement: the directions in transposed form.
  std::string rowsOf3;
  for (int m = 0; m < kMeas; m++)
    rowsOf3 += std::to_string(cfp[4 * m]) + " " + std::to_string(cfp[4 * m + 1]) + " " + std::to_string(cfp[4 * m + 2]) + "\n";
  writeText(dir.file("bvecs_rows"), rowsOf3);
  // Neither the right shape nor its transpose, so no cure is offered.
  writeText(dir.file("bvals_2rows"), "0 1000\n0 1000\n");
  writeText(dir.file("empty"), "");
  // Directions saved with carriage returns alone as line ends read as one line.
  std::ostringstream directions;
  // Ends the three rows with a lone carriage return. A reader that splits at line feeds finds 3 *
  // 8 = 24 values in one row.
  for (int r = 0; r < 3; r++)
    for (int m = 0; m < kMeas; m++) directions << cfp[4 * m + r] << (m + 1 < kMeas ? " " : "\r");
  writeText(dir.file("bvecs_cr"), directions.str());
  const std::string dims = " do not match the dimensions specified for this model: the file holds ";
  const std::string measurements = "the data of this part, " + dir.str() + "/part_0/data (split from --data data), "
                                   "holds 8 measurements per voxel";
  // Tables are numbered from 0 in the messages: 0 for the directions, 1 for the b-values. A
  // transposed table is met with advice, while other shapes may be met with the source of the
  // expected measurement count. A list with one name or three is refused for its count.
  const std::vector<Case> cases = {
      {dir.file("bvecs") + "\n" + dir.file("bvals") + "\n" + dir.file("bvals") + "\n", countMessage},
      {dir.file("bvecs") + "\n", countMessage},
      {dir.file("bvals") + "\n" + dir.file("bvals") + "\n",
       "ORVANTA Error: Common Fixed Parameters number 0 and file " + dir.file("bvals") + dims +
           "1 row of 8 values, expected 3 rows of 8 values (one column per measurement)\n"},
      {dir.file("short") + "\n" + dir.file("bvals") + "\n",
       "ORVANTA Error: Common Fixed Parameters number 0 and file " + dir.file("short") +
           " do not match the number of measurements: " + measurements +
           ", while the file holds 3 rows of 7 values, expected 3 rows of 8 values\n"},
      {dir.file("bvecs") + "\n" + dir.file("bvals_column") + "\n",
       "ORVANTA Error: Common Fixed Parameters number 1 and file " + dir.file("bvals_column") + dims +
           "8 rows of 1 value, expected 1 row of 8 values (one column per measurement): transpose it\n"},
      {dir.file("bvecs_rows") + "\n" + dir.file("bvals") + "\n",
       "ORVANTA Error: Common Fixed Parameters number 0 and file " + dir.file("bvecs_rows") + dims +
           "8 rows of 3 values, expected 3 rows of 8 values (one column per measurement): transpose it\n"},
      {dir.file("bvecs") + "\n" + dir.file("bvals_2rows") + "\n",
       "ORVANTA Error: Common Fixed Parameters number 1 and file " + dir.file("bvals_2rows") + dims +
           "2 rows of 2 values, expected 1 row of 8 values (one column per measurement; " + measurements + ")\n"},
      {dir.file("bvecs") + "\n" + dir.file("empty") + "\n",
       "ORVANTA Error: Common Fixed Parameters number 1 and file " + dir.file("empty") + dims +
           "no row of numbers, expected 1 row of 8 values (one column per measurement; " + measurements + ")\n"},
      {dir.file("bvecs_cr") + "\n" + dir.file("bvals") + "\n",
       "ORVANTA Error: Common Fixed Parameters number 0 and file " + dir.file("bvecs_cr") + dims +
           "1 row of 24 values, expected 3 rows of 8 values (one column per measurement; " + measurements +
           ") (its lines end in a carriage return alone, as old Mac editors write, and read as one line: save it "
           "with LF line ends)\n"},
  };
  options({});
  for (const Case& c : cases) {
    writeText(list, c.listText);
    // Messages that end in a line feed are complete and must end the output; the count message is
    // given without its end, so it gets no closing anchor.
    EXPECT_EXIT(build(), ::testing::ExitedWithCode(255), "^" + literal(c.message) + (c.message.back() == '\n' ? "$" : ""))
        << c.listText;
  }
  // A byte order mark in front of the list (also before an empty first line) is no part of a name.
  for (const std::string& text : {"\xEF\xBB\xBF" + dir.file("bvecs") + "\n" + dir.file("bvals") + "\n",
                                 "\xEF\xBB\xBF\r\n" + dir.file("bvecs") + "\r\n" + dir.file("bvals") + "\r\n"}) {
    writeText(list, text);
    // Element 3 is the b-value of the first measurement. It comes from the second file, so this
    // also proves that the name after the first one was read rightly.
    EXPECT_NEAR(build()->CFPHost()[3], cfp[3], 1e-9);
  }
  // Empty lines (also CR LF ones) are skipped; carriage returns alone end lines too.
  for (const std::string& text : {"\r\n" + dir.file("bvecs") + "\r\n\r\n" + dir.file("bvals") + "\r\n\n",
                                 dir.file("bvecs") + "\r" + dir.file("bvals") + "\r",
                                 "\r" + dir.file("bvecs") + "\r\r" + dir.file("bvals")}) {
    writeText(list, text);
    // In the last variant the final name has no line end at all and must still be read.
    EXPECT_NEAR(build()->CFPHost()[3], cfp[3], 1e-9);
  }

  // A list that is a folder or missing is named with the reason.
  std::filesystem::create_directories(dir.file("folder"));
  for (const auto& [name, why] : {std::pair<std::string, std::string>{"nolist", "No such file or directory"},
                                  {"folder", "it is a folder, not a file"}}) {
    options({"--CFP=" + dir.file(name)});
    EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
                "^" + literal("ORVANTA Error: Unable to open file with Common Fixed Parameters: " + dir.file(name) +
                              " (" + why + ")\n") + "$");
  }
  // Clears the option itself, which is a different error from naming a list that cannot be opened.
  orvanta_test::resetOption(Orvanta::orvantaOptions::getInstance().CFP);
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
              "ORVANTA Error: The user must provide a file with a list of common fixed parameters for this model: "
              "Use option --CFP");
}

TEST_F(ParametersTest, CommonFixedEntriesThatAreNotNumbersAreRefusedWithTheirPlace) {
  struct Case {
    std::string file;  // bvecs or bvals
    std::string text;
    std::string place;  // of the entry that is not a number
  };
  // A valid row of 8 entries that fills up the tables, so that a single entry is wrong.
  const std::string row = "1 0 0 1 0 0 1 0";
  // Places count rows and columns from 1, and entries are split at blanks: a row with commas and
  // no blanks is one entry, reported whole at column 1. Half-numbers such as 0.5x are refused
  // instead of being read up to the letter.
  const std::vector<Case> cases = {
      {"bvals", "0 0 1000, 1000 1000 1000 1000 1000\n", "\"1000,\" in row 1, column 3"},
      {"bvals", "b 0 1000 1000 1000 1000 1000 1000\n", "\"b\" in row 1, column 1"},
      {"bvals", "0,0,1000,1000,1000,1000,1000,1000\n", "\"0,0,1000,1000,1000,1000,1000,1000\" in row 1, column 1"},
      {"bvals", "0 0 1000 l000 1000 1000 1000 1000\n", "\"l000\" in row 1, column 4"},
      {"bvecs", row + "\nx0 1 0 0 1 0 0 1\n" + row + "\n", "\"x0\" in row 2, column 1"},
      {"bvecs", row + "\n" + row + "\n1 0 0 1 0.5x 0 1 0\n", "\"0.5x\" in row 3, column 5"},
      {"bvecs", row + "\n1 0 0 1 , 0 0 1 0\n" + row + "\n", "\",\" in row 2, column 5"},
  };
  options({});
  for (const Case& c : cases) {
    const std::string path = dir.file(c.file + "_typo");
    writeText(path, c.text);
    // Swaps the faulty table in and keeps the other one valid, so the number in the message must
    // follow the table that is wrong.
    writeText(dir.file("cfp.txt"), (c.file == "bvecs" ? path : dir.file("bvecs")) + "\n" +
                                       (c.file == "bvals" ? path : dir.file("bvals")) + "\n");
    EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
                "^ORVANTA Error: Common Fixed Parameters number " + std::string(c.file == "bvecs" ? "0" : "1") +
                    " and file " + path + " hold " + c.place + ", which is not a number\n$")
        << c.text;
  }
  // Saved with carriage returns alone, the table is one line, skipped for its header: the message says why.
  const std::string crTable = dir.file("bvecs_cr");
  writeText(crTable, "# directions\r" + row + "\r" + row + "\r" + row + "\r");
  writeText(dir.file("cfp.txt"), crTable + "\n" + dir.file("bvals") + "\n");
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
              "^" + literal("ORVANTA Error: Common Fixed Parameters number 0 and file " + crTable +
                            " hold \"#\" in row 1, column 1, which is not a number (its lines end in a carriage "
                            "return alone, as old Mac editors write, and read as one line: save it with LF line "
                            "ends)\n") + "$");
  // A number too large for a double is out of range rather than no number.
  const std::string tooLarge = dir.file("bvals_range");
  // Two entries are out of range; the first in reading order is the one to be named.
  writeText(tooLarge, "0 0 1e400 1000 1000 1000 1000 -2e308\n");
  writeText(dir.file("cfp.txt"), dir.file("bvecs") + "\n" + tooLarge + "\n");
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
              "^ORVANTA Error: Common Fixed Parameters number 1 and file " + tooLarge +
                  " hold \"1e400\" in row 1, column 3, which is a number out of range \\(a number must lie between "
                  "-1\\.8e308 and 1\\.8e308\\)\n$");
  // Header and comment lines stay allowed where the rows come out right.
  std::ifstream bvals(dir.file("bvals"));
  std::string values;
  std::getline(bvals, values);
  // The header and the end comment are left out without an error here, because the row that
  // remains has the 8 values expected.
  writeText(dir.file("bvals_header"), "# b-values\n" + values + "\n% end\n");
  writeText(dir.file("cfp.txt"), dir.file("bvecs") + "\n" + dir.file("bvals_header") + "\n");
  EXPECT_NEAR(build()->CFPHost()[3], cfp[3], 1e-9);
  // A file that cannot be opened is one error naming its line in the list, the name in quotes so
  // that blanks around it show.
  for (const std::string& name : {dir.file("gone"), dir.file("bvecs") + " ", " " + dir.file("bvecs")}) {
    writeText(dir.file("cfp.txt"), "\n" + name + "\n" + dir.file("bvals") + "\n");
    EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
                "^ORVANTA Error: Unable to open file \"" + name +
                    "\" \\(Common Fixed Parameters number 0\\), named in line 2 of the list " + dir.file("cfp.txt") +
                    "\n$");
  }
}

TEST(FindNonFinite, NamesTheFirstEntryRowByRow) {
  struct Case {
    int row, column;  // 0: all finite
    double value;
  };
  // Row 0 marks a matrix with no bad value, where row and column must come back as 0. Elsewhere
  // both count from 1, as Matrix indices do.
  const std::vector<Case> cases = {{0, 0, 0.0}, {1, 1, NAN}, {2, 3, INFINITY}, {3, 2, -INFINITY}, {3, 4, NAN}};
  for (const Case& c : cases) {
    Matrix m(3, 4);
    // Finite filler that shows its own place: row 2, column 3 holds 23.
    for (int r = 1; r <= 3; r++)
      for (int k = 1; k <= 4; k++) m(r, k) = r * 10 + k;
    if (c.row > 0) m(c.row, c.column) = c.value;
    if (c.row == 3 && c.column == 2) m(3, 4) = NAN;  // a later entry does not hide the first
    int row = 0, column = 0;
    EXPECT_EQ(Orvanta::find_non_finite(m, row, column), c.row > 0);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
  }
}

TEST_F(ParametersTest, NonFiniteCommonFixedParameterIsRefusedWithItsPosition) {
  // A table of the kind that writes nan for the directions of its b=0 measurements.
  writeText(dir.file("bvecs"), "nan 1 0 0 0 0 0 1\n0 nan 1 0 0 1 0 0\nnan 0 0 1 1 0 0 0\n");
  // Tries the matrix reader on a lone nan first. If no NaN comes out, the store has nothing to
  // refuse and the test is skipped.
  writeText(dir.file("probe"), "nan\n");
  if (!std::isnan(NUMERIKON::read_ascii_matrix(dir.file("probe"))(1, 1)))
    GTEST_SKIP() << "the text matrix reader reads nan tokens as 0";
  options({});
  // Several entries are nan, and the first one row by row is named. The sign is optional in the
  // pattern because a NaN may print as -nan.
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
              "ORVANTA Error: Common Fixed Parameters number 0 and file " + dir.file("bvecs") +
                  " hold a value that is not finite \\(-?nan\\) in row 1, column 1 \\(rows and columns counted from 1\\)");
}

TEST_F(ParametersTest, DoubtfulGradientTableIsReportedOnceForEachMeasurement) {
  std::vector<double> table = cfp;
  // Measurement index 1 is column 2 in the warning, as columns are counted from 1; index 3 below
  // becomes column 4.
  table[4 * 1 + 0] = table[4 * 1 + 1] = table[4 * 1 + 2] = 0;  // b=1000 with no direction
  table[4 * 3 + 3] = -1000;
  std::string bvecs, bvals;
  for (int r = 0; r < 3; r++) {
    for (int m = 0; m < kMeas; m++) bvecs += std::to_string(table[4 * m + r]) + " ";
    bvecs += "\n";
  }
  for (int m = 0; m < kMeas; m++) bvals += std::to_string(table[4 * m + 3]) + " ";
  writeText(dir.file("bvecs"), bvecs);
  writeText(dir.file("bvals"), bvals + "\n");
  options({});
  ::testing::internal::CaptureStderr();
  build();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The exact text shows that the other six measurements draw no warning. A doubtful table is
  // reported but does not stop the run, since build() returned.
  EXPECT_EQ(err,
            "ORVANTA Warning: Measurement 2 (column 2 of the gradient table): the b-value 1000 has a gradient "
            "direction of length 0\n"
            "ORVANTA Warning: Measurement 4 (column 4 of the gradient table): the b-value -1000 is negative\n");
}

// Voxels 3 (a NaN measurement), 7 (an infinite one) and 11 (a NaN b-value scale) of 20.
TEST_F(ParametersTest, VoxelsWithNonFiniteInputsGetNaNForEveryResult) {
  // Finite everywhere until three values are spoiled, in three voxels: two among the measurements
  // and one among the fixed parameters. Both kinds must lead to the same treatment.
  std::vector<double> data(static_cast<std::size_t>(nvox) * kMeas), scale(nvox, 1.0);
  for (int v = 0; v < nvox; v++)
    for (int m = 0; m < kMeas; m++) data[v * kMeas + m] = 500 + v + m;
  data[3 * kMeas + 5] = NAN;
  data[7 * kMeas] = -INFINITY;
  scale[11] = NAN;
  writeMatrix(partDir + "/data", kMeas, nvox, data);
  writeMatrix(partDir + "/FixParam_0", 1, nvox, scale);
  // 20 iterations recorded at a spacing of 10 give 2 samples, the 2 in the array sizes below.
  // --rician with --runMCMC brings in the tau samples.
  options({"--getPredictedSignal", "--BIC_AIC", "--runMCMC", "--rician", "--nj=20", "--se=10"});
  ::testing::internal::CaptureStderr();
  auto store = build();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ORVANTA Warning: 3 of the 20 voxels of this part have measurements or fixed parameters that are not "
            "finite (NaN or infinite): all their results are NaN\n");
  // One ascending list, merged from both kinds of input.
  EXPECT_EQ(store->nonFiniteVoxels(), (std::vector<int>{3, 7, 11}));

  // The device results of every slot are finite; the store's copies of the three voxels are not.
  int slots = 0;
  ::testing::internal::CaptureStdout();
  dMRI_Data<double> part;
  // Sets slots, the number of device slots with the padding included. The sample arrays below are
  // sized by it, so this call must come first.
  double* meas = part.getMeasPart(0, slots);
  store->getParametersPart(0);
  const std::vector<double> samples(static_cast<std::size_t>(slots) * NPARAMS * 2, 1.0);
  const std::vector<double> tau(static_cast<std::size_t>(slots) * 2, 0.01);
  // No sampler is run. Finite samples are written straight into the device buffers, so a NaN found
  // on the host was put there by the store.
  cudaMemcpy(store->getSamples(), samples.data(), samples.size() * sizeof(double), cudaMemcpyHostToDevice);
  cudaMemcpy(store->getTauSamples(), tau.data(), tau.size() * sizeof(double), cudaMemcpyHostToDevice);
  store->copyParamsPartGPU2Host(0);
  store->copySamplesPartGPU2Host(0);
  store->calculate_predictedSignal_BIC_AIC(1, 0, meas);
  ::testing::internal::GetCapturedStdout();
  for (int v = 0; v < nvox; v++) {
    const bool bad = v == 3 || v == 7 || v == 11;
    SCOPED_TRACE(v);
    for (int p = 0; p < NPARAMS; p++) {
      EXPECT_EQ(std::isnan(store->paramsHost()[v * NPARAMS + p]), bad);
      for (int s = 0; s < 2; s++) EXPECT_EQ(std::isnan(store->samplesHost()[(v * NPARAMS + p) * 2 + s]), bad);
    }
    for (int s = 0; s < 2; s++) EXPECT_EQ(std::isnan(store->tauSamplesHost()[v * 2 + s]), bad);
    for (int m = 0; m < kMeas; m++) EXPECT_EQ(std::isnan(store->predSignalHost()[v * kMeas + m]), bad);
    EXPECT_EQ(std::isnan(store->BICHost()[v]), bad);
    EXPECT_EQ(std::isnan(store->AICHost()[v]), bad);
    if (!bad) {
      // Voxels with finite inputs must keep the samples written above, not merely stay finite.
      EXPECT_EQ(store->samplesHost()[v * NPARAMS * 2], 1.0);
    }
  }

  // A finite part has nothing to report.
  writeParts(20);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(build()->nonFiniteVoxels().empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ParametersTest, SampleSpacingIsCheckedOnlyWithMCMC) {
  // Without MCMC the spacing is not used, so 0 passes and one sample is kept.
  options({"--se=0"});
  EXPECT_EQ(build()->getNsamples(), 1);
  options({"--se=-2", "--runMCMC"});
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255), "ORVANTA Error: The space between samples \\(--se\\)");
  options({"--se=0", "--runMCMC"});
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255), "ORVANTA Error: The space between samples \\(--se\\)");
  // 10 / 20 in whole numbers is 0 samples, which leaves nothing to record.
  options({"--nj=10", "--se=20", "--runMCMC"});
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255), "ORVANTA Error: If MCMC is run, the method must record");
  // 1000 / 300 rounds down to 3 samples.
  options({"--nj=1000", "--se=300", "--runMCMC"});
  EXPECT_EQ(build()->getNsamples(), 3);
  // 24 slots x 7 parameters x 10^9 samples cannot be indexed: refused before any allocation.
  options({"--nj=1000000000", "--se=1", "--runMCMC"});
  // The 20 voxels are padded to 24 slots. The product must be formed in more than 32 bits, or it
  // would wrap round and the excess could go unnoticed.
  EXPECT_EXIT(build(), ::testing::ExitedWithCode(255),
              "ORVANTA Error: The samples of 24 voxel slots need 168000000000 values, more than a device buffer can "
              "hold");
}

TEST_F(ParametersTest, SubPartsMoveBetweenHostAndDevice) {
  writeParts(19200);  // two sub-parts: 12800 and 6400 voxels
  options({});
  auto store = build();
  // The pointer refers to the start of the sub-part: voxel 12800 of the part is at index 0 on the
  // device and at 12800 * 7 on the host.
  double* device = store->getParametersPart(1);
  // Sized for a full sub-part of 12800 voxels, of which the last one fills 6400.
  std::vector<double> values(12800 * NPARAMS);
  for (int j = 0; j < 6400; j++)
    for (int p = 0; p < NPARAMS; p++) values[j * NPARAMS + p] = (12800 + j) * 10.0 + p;
  cudaMemcpy(device, values.data(), 6400 * NPARAMS * sizeof(double), cudaMemcpyHostToDevice);
  store->copyParamsPartGPU2Host(1);
  EXPECT_EQ(store->paramsHost()[12799 * NPARAMS], 1000);        // sub-part 0 untouched
  // Comes from (12800 + 0) * 10 + 2. The line after it checks the very last value, 19199 * 10 + 6.
  EXPECT_EQ(store->paramsHost()[12800 * NPARAMS + 2], 128002);  // sub-part 1 from voxel 12800 on
  EXPECT_EQ(store->paramsHost()[19199 * NPARAMS + 6], 191996);

  double* fixp = store->getFixP_part(1);
  std::vector<double> scales(6400);
  cudaMemcpy(scales.data(), fixp, scales.size() * sizeof(double), cudaMemcpyDeviceToHost);
  // The fixed parameters follow the same split, so the first scale here is that of voxel 12800,
  // 129.
  EXPECT_DOUBLE_EQ(scales[0], 1 + 12800 / 100.0);

  // The calls are kept as functions so that they run inside the death test's child and not while
  // the table is built.
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // With two sub-parts, 0 and 1 are valid. Index 2 is the first one too far, and -1 tests the
  // lower end.
  const std::vector<Case> cases = {
      {[&] { store->getParametersPart(2); }, "Trying to get an incorrect part of the Parameters: 2"},
      {[&] { store->getFixP_part(-1); }, "Trying to get an incorrect part of the Fixed Parameters: -1"},
      {[&] { store->copyParamsPartGPU2Host(2); }, "Trying to store an incorrect part of Parameters: 2"},
      {[&] { store->copySamplesPartGPU2Host(5); }, "Trying to store an incorrect part of Samples: 5"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(255),
                "ORVANTA Error: " + c.message + "\\. There are only 2 parts and index starts at 0\\.");
}

TEST_F(ParametersTest, WritesEstimatesPredictedSignalAndCriteria) {
  options({"--getPredictedSignal", "--BIC_AIC"});
  auto store = build();
  int slots = 0;
  ::testing::internal::CaptureStdout();
  // Kept alive until the criteria are computed, because meas was obtained from it.
  dMRI_Data<double> data;
  double* meas = data.getMeasPart(0, slots);
  // Upload the parameters, copy the estimates back, then compute signal and criteria from the
  // measurements of the same sub-part, index 0 throughout.
  store->getParametersPart(0);
  store->copyParamsPartGPU2Host(0);
  store->calculate_predictedSignal_BIC_AIC(0, 0, meas);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // These texts name the two kernels, which shows that both options took effect.
  EXPECT_NE(out.find("Shared Memory used in PredictedSignal kernel: 704"), std::string::npos);
  EXPECT_NE(out.find("Shared Memory used in BIC_AIC kernel: 896"), std::string::npos);
  // Without MCMC the estimates must be put into the sample array first, because that is what
  // writeSamples() writes to the Param files.
  store->copyParams2Samples();
  store->writeSamples();

  int rows = 0, cols = 0;
  for (int p = 0; p < NPARAMS; p++) {
    const std::vector<double> values =
        orvanta_test::readMatrix(partDir + "/Param_" + std::to_string(p) + "_samples", rows, cols);
    EXPECT_EQ(rows, 1);
    // 20 columns, one per real voxel: the padding up to 24 slots must not reach the file.
    EXPECT_EQ(cols, nvox);
    EXPECT_EQ(values[nvox - 1], store->paramsHost()[(nvox - 1) * NPARAMS + p]);
  }
  const std::vector<double> predicted = orvanta_test::readMatrix(partDir + "/PredictedSignal", rows, cols);
  EXPECT_EQ(rows, kMeas);
  EXPECT_EQ(cols, nvox);
  const std::vector<double> P{1000, 1, 0, 0, 1, 0, 1};
  // Voxel 5 has the scale 1.05, so a signal computed without the fixed parameter would not match.
  const std::vector<double> expected = orvanta_test::tensorSignal<double>(P, cfp, 1 + 5 / 100.0, kMeas);
  for (int m = 0; m < kMeas; m++) EXPECT_NEAR(predicted[5 * kMeas + m], expected[m], 1e-3) << m;
  for (const char* name : {"/BIC", "/AIC"}) {
    const std::vector<double> values = orvanta_test::readMatrix(partDir + name, rows, cols);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(cols, nvox);
    EXPECT_TRUE(std::isfinite(values[0]));
  }
  // Tau samples belong to a Rician MCMC run, so no such file may appear here.
  EXPECT_FALSE(std::filesystem::exists(partDir + "/Tau_samples"));
}

TEST_F(ParametersTest, WritesMCMCSamplesParameterByParameter) {
  options({"--runMCMC", "--rician", "--nj=30", "--se=10"});
  auto store = build();
  // Asserted, as the array sizes and indices below are built on 30 / 10 = 3 samples.
  ASSERT_EQ(store->getNsamples(), 3);
  // Device samples [slot][parameter][sample] = slot * 100 + parameter * 10 + sample.
  std::vector<double> samples(24 * NPARAMS * 3), tau(24 * 3);
  // 24 slots for 20 voxels: the last four are padding and must not show up in the files.
  for (int v = 0; v < 24; v++) {
    for (int p = 0; p < NPARAMS; p++)
      for (int s = 0; s < 3; s++) samples[(v * NPARAMS + p) * 3 + s] = v * 100 + p * 10 + s;
    for (int s = 0; s < 3; s++) tau[v * 3 + s] = v + s / 10.0;
  }
  cudaMemcpy(store->getSamples(), samples.data(), samples.size() * sizeof(double), cudaMemcpyHostToDevice);
  cudaMemcpy(store->getTauSamples(), tau.data(), tau.size() * sizeof(double), cudaMemcpyHostToDevice);
  store->copySamplesPartGPU2Host(0);
  store->writeSamples();

  int rows = 0, cols = 0;
  // The samples are regrouped on writing, from [slot][parameter][sample] to one file per
  // parameter, where a column holds the samples of one voxel.
  const std::vector<double> param4 = orvanta_test::readMatrix(partDir + "/Param_4_samples", rows, cols);
  ASSERT_EQ(rows, 3);
  ASSERT_EQ(cols, nvox);
  // Voxel 7, parameter 4, sample 2: 700 + 40 + 2.
  EXPECT_EQ(param4[7 * 3 + 2], 742);
  const std::vector<double> taus = orvanta_test::readMatrix(partDir + "/Tau_samples", rows, cols);
  EXPECT_EQ(rows, 3);
  // Voxel 19, the last real one, at sample 1: 19 + 0.1.
  EXPECT_DOUBLE_EQ(taus[19 * 3 + 1], 19.1);
}

TEST_F(ParametersTest, ResultFileThatCannotBeWrittenEndsTheRun) {
  // The files are written side by side: whichever cannot be written is the one named.
  for (const char* name : {"Param_0_samples", "Param_5_samples"}) {
    options({});
    auto store = build();
    std::filesystem::remove_all(partDir + "/" + name);
    std::filesystem::create_directories(partDir + "/" + name);  // a directory in the file's place
    store->copyParams2Samples();
    EXPECT_EXIT(store->writeSamples(), ::testing::ExitedWithCode(255),
                "ORVANTA Error: Unable to write the result file " + partDir + "/" + name);
    // Cleared, or the next round would meet this directory as well and could name it instead.
    std::filesystem::remove_all(partDir + "/" + name);
  }
  // A write the system refuses is named with the system's reason (here the file size limit; a full
  // disk says "No space left on device"): results of 100 voxels, 816 bytes each.
  writeParts(100);
  options({});
  auto store = build();
  store->copyParams2Samples();
  // Handed to the death test as a call, so the limit and the signal setting stay in its child
  // process and do not touch later tests.
  const auto writeUnderASmallFileSizeLimit = [&] {
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that can be reported.
    signal(SIGXFSZ, SIG_IGN);
    // A result takes 16 + 100 * 8 = 816 bytes, which breaks the limit of 512.
    const rlimit small{512, 512};  // room for the message, not for a result
    setrlimit(RLIMIT_FSIZE, &small);
    store->writeSamples();
  };
  EXPECT_EXIT(writeUnderASmallFileSizeLimit(), ::testing::ExitedWithCode(255),
      "ORVANTA Error: Unable to write the result file " + partDir + "/Param_[0-9]_samples: File too large\n");
}

}  // namespace
