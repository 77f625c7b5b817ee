/*
 * Tests the option table of orvantaOptions and what parse_command_line does with good and bad
 * command lines. The options live in one shared instance, so parseWith resets them before each
 * parse, and a test reads the results back through getInstance() afterwards. Command lines that
 * must be refused run inside EXPECT_EXIT, which checks the exit status and standard error in a
 * child process: 2 goes with a usage text or an option error, 255 with a bad switch value or a log
 * directory that cannot be made. Accepted ones run in the test process itself, mostly with
 * standard output captured, and write real log directories under a ScratchDir.
 */
#include "orvanta/orvantaoptions.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvanta_test_support.h"

using Orvanta::orvantaOptions;
using orvanta_test::literal;
using orvanta_test::ScratchDir;
using orvanta_test::setOptions;

namespace {

// Gives an empty string when the file cannot be opened, so a missing log file shows up as a failed
// comparison and not as an exception.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs parse_command_line on a command line of words with a log of its own.
void parseWith(Utilities::Log& log, std::vector<std::string> words) {
  // Values set by an earlier parse would otherwise still be in the shared instance and could hide
  // a missing option or a wrong default.
  orvanta_test::resetOptions();
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which is taken by value: the text is writable and
  // lives until the parse returns. Looping by reference matters, since a copy would leave dangling
  // pointers.
  for (std::string& w : words) argv.push_back(w.data());
  orvantaOptions::getInstance().parse_command_line(static_cast<int>(argv.size()), argv.data(), log);
}

// The shortest command line used here that parses, with the log directory as the last word. The
// order matters to callers: --nParts is element 6, counting the program name as 0, and one test
// erases it by that index.
std::vector<std::string> compulsory(const std::string& logdir) {
  return {"tensor", "--data=d", "--maskfile=m", "--partsdir=p", "--outputdir=o", "--idPart=1", "--nParts=2",
          "--ld=" + logdir};
}

TEST(OrvantaOptions, TableHasTheThirtyOptionsInOrder) {
  const auto& list = orvantaOptions::getInstance().options.options();
  const std::vector<std::string> keys = {
      "-h,--help", "--ld,--logdir", "--forcedir", "--data", "--maskfile", "--partsdir", "--outputdir", "--idPart",
      "--nParts", "--nj,--njumps", "--bi,--burnin", "--se,--sampleevery", "--upe,--updateproposalevery",
      "--no_updateproposal", "--seed", "--gridSearch", "--runMCMC", "--no_LevMar", "--no_Marquardt", "--iterLevMar",
      "--rician", "--keepTmp", "--getPredictedSignal", "--CFP", "--FixP", "--fixed", "--init_params", "--debug",
      "--BIC_AIC", "--priors"};
  // Has to be an ASSERT, because the loop below indexes list by the positions of keys and would
  // run past the end of a shorter table.
  ASSERT_EQ(list.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); i++) {
    EXPECT_EQ(list[i]->key(), keys[i]) << i;
    // Positions 3 to 8 are --data to --nParts; --ld at 1 is not compulsory because it has a
    // default.
    const bool mustGive = i >= 3 && i <= 8;
    EXPECT_EQ(list[i]->compulsory(), mustGive) << keys[i];
  }
  EXPECT_EQ(list[4]->help_text(), "\tMask file");
  EXPECT_EQ(list[12]->help_text(), "Num of jumps for each update to the proposal density std (MCMC) (default is 40)");
  EXPECT_EQ(list[23]->help_text(),
            "\t\tFile with a list of ASCCI files for specifying the common (to all voxels) fixed parameters of the model");
  EXPECT_TRUE(list[29]->visible());  // --priors is in the usage too
  EXPECT_TRUE(list[28]->visible());
}

TEST(OrvantaOptions, DefaultsAndValues) {
  setOptions({});
  orvantaOptions& o = orvantaOptions::getInstance();
  EXPECT_EQ(o.logdir.value(), "logdir");
  EXPECT_EQ(o.datafile.value(), "data");
  EXPECT_EQ(o.maskfile.value(), "nodif_brain_mask");
  EXPECT_EQ(o.njumps.value(), 1250);
  EXPECT_EQ(o.nburn.value(), 1000);
  EXPECT_EQ(o.sampleevery.value(), 25);
  EXPECT_EQ(o.updateproposalevery.value(), 40);
  EXPECT_EQ(o.seed.value(), 8219);
  EXPECT_EQ(o.iterLevMar.value(), 200);
  EXPECT_FALSE(o.runMCMC.value());
  EXPECT_TRUE(o.init_params.unset());

  // The seed is read as hexadecimal: 0x0c gives 12.
  setOptions({"--seed=0x0c", "--se=3", "--se=4", "--runMCMC", "--priors=file", "--init_params=list"});
  EXPECT_EQ(o.seed.value(), 12);
  EXPECT_EQ(o.sampleevery.value(), 4);  // the later value wins
  EXPECT_TRUE(o.runMCMC.value());
  EXPECT_EQ(o.priorsfile.value(), "file");
  EXPECT_FALSE(o.init_params.unset());
}

