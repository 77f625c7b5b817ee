/*
 * Checks how Model turns a model description, a grid-search file and the global command line
 * options into starting values, bounds, priors, fixed flags and the search grid. A test writes
 * text into a scratch directory, sets options, constructs a Model and compares its getters. Faulty
 * input makes the constructor end the process, so those tests construct it inside a death test and
 * match exit code 255 and the message. Options and files must be in place before construction,
 * because the constructor does the reading.
 */
#include "orvanta/Model.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modelparameters.h"
#include "orvanta_test_support.h"

using Orvanta::Model;
using orvanta_test::literal;
using orvanta_test::ScratchDir;
using orvanta_test::setOptions;
using orvanta_test::writeText;

namespace {

// Starts a test with empty options, because they are one global set that the previous test may
// have filled, and gives it a scratch directory for its files.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the death test's child starts the program anew and runs the test body again up
    // to the statement under test. Code before an EXPECT_EXIT must therefore be repeatable, and a
    // path in an expected message has to come out the same in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setOptions({});
  }
  // Writes to the same file name on each call, so a path returned earlier then holds the new text.
  // A Model built before keeps what it has read.
  std::string priors(const std::string& text) {
    const std::string path = dir.file("model_priors");
    writeText(path, text);
    return path;
  }
  ScratchDir dir;
};

TEST_F(ModelTest, ReadsInitialValuesBoundsAndPriors) {
  const std::string path = priors(
      "// tensor\n"
      "P_init[1000,1,0,0,1.5,0,2e-1]\n"
      "bounds[0]=(0,)\n"
      "bounds[1]=(0,5)\n"
      "bounds[2]=(,5)\n"
      "prior[1]=Gaussian(1,0.5)\n"
      "prior[2]=Gamma(2,3)\n"
      "prior[3]=sin\n"
      "prior[4]=ARD(0.5)\n"
      "prior[5]=custom()\n"
      "prior[6]=sin()\n");
  const Model<double> m(path);
  EXPECT_EQ(m.getNparams(), NPARAMS);
  ASSERT_TRUE(m.initProvided());
  const std::vector<double> init{1000, 1, 0, 0, 1.5, 0, 0.2};
  for (int i = 0; i < NPARAMS; i++) EXPECT_DOUBLE_EQ(m.getParam_init(i), init[i]) << i;
  // Bound codes: 0 none, 1 minimum alone, 2 maximum alone, 3 both. The line bounds[2]=(,5) thus
  // gives 2.
  EXPECT_EQ(m.getBound_types(), (std::vector<int>{1, 3, 2, 0, 0, 0, 0}));
  // A missing limit is stored as 0, as for the minimum of parameter 2, so a 0 here is a real limit
  // just where the bound type says so.
  EXPECT_EQ(m.getBounds_min(), (std::vector<double>{0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(m.getBounds_max(), (std::vector<double>{0, 5, 5, 0, 0, 0, 0}));
  // Prior codes: 0 none, 1 Gaussian, 2 Gamma, 3 ARD, 4 sin, 5 custom. sin gives the same code with
  // and without brackets.
  EXPECT_EQ(m.getPrior_types(), (std::vector<int>{0, 1, 2, 4, 3, 5, 4}));
  // First argument of the prior; 0 where the prior takes none, as for sin and custom, or where
  // there is no prior.
  EXPECT_EQ(m.getPriors_a(), (std::vector<double>{0, 1, 2, 0, 0.5, 0, 0}));
  EXPECT_EQ(m.getPriors_b(), (std::vector<double>{0, 0.5, 3, 0, 0, 0, 0}));
  EXPECT_EQ(m.getFixed(), std::vector<int>(NPARAMS, 0));
  // Fixed-parameter sizes come from the build, never from the file.
  EXPECT_EQ(m.getNFixP(), NFIXP);
  EXPECT_EQ(m.getNFixP_size(0), 1);
  EXPECT_EQ(m.CFP_Tsize, 4);
  EXPECT_EQ(m.FixP_Tsize, 1);
  EXPECT_EQ(m.getNGridParams(), 0);
  EXPECT_EQ(m.getGridCombs(), 0);
  // Without --gridSearch the pointer is null, so the count of combinations has to be checked
  // before the grid is read.
  EXPECT_EQ(m.getGrid(), nullptr);
}

// CR LF and a carriage return alone (old Mac editors) end lines as LF does, in descriptions and grids.
TEST_F(ModelTest, CarriageReturnLineEndsReadLikeLineFeeds) {
  const Model<double> lf(priors("// tensor\nP_init[1,2,3,4,5,6,7]\nbounds[3]=(0,)\nprior[4]=sin\n"));
  for (const std::string end : {"\r\n", "\r"}) {
    SCOPED_TRACE(end == "\r" ? "CR" : "CR LF");
    const Model<double> other(
        priors("// tensor" + end + "P_init[1,2,3,4,5,6,7]" + end + "bounds[3]=(0,)" + end + "prior[4]=sin" + end));
    EXPECT_EQ(other.getBound_types(), lf.getBound_types());
    EXPECT_EQ(other.getPrior_types(), lf.getPrior_types());
    // Comparing the two models alone would also pass if both had read nothing, so fixed values are
    // checked too.
    EXPECT_EQ(other.getBound_types()[3], 1);
    EXPECT_EQ(other.getPrior_types()[4], 4);
    for (int i = 0; i < NPARAMS; i++) EXPECT_EQ(other.getParam_init(i), lf.getParam_init(i));
  }
  // Lines are numbered as they show, and no message holds a carriage return.
  EXPECT_EXIT(Model<double>(priors("// tensor\rP_init[1,2,3,4,5,6,7]\rbounds[0]=(0,)\rbounds[x]=(1,2)\r")),
              ::testing::ExitedWithCode(255),
              "^ORVANTA Error: Wrong number of parameter \\[x\\] when specifying the bounds in file [^\r]*, line 4\n$");
  const std::string grid = dir.file("grid_cr");
  // Read as one line this file would be a comment with nothing to search. Read as three lines it
  // gives 3 values for parameter 4 and 2 for parameter 1, hence the 6 combinations below.
  writeText(grid, "// search[0]=(9)\rsearch[4]=(1,2,3)\rsearch[1]=(0.1,0.2)\r");
  setOptions({"--gridSearch=" + grid});
  const Model<double> m(priors("P_init[1,2,3,4,5,6,7]\n"));
  EXPECT_EQ(m.getGridParams(), (std::vector<int>{1, 4}));
  EXPECT_EQ(m.getGridCombs(), 6);
}

TEST_F(ModelTest, CommentedInitialValuesAreIgnoredAndFloatHoldsValues) {
  // A trailing // drops the whole line, so the starting values in front of it do not count.
  const Model<float> m(priors("P_init[1,2,3,4,5,6,7] // not used\nbounds[6]=(0.1,2.5)\n"));
  EXPECT_FALSE(m.initProvided());
  EXPECT_EQ(m.getBound_types()[6], 3);
  EXPECT_FLOAT_EQ(m.getBounds_min()[6], 0.1f);
  EXPECT_FLOAT_EQ(m.getBounds_max()[6], 2.5f);
}

TEST_F(ModelTest, PriorsOptionReplacesThePathGiven) {
  const std::string other = dir.file("other_priors");
  writeText(other, "P_init[7,6,5,4,3,2,1]\n");
  setOptions({"--priors=" + other});
  // The path handed to the constructor does not exist, so a Model that tried to open it would end
  // the process.
  const Model<double> m(dir.file("does_not_exist"));
  ASSERT_TRUE(m.initProvided());
  EXPECT_EQ(m.getParam_init(0), 7);
}

// `text` with every "<file>" replaced by `file`.
std::string withFile(std::string text, const std::string& file) {
  // The search goes on behind the inserted path, so a path that itself held the marker could not
  // keep this loop running for ever; 6 is the marker's length.
  for (std::size_t at = text.find("<file>"); at != std::string::npos; at = text.find("<file>", at + file.size()))
    text.replace(at, 6, file);
  return text;
}

TEST_F(ModelTest, MalformedDescriptionsEndTheRunWithTheirMessageFileAndLine) {
  struct Case {
    std::string text;
    std::string message;  // the whole message; <file> stands for the description's path
  };
  const std::string header = "// tensor\n\n";  // the statements stand from line 3 on
  // The cases cover value counts, a repeated P_init, parameter numbers outside 0 to 6, bounds with
  // no limit or in the wrong order, an unknown prior and missing arguments. A later statement for
  // the same parameter is checked on its own: bounds[2]=(0,1) followed by bounds[2]=(5,1) is
  // refused with the second one's line, 4.
  const std::vector<Case> cases = {
      {"P_init[1,2,3]\n", "The number of values for initializating the parameters 3 do not match the number of "
                          "parameters of this model 7 in the file: <file>, line 3"},
      {"P_init[1,2,3,4,5,6,7]\nP_init[1,2,3,4,5,6,7]\n",
       "P_init is given twice, in lines 3 and 4 of the model description file <file>: give the starting values of "
       "the 7 parameters once"},
      {"P_init[1,2,3,4,5,6,7]\nbounds[0]=(0,)\n//\nP_init[7,6,5,4,3,2,1]\n",
       "P_init is given twice, in lines 3 and 6 of the model description file <file>: give the starting values of "
       "the 7 parameters once"},
      {"bounds[7]=(0,1)\n", "Wrong number of parameter [7] when specifying the bounds in file <file>, line 3"},
      {"bounds[x]=(0,1)\n", "Wrong number of parameter [x] when specifying the bounds in file <file>, line 3"},
      {"bounds[2]=(,)\n", "For bounded priors, at least a min or a max value must be specified: bounds[x]=(min,), "
                          "bounds[x]=(,max) or bounds[x]=(min,max), line 3 of <file>"},
      {"bounds[2]=(5,1)\nprior[2]=sin\n",
       "The minimum 5 of the bounds of parameter [2] is greater than its maximum 1 in file <file>, line 3"},
      {"bounds[2]=(0,1)\nbounds[2]=(5,1)\n",
       "The minimum 5 of the bounds of parameter [2] is greater than its maximum 1 in file <file>, line 4"},
      {"prior[-1]=sin\n", "Wrong number of parameter [-1] when specifying the priors in file <file>, line 3"},
      {"prior[1]=Cauchy(0,1)\n", "Prior Cauchy is a not a recognised prior type, line 3 of <file>"},
      {"prior[1]=Gaussian(,1)\n", "A prior of type Gaussian needs a first argument, line 3 of <file>"},
      {"prior[1]=ARD()\n", "A prior of type ARD needs a first argument, line 3 of <file>"},
      {"prior[1]=Gamma(1,)\n", "A prior of type Gamma needs a second argument, line 3 of <file>"},
      {"bounds[0]=(0,)\nprior[1]=Gaussian(0)\n", "A prior of type Gaussian needs a second argument, line 4 of <file>"},
  };
  for (const Case& c : cases) {
    const std::string path = priors(header + c.text);
    // literal() lets the path and the brackets stand in a regular expression as plain text. The
    // anchors make sure that nothing else is printed before or after the message.
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
                "^ORVANTA Error: " + literal(withFile(c.message, path)) + "\n$")
        << c.text;
  }
  const std::string missing = dir.file("missing_priors");
  EXPECT_EXIT(Model<double>{missing}, ::testing::ExitedWithCode(255),
              literal("ORVANTA Error: Unable to open file with Priors information: " + missing));
}

TEST_F(ModelTest, KeyLinesThatDoNotParseWholeAreRefusedWithTheirLineNumber) {
  // Near misses of valid statements: a bracket missing or doubled, a wrong separator, an empty
  // entry, text around the statement, too many arguments, or a value such as inf or nan that is no
  // finite number.
  const std::vector<std::string> lines = {
      "bounds[1]=(0,0.5",          "bounds[1]=(0;0.5)",      "bounds[1]=(0,0.5))",   "bounds[1]=(0,0.5) x",
      "bounds[1]=0,0.5",           "bounds[1](0,0.5)",       "bounds[1]=(0,,0.5)",   "bounds[1]=(0,inf)",
      "bounds[1=(0,0.5)",          "bounds[1]=(0x,1)",       "x bounds[1]=(0,0.5)",  "P_init[1000,1,0,0,1,0,1",
      "P_init[1000,1,0,0,1,0,1]]", "P_init[1000,1,,0,1,0,1]", "P_init[1000,1,0,0,1,0,1e]", "P_init[]",
      "prior[2]=Gaussian(0,10",    "prior[2]=Gaussian(0,10)x", "prior[2]=Gaussian(0 10)", "prior[2]=ARD(0.5,1)",
      "prior[2]=sin(1)",           "prior[2]=",              "prior[2]Gaussian(0,10)", "prior[2]=Gamma(1,nan)",
  };
  for (const std::string& line : lines) {
    // The bad line stands third, after a comment and a blank line, so the number in the message
    // proves that skipped lines are counted. The valid bounds line behind it shows that the run
    // stops all the same.
    const std::string path = priors("// tensor\n\n" + line + "\nbounds[0]=(0,)\n");
    // The pattern ends at the bracket that opens the reason, so the wording of the reason can
    // change without touching this test.
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
                "^ORVANTA Error: " + literal("Unable to read line 3 of the model description file " + path + ": " +
                                             line + " ("))
        << line;
  }
  // The grid-search file's lines, likewise.
  const std::string path = priors("P_init[1,2,3,4,5,6,7]\n");
  // The description is valid now, so the error can come from the grid file alone.
  const std::string grid = dir.file("grid");
  setOptions({"--gridSearch=" + grid});
  for (const std::string line : {"search[1]=(1,2) x", "search[1]=(1,2)(3)", "x search[1]=(1,2)", "search[1]=(1;2)",
                                 "search[1]=(1,2", "search[1](1,2)", "search[1=(1,2)"}) {
    writeText(grid, "search[0]=(500,1000)\n\n" + std::string(line) + "\n");
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
                "^ORVANTA Error: " + literal("Unable to read line 3 of the GridSearch file " + grid + ": " + line + " ("))
        << line;
  }
}