TEST(OrvantaOptions, HelpAndMissingCompulsoryOptionsPrintUsageAndExitTwo) {
  // In this style the child starts the test program afresh and runs the test up to the statement
  // under check, instead of carrying on from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  Utilities::Log log;
  // Help is answered even though the compulsory options are absent as well.
  EXPECT_EXIT(parseWith(log, {"tensor", "--help"}), ::testing::ExitedWithCode(2), "ORVANTA");
  // The usage (which lists --priors), an empty line and the options that are missing.
  EXPECT_EXIT(parseWith(log, {"tensor", "--data=d", "--partsdir=p", "--idPart=0"}), ::testing::ExitedWithCode(2),
              "Usage(.|\n)*\t--priors\t(.|\n)*\n\n--maskfile, --outputdir, --nParts: These options are required!\n$");
  // With a single option missing the message changes to the singular, "This option is required!".
  std::vector<std::string> noParts = compulsory(dir.file("logs"));
  noParts.erase(noParts.begin() + 6);
  EXPECT_EXIT(parseWith(log, noParts), ::testing::ExitedWithCode(2), "\n\n--nParts: This option is required!\n$");
  EXPECT_EXIT(parseWith(log, {"tensor", "--nosuch=1"}), ::testing::ExitedWithCode(2), "nosuch");
  // A number followed by other characters is refused as a whole; 12x is not taken as 12.
  std::vector<std::string> badValue = compulsory(dir.file("logs"));
  badValue.push_back("--seed=12x");
  EXPECT_EXIT(parseWith(log, badValue), ::testing::ExitedWithCode(2), "seed");
}

TEST(OrvantaOptions, ValuesThatCannotBeMeantAreOptionErrors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  Utilities::Log log;
  struct Case {
    std::string word, message;
  };
  // The messages name an option by its first key, so --burnin=-30 is reported as --bi. The shorter
  // --fixed entries match only the start of the message, which is enough as the pattern has no end
  // anchor.
  const std::vector<Case> bad = {
      {"--fixed=1,,x", "--fixed: Couldn't read \"1,,x\" as parameter ids separated by commas, such as 2,4!"},
      {"--fixed=2,,4", "--fixed: Couldn't read \"2,,4\""},
      {"--fixed=x", "--fixed: Couldn't read \"x\""},
      {"--fixed=2;4", "--fixed: Couldn't read \"2;4\""},
      {"--iterLevMar=-1", "--iterLevMar: The maximum number of iterations must be 0 or more, not -1!"},
      {"--bi=-1", "--bi: The number of burn-in jumps must be 0 or more, not -1!"},
      {"--burnin=-30", "--bi: The number of burn-in jumps must be 0 or more, not -30!"},
      {"--nj=-1", "--nj: The number of MCMC jumps must be 0 or more, not -1!"},
      {"--se=-1", "--se: The number of jumps between samples must be 0 or more (at least 1 with --runMCMC), not -1!"},
  };
  for (const Case& c : bad) {
    std::vector<std::string> words = compulsory(dir.file("logs"));
    words.push_back(c.word);
    // The usage text, an empty line and the error, as for any option error.
    EXPECT_EXIT(parseWith(log, words), ::testing::ExitedWithCode(2), "Usage(.|\n)*\n\n" + literal(c.message))
        << c.word;
  }
  // The accepted edge cases: blanks around ids, one trailing comma and a count of exactly 0.
  // --se=0 passes because --runMCMC is not given.
  for (const std::string good :
       {"--fixed=2,4", "--fixed= 0, 6", "--fixed=2,4,", "--iterLevMar=0", "--bi=0", "--nj=0", "--se=0"}) {
    std::vector<std::string> words = compulsory(dir.file("logs"));
    words.push_back(good);
    ::testing::internal::CaptureStdout();
    // Runs in the test process, so a wrongly refused value would end the whole test program here.
    // The directory is the same each time, but the check below looks only for the start of the
    // line and a "+" suffix does not disturb it.
    parseWith(log, words);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Log directory is: "), std::string::npos) << good;
  }
}