// A description or grid file that is no file, no text or holds no statement describes nothing: all
// three programs stop on it rather than fit from zeros.
TEST_F(ModelTest, FilesWithoutStatementsAreRefusedNamingThem) {
  const std::string folder = dir.file("folder");
  std::filesystem::create_directories(folder);
  const std::string locked = dir.file("locked");
  writeText(locked, "P_init[1,2,3,4,5,6,7]\n");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const bool lockHolds = !std::ifstream(locked).is_open();  // not for a superuser
  // The start of a gzip file (a .nii.gz given by mistake), then lines of binary.
  const std::string binary = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "\xed\x5d\n\x01\x02\n";
  struct Case {
    std::string what;
    std::string text;     // written to the file, unless the path is given
    std::string path;     // an existing path instead
    std::string message;  // <file> stands for the path
  };
  // An entry gives either text to write or an existing path. Its message may be just the beginning
  // of what is printed, so the patterns below have no closing $.
  const std::vector<Case> descriptions = {
      {"a folder", "", folder, "Unable to open file with Priors information: <file> (it is a folder, not a file)"},
      {"an empty file", "", "",
       "The model description file <file> holds no statement (P_init[...], bounds[...] or prior[...]): it describes "
       "no model"},
      {"blank lines", "\n  \n\r\n", "", "The model description file <file> holds no statement"},
      {"comments only", "\xEF\xBB\xBF// tensor\n// P_init[1,2,3,4,5,6,7]\n", "",
       "The model description file <file> holds no statement"},
      {"a binary file", binary, "",
       "The model description file <file> is not a text file (line 1 holds a NUL byte): give the text file of its "
       "statements"},
  };
  for (const Case& c : descriptions) {
    const std::string path = c.path.empty() ? priors(c.text) : c.path;
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
                "^ORVANTA Error: " + literal(withFile(c.message, path)))
        << c.what;
    // The option replaces the constructor's path, whose file does not exist, so the message must
    // name the option's file.
    setOptions({"--priors=" + path});  // the same through --priors
    EXPECT_EXIT(Model<double>{dir.file("unused")}, ::testing::ExitedWithCode(255),
                "^ORVANTA Error: " + literal(withFile(c.message, path)))
        << c.what;
    // Cleared, or the next case's path would be replaced by this one's.
    setOptions({});
  }
  if (lockHolds) {
    EXPECT_EXIT(Model<double>{locked}, ::testing::ExitedWithCode(255),
                "^ORVANTA Error: " + literal("Unable to open file with Priors information: " + locked +
                                             " (Permission denied)") + "\n$");
  }
  // Lines all left out, each with its warning, are no statement either.
  EXPECT_EXIT(Model<double>{priors("# tensor\nP_init[1,2,3,4,5,6,7] // start\n")}, ::testing::ExitedWithCode(255),
              "is ignored, as it holds no .*is skipped whole, as it holds //.*\nORVANTA Error: The model description "
              "file .* holds no statement");
  // Statements without P_init are a description: the starting values are left to the fit.
  EXPECT_FALSE(Model<double>(priors("bounds[0]=(0,)\n")).initProvided());

  // Written again because the cases above left other text in the shared file. From here on the
  // description is valid and the grid file is at fault.
  const std::string path = priors("P_init[1,2,3,4,5,6,7]\n");
  const std::string grid = dir.file("grid");
  const std::vector<Case> grids = {
      {"a folder", "", folder, "Unable to open GridSearch file configuration: <file> (it is a folder, not a file)"},
      {"an empty file", "", "",
       "The GridSearch file <file> holds no search[...] line: it gives no values to search, search[id]=(x0,x1,...)"},
      {"comments only", "// nothing\n\n", "", "The GridSearch file <file> holds no search[...] line"},
      {"a binary file", binary, "", "The GridSearch file <file> is not a text file (line 1 holds a NUL byte)"},
      {"missing", "", dir.file("nogrid"), "Unable to open GridSearch file configuration: <file> (No such file"},
  };
  for (const Case& c : grids) {
    const std::string file = c.path.empty() ? grid : c.path;
    // Cases with a path of their own write nothing: the folder must stay a folder and the missing
    // file missing.
    if (c.path.empty()) writeText(grid, c.text);
    setOptions({"--gridSearch=" + file});
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255), "^ORVANTA Error: " + literal(withFile(c.message, file)))
        << c.what;
  }
}

// A number beyond the range of a double is called out of range, not unreadable text.
TEST_F(ModelTest, NumbersOutOfRangeAreCalledSo) {
  // Closes the bracket opened before the number in the messages. The limits are the largest
  // double, about 1.797e308, rounded up.
  const std::string range = " is out of range: a number must lie between -1.8e308 and 1.8e308)";
  struct Case {
    std::string line, number;
  };
  // One number too large for each kind of statement. In bounds[1]=(0,-2e308) the range message
  // must come before the complaint that the minimum exceeds the maximum.
  for (const Case& c : std::vector<Case>{{"P_init[1e400,1,0,0,1,0,1]", "1e400"},
                                         {"bounds[1]=(0,-2e308)", "-2e308"},
                                         {"prior[1]=Gaussian(1e999,1)", "1e999"}}) {
    const std::string path = priors("// tensor\n" + c.line + "\n");
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
                "^ORVANTA Error: " + literal("Unable to read line 2 of the model description file " + path + ": " +
                                             c.line + " (the number " + c.number + range) + "\n$")
        << c.line;
  }
  const std::string path = priors("P_init[1,2,3,4,5,6,7]\n");
  const std::string grid = dir.file("grid");
  writeText(grid, "search[0]=(1,1e309)\n");
  setOptions({"--gridSearch=" + grid});
  EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
              "^ORVANTA Error: " + literal("Unable to read line 1 of the GridSearch file " + grid +
                                           ": search[0]=(1,1e309) (the number 1e309" + range) + "\n$");
  // Numbers as small as a double holds, and beyond (which read as 0 or denormals), are read as before.
  setOptions({});
  // Too small is not out of range: -1e-400 becomes zero, and 1e-310, below the smallest normal
  // double of about 2.2e-308, keeps its denormal value. 1e308 still fits.
  const Model<double> m(priors("P_init[1e308,-1e-400,1e-310,0,1,0,1]\n"));
  EXPECT_EQ(m.getParam_init(0), 1e308);
  EXPECT_EQ(m.getParam_init(2), 1e-310);
}