// Each switch of the shared set takes a value that says on or off; any other value ends the run
// with status 255 and one error naming the switch and its values.
TEST(OrvantaOptions, SwitchesTakeTheValueGivenThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  orvantaOptions& o = orvantaOptions::getInstance();
  // The pointers are taken once and read after each of the later parses, so a reset has to leave
  // the option objects in place.
  const std::vector<std::pair<std::string, const Utilities::Option<bool>*>> switches = {
      {"--runMCMC", &o.runMCMC},         {"--rician", &o.rician},
      {"--BIC_AIC", &o.BIC_AIC},         {"--no_LevMar", &o.no_LevMar},
      {"--no_Marquardt", &o.no_Marquardt}, {"--no_updateproposal", &o.no_updateproposal},
      {"--keepTmp", &o.keepTmp},         {"--getPredictedSignal", &o.getPredictedSignal},
      {"--forcedir", &o.forcedir}};
  const std::vector<std::pair<std::string, bool>> values = {
      {"", true},       {"=true", true},  {"=1", true},   {"=yes", true}, {"=YES", true},  {"=True", true},
      {"=false", false}, {"=0", false},   {"=no", false}, {"=No", false}, {"=FALSE", false}};
  int run = 0;
  for (const auto& [name, option] : switches)
    for (const auto& [value, on] : values) {
      Utilities::Log log;
      // Nine switches times eleven values make 99 runs, and the counter gives each its own
      // directory, logs0 to logs98.
      std::vector<std::string> words = compulsory(dir.file("logs" + std::to_string(run++)));
      words.push_back(name + value);
      ::testing::internal::CaptureStdout();
      parseWith(log, words);
      ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(option->value(), on) << name + value;
    }
  Utilities::Log log;
  // An empty value after "=" is refused, whereas the bare switch means on. --help=x ends with 255
  // too, not with the usage and status 2.
  for (const std::string word : {"--runMCMC=maybe", "--rician=2", "--BIC_AIC=", "--forcedir=on", "--help=x"}) {
    std::vector<std::string> words = compulsory(dir.file("logs"));
    words.push_back(word);
    const std::string name = word.substr(0, word.find('='));
    // Anchored at both ends, so standard error must hold this one line and no usage text.
    EXPECT_EXIT(parseWith(log, words), ::testing::ExitedWithCode(255),
                "^" + literal("ORVANTA Error: The switch " + name +
                              " takes true, 1 or yes (on) or false, 0 or no (off), in any case, not \"" +
                              word.substr(word.find('=') + 1) + "\"\n") + "$")
        << word;
  }
}

// A log directory that cannot be made (but for its name existing) ends the run at once, naming it and
// the system's reason; no "+" is appended.
TEST(OrvantaOptions, ALogDirectoryThatCannotBeMadeStopsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  // The temporary stream closes at the end of the statement, leaving a regular file that the third
  // case uses as if it were a parent directory.
  std::ofstream(dir.file("plain")) << "x";
  struct Case {
    std::string logdir, reason;
  };
  const std::vector<Case> cases = {{dir.file("logs/dicer"), "No such file or directory"},
                                   {dir.file("a/b/c"), "No such file or directory"},
                                   {dir.file("plain/dicer"), "Not a directory"}};
  Utilities::Log log;
  for (const Case& c : cases)
    EXPECT_EXIT(parseWith(log, compulsory(c.logdir)), ::testing::ExitedWithCode(255),
                "^" + literal("ORVANTA Error: Cannot create directory " + c.logdir + ": " + c.reason +
                              " (--forcedir makes missing parents)\n") + "$")
        << c.logdir;
  // The single entry is the file plain; a parent made halfway or a name with "+" would raise the
  // count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), std::filesystem::directory_iterator()), 1);
  // With --forcedir the parents are made.
  std::vector<std::string> words = compulsory(dir.file("logs/dicer"));
  words.push_back("--forcedir");
  ::testing::internal::CaptureStdout();
  parseWith(log, words);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("logs/dicer")));
}

TEST(OrvantaOptions, LogDirectoryGetsThePlusSuffixUnlessForced) {
  ScratchDir dir;
  const std::string logdir = dir.file("logs");
  {
    // Both logs exist at once and go out of scope with this block, before their files are read
    // below.
    Utilities::Log first, second;
    ::testing::internal::CaptureStdout();
    parseWith(first, compulsory(logdir));
    parseWith(second, compulsory(logdir));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Log directory is: " + logdir + "\n"), std::string::npos);
    EXPECT_NE(out.find("Log directory is: " + logdir + "+\n"), std::string::npos);
  }
  // Each word is followed by a blank, hence the one before the line break. Both files hold the
  // same entry, since the command line is logged as given, without the "+" of the directory really
  // used.
  const std::string entry = "tensor --data=d --maskfile=m --partsdir=p --outputdir=o --idPart=1 --nParts=2 --ld=" +
                            logdir + " \n---------------------------------------------\n\n";
  EXPECT_EQ(readFile(logdir + "/logfile"), entry);
  EXPECT_EQ(readFile(logdir + "+/logfile"), entry);

  // The parent "forced" does not exist yet, so the first run must create two levels and the second
  // must accept the directory it finds.
  const std::string forced = dir.file("forced/nested");
  for (int run = 0; run < 2; run++) {
    Utilities::Log log;
    std::vector<std::string> words = compulsory(forced);
    words.push_back("--forcedir");
    ::testing::internal::CaptureStdout();
    parseWith(log, words);
    ::testing::internal::GetCapturedStdout();
  }
  const std::string log = readFile(forced + "/logfile");
  const std::string dashes = "\n---------------------------------------------\n\n";
  const std::size_t first = log.find(dashes);
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 finds a second separator only if the second run kept the entry of the
  // first.
  EXPECT_NE(log.find(dashes, first + 1), std::string::npos);  // both runs appended to one file
  EXPECT_FALSE(std::filesystem::exists(forced + "+"));
}

}  // namespace