TEST_F(ModelTest, PriorArgumentsOutsideTheirDomainAreRefused) {
  struct Case {
    std::string line;
    std::string what;
  };
  // These arguments must lie above 0, so 0 itself is tried as well as negative numbers. The
  // Gaussian mean is free: it is 0 in the first two cases and draws no complaint.
  const std::vector<Case> cases = {
      {"prior[2]=Gaussian(0,-10)", "The Gaussian prior of parameter [2] has the standard deviation -10"},
      {"prior[2]=Gaussian(0,0)", "The Gaussian prior of parameter [2] has the standard deviation 0"},
      {"prior[3]=Gamma(0,1)", "The Gamma prior of parameter [3] has the shape 0"},
      {"prior[3]=Gamma(2,-0.5)", "The Gamma prior of parameter [3] has the scale -0.5"},
      {"prior[4]=ARD(0)", "The ARD prior of parameter [4] has the weight 0"},
  };
  for (const Case& c : cases) {
    const std::string path = priors("P_init[1,2,3,4,5,6,7]\n" + c.line + "\n");
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
                "^ORVANTA Error: " + literal(c.what + ", which must be greater than 0, in line 2 of the model "
                                                      "description file " + path + ": " + c.line) + "\n$")
        << c.line;
  }
}

TEST_F(ModelTest, WellFormedLinesReadAsBeforeAlsoWithBlanks) {
  // Blanks may also stand between a key and its "[".
  for (const std::string key : {"", " ", " \t "}) {
    SCOPED_TRACE("blanks before [: \"" + key + "\"");
    // One description mixes a byte order mark, leading and trailing blanks, blank lines, a CR LF
    // end and blanks inside brackets. The expected arrays are the same for the three key
    // spellings.
    const Model<double> m(priors(
        "\xEF\xBB\xBF// tensor\n"
        "  P_init" + key + "[ 1000, 1 ,0,0,1.5e0,0, .2 ]  \n"
        "\n"
        " \t\n"
        "bounds" + key + "[ 1 ] = ( 0 , 5 )\n"
        "bounds[2]=( ,5)\r\n"
        "bounds[3]=(-1, )\n"
        "prior" + key + "[ 1 ]= Gaussian( 1 , 0.5 )\t\n"
        "prior[2]=Gamma(2,3)\n"
        "prior[3]=ARD( 0.5 )\n"
        "prior[4]=sin\n"
        "prior[5]=custom ( )\n"));
    ASSERT_TRUE(m.initProvided());
    const std::vector<double> init{1000, 1, 0, 0, 1.5, 0, 0.2};
    for (int i = 0; i < NPARAMS; i++) EXPECT_DOUBLE_EQ(m.getParam_init(i), init[i]) << i;
    // bounds[3]=(-1, ) counts as minimum alone, code 1: a blank after the comma is no value.
    EXPECT_EQ(m.getBound_types(), (std::vector<int>{0, 3, 2, 1, 0, 0, 0}));
    EXPECT_EQ(m.getBounds_min(), (std::vector<double>{0, 0, 0, -1, 0, 0, 0}));
    EXPECT_EQ(m.getBounds_max(), (std::vector<double>{0, 5, 5, 0, 0, 0, 0}));
    EXPECT_EQ(m.getPrior_types(), (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(m.getPriors_a(), (std::vector<double>{0, 1, 2, 0.5, 0, 0, 0}));
    EXPECT_EQ(m.getPriors_b(), (std::vector<double>{0, 0.5, 3, 0, 0, 0, 0}));

    const std::string grid = dir.file("grid");
    writeText(grid, "search" + key + "[4]=(1,2,3)\n");
    setOptions({"--gridSearch=" + grid});
    // Overwrites the description that m was read from, which m no longer needs. The option set
    // above makes this model read the grid.
    const Model<double> searched(priors("P_init" + key + "[1,2,3,4,5,6,7]\n"));
    EXPECT_EQ(searched.getGridParams(), (std::vector<int>{4}));
    EXPECT_EQ(searched.getGridCombs(), 3);
    // Switched off so that the next round's first model is built without the grid.
    setOptions({});
  }
  // A key with blanks before its "[" must begin its line, as any key.
  const std::string path = priors("P_init[1,2,3,4,5,6,7]\n# bounds [1]=(0,5)\n");
  // A comment sign other than // does not hide a key: text in front of a key is an error, while a
  // line with no key at all, such as "# S0 free", draws just a warning.
  EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
              "^ORVANTA Error: " + literal("Unable to read line 2 of the model description file " + path +
                                           ": # bounds [1]=(0,5) (a line begins with its key"));
}

TEST_F(ModelTest, LinesNotReadAreNamedInAWarning) {
  const std::string path = priors(
      "// tensor\n"
      "bound[1]=(0,0.5)\n"
      "bounds[1]=(0,5) // diffusivity\n"
      "\n"
      "# S0 free\n"
      "bounds[2]=(0,5)\n"
      "  // bounds[3]=(0,1)\n");
  ::testing::internal::CaptureStderr();
  const Model<double> m(path);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.getBound_types(), (std::vector<int>{0, 0, 3, 0, 0, 0, 0}));
  const std::string file = "of the model description file " + path;
  EXPECT_EQ(printed, "ORVANTA Warning: Line 2 " + file +
                         " is ignored, as it holds no P_init[, bounds[ or prior[ and is not a comment (//): "
                         "bound[1]=(0,0.5)\n"
                         "ORVANTA Warning: Line 3 " + file +
                         " is skipped whole, as it holds //: bounds[1]=(0,5) // diffusivity (put comments on lines of "
                         "their own)\n"
                         "ORVANTA Warning: Line 5 " + file +
                         " is ignored, as it holds no P_init[, bounds[ or prior[ and is not a comment (//): # S0 free\n");
}

TEST_F(ModelTest, FixedListMarksTheIdsGiven) {
  const std::string path = priors("P_init[1,2,3,4,5,6,7]\n");
  struct Case {
    std::string list;
    std::vector<int> fixed;
  };
  // In "2,,4" the empty entry ends the list, so 4 stays free. Blanks before an id are accepted,
  // and "x" marks nothing.
  const std::vector<Case> cases = {
      {"2,4", {0, 0, 1, 0, 1, 0, 0}},
      {"2,,4", {0, 0, 1, 0, 0, 0, 0}},
      {" 0, 6", {1, 0, 0, 0, 0, 0, 1}},
      {"x", {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    setOptions({"--fixed=" + c.list});
    EXPECT_EQ(Model<double>(path).getFixed(), c.fixed) << c.list;
  }
  // Ids run from 0 to 6. A valid id before the bad one does not help: "1,-1" ends the run too.
  for (const std::string bad : {"7", "1,-1"}) {
    setOptions({"--fixed=" + bad});
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
                literal("ORVANTA Error: Wrong number of parameter " + std::string(bad == "7" ? "7" : "-1") +
                        " when specifying the fixed parameters"));
  }
}

TEST_F(ModelTest, GridIsTheProductOfTheListsInAscendingIdOrder) {
  const std::string path = priors("P_init[1,2,3,4,5,6,7]\n");
  const std::string grid = dir.file("grid");
  // The lists come in descending id order, one line ends in CR LF, the first line is a comment and
  // the last is no search line, yet the result must be just the product of the two lists.
  writeText(grid, "// search[0]=(9)\nsearch[4]=(1,2,3)\r\nsearch[1]=(0.1,0.2)\nanything else\n");
  setOptions({"--gridSearch=" + grid});
  const Model<double> m(path);
  ASSERT_EQ(m.getNGridParams(), 2);
  EXPECT_EQ(m.getGridParams(), (std::vector<int>{1, 4}));
  ASSERT_EQ(m.getGridCombs(), 6);
  // Stored as [combination][searched parameter], with the higher id changing fastest. Combination
  // 3 starts at index 3 * 2 = 6 and holds 0.2 for parameter 1 and 1 for parameter 4.
  const std::vector<double> expected{0.1, 1, 0.1, 2, 0.1, 3, 0.2, 1, 0.2, 2, 0.2, 3};
  for (int i = 0; i < 12; i++) EXPECT_DOUBLE_EQ(m.getGrid()[i], expected[i]) << i;
  // Copies share the grid, which lives as long as any of them.
  auto read = std::make_unique<Model<double>>(path);
  const Model<double> copy(*read);
  EXPECT_EQ(copy.getGrid(), read->getGrid());
  // Destroys the first owner. If the copy held a plain pointer to memory its source frees, the
  // reads below would use released memory.
  read.reset();
  for (int i = 0; i < 12; i++) EXPECT_DOUBLE_EQ(copy.getGrid()[i], expected[i]) << i;
}

TEST_F(ModelTest, GridSearchLinesForOneIdAddUp) {
  const std::string path = priors("P_init[1,2,3,4,5,6,7]\n");
  const std::string grid = dir.file("grid");
  // Both lines add to the list of parameter 2: two values and one more make 3 combinations, where
  // replacing the list would leave 1.
  writeText(grid, "search[2]=(1,2)\nsearch[2]=(3)\n");
  setOptions({"--gridSearch=" + grid});
  const Model<double> m(path);
  EXPECT_EQ(m.getGridCombs(), 3);
  // With one searched parameter the index into the grid is the combination itself.
  EXPECT_EQ(m.getGrid()[2], 3);
  // Without --gridSearch there is no grid.
  setOptions({});
  const Model<double> none(path);
  EXPECT_EQ(none.getNGridParams(), 0);
  EXPECT_EQ(none.getGridCombs(), 0);
  EXPECT_EQ(none.getGrid(), nullptr);
}

TEST_F(ModelTest, MalformedGridFilesEndTheRun) {
  const std::string path = priors("P_init[1,2,3,4,5,6,7]\n");
  const std::string grid = dir.file("grid");
  writeText(grid, "search[7]=(1,2)\n");
  setOptions({"--gridSearch=" + grid});
  EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
              "^" + literal("ORVANTA Error: Wrong number of parameter [7] when specifying the GridSearch values in file " +
                            grid + ", line 1") + "\n$");
  // 100^7 combinations cannot be held: refused before the grid is allocated.
  std::string lines;
  // Seven lists of the values 0 to 99 give 10^14 combinations, far beyond the 2147483647 that a
  // signed 32-bit index can reach.
  for (int id = 0; id < NPARAMS; id++) {
    lines += "search[" + std::to_string(id) + "]=(0";
    for (int v = 1; v < 100; v++) lines += "," + std::to_string(v);
    lines += ")\n";
  }
  writeText(grid, lines);
  EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
              literal("ORVANTA Error: The GridSearch file " + grid + " gives more combinations"));
  // 16^7 combinations can be indexed but need about 30 GB: refused on a machine with less memory.
  const unsigned long long memory =
      static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
  // Tried just where memory is short, since elsewhere the constructor might go on to allocate the
  // grid. 16^7 = 268435456 stays below 2^31, so it passes the index limit and has to be stopped by
  // its size in memory.
  if (memory < 30ull << 30) {
    lines.clear();
    for (int id = 0; id < NPARAMS; id++) {
      lines += "search[" + std::to_string(id) + "]=(0";
      for (int v = 1; v < 16; v++) lines += "," + std::to_string(v);
      lines += ")\n";
    }
    writeText(grid, lines);
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
                literal("ORVANTA Error: The GridSearch file " + grid + " gives 268435456 combinations of values, whose grid needs"));
  }
  // A search line that cannot be read names the file and the line instead of being skipped.
  for (const std::string bad : {"search[1]=(0.1,0.2", "search[1]=0.1,0.2)", "search[1]=(0.1,,0.2)", "search[1]=(0.1,x)",
                                "search[1]=()", "search[1]=(0.1,nan)"}) {
    // The bad line follows a comment and a valid search line, so the expected number is 3 and the
    // valid line must not keep the run alive.
    writeText(grid, "// S0\nsearch[0]=(500,1000)\n" + bad + "\n");
    EXPECT_EXIT(Model<double>{path}, ::testing::ExitedWithCode(255),
                literal("ORVANTA Error: Unable to read line 3 of the GridSearch file " + grid + ": " + bad))
        << bad;
  }
}

}  // namespace
