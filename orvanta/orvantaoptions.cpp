/*
 * Builds the process-wide table of run options, fills it from the command line and opens the log
 * directory that those options name. The constructor gives each option its keys, default and help
 * text and registers it with the parser, which parse_command_line then runs over argv. Parsing
 * comes first, then the help request, the compulsory options and the value ranges. Only after
 * these is a directory made, so a command line refused by those checks has made none.
 */
#include "orvanta/orvantaoptions.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "orvanta/fatal.h"
#include "utils/tracer_plus.h"

namespace Orvanta {

using Utilities::no_argument;
using Utilities::requires_argument;

orvantaOptions* orvantaOptions::gopt = nullptr;

orvantaOptions& orvantaOptions::getInstance() {
  if (gopt == nullptr) gopt = new orvantaOptions();
  return *gopt;
}

// A new option takes three edits that have to agree: a member in the class, an initialiser here in
// the order of the members, and an add call in the body. Without the add call the parser does not
// know the key, and missing_compulsory_options, which walks the parser's list, cannot name it. The
// bool after the help text marks a compulsory option, whose default does not stand in for a
// missing value.
orvantaOptions::orvantaOptions()
    : help("-h,--help", false, "\tDisplay this message", false, no_argument),
      logdir("--ld,--logdir", std::string("logdir"), "\tLog directory (default is logdir)", false,
             requires_argument),
      forcedir("--forcedir", false,
               "\tUse the actual directory name given - i.e. don't add + to make a new directory", false,
               no_argument),
      datafile("--data", std::string("data"), "\t\tData file", true, requires_argument),
      maskfile("--maskfile", std::string("nodif_brain_mask"), "\tMask file", true, requires_argument),
      partsdir("--partsdir", std::string(""),
               "\tDirectory where different parts of the data/results will be stored", true, requires_argument),
      outputdir("--outputdir", std::string(""), "\tDirectory where to write the output files", true,
                requires_argument),
      idPart("--idPart", 0, "\tNumber of the part of the dataset to process [0..N-1]", true, requires_argument),
      nParts("--nParts", 0, "\tTotal number of parts of the dataset [1..N]", true, requires_argument),
      njumps("--nj,--njumps", 1250, "\tNum of jumps to be made by MCMC (default is 1250)", false,
             requires_argument),
      nburn("--bi,--burnin", 1000, "\tTotal num of jumps at start of MCMC to be discarded (default is 1000)", false,
            requires_argument),
      sampleevery("--se,--sampleevery", 25, "\tNum of jumps for each sample (MCMC) (default is 25)", false,
                  requires_argument),
      updateproposalevery("--upe,--updateproposalevery", 40,
                          "Num of jumps for each update to the proposal density std (MCMC) (default is 40)", false,
                          requires_argument),
      no_updateproposal("--no_updateproposal", false,
                        "Do not update the proposal density std during the recording step of MCMC", false,
                        no_argument),
      seed("--seed", 8219, "\t\tSeed for pseudo random number generator", false, requires_argument),
      no_LevMar("--no_LevMar", false, "\tDo not run Levenberg-Marquardt algorithm", false, no_argument),
      no_Marquardt("--no_Marquardt", false, "\tDo not use Marquardt contribution in Levenberg algorithm", false,
                   no_argument),
      iterLevMar("--iterLevMar", 200,
                 "\tMaximum number of iterations in Levenberg(-Marquardt) algorithm (default is 200)", false,
                 requires_argument),
      gridSearch("--gridSearch", std::string(""), "\tRun gridSearch algorithm using the values specified in a file",
                 false, requires_argument),
      runMCMC("--runMCMC", false, "\tRun MCMC algorithm and get distribution of estimates", false, no_argument),
      rician("--rician", false, "\tUse Rician noise modelling in MCMC", false, no_argument),
      keepTmp("--keepTmp", false,
              "\tDo not remove the temporal directory created for storing the data/results parts", false,
              no_argument),
      getPredictedSignal("--getPredictedSignal", false, "Save the predicted signal by the model at the end", false,
                         no_argument),
      CFP("--CFP", std::string(""),
          "\t\tFile with a list of ASCCI files for specifying the common (to all voxels) fixed parameters of the "
          "model",
          false, requires_argument),
      FixP("--FixP", std::string(""),
           "\t\tFile with a list of NIfTI files for specifying the fixed parameters of the model", false,
           requires_argument),
      fixed("--fixed", std::string(""),
            "\t\tList of the Ids of the fixed parameters separated by commas. For example: --fixed=2,4", false,
            requires_argument),
      init_params("--init_params", std::string(""),
                  "\tFile with a list of NIfTI files for the initialization of the model parameters", false,
                  requires_argument),
      debug("--debug", std::string(""),
            "\t\tSpecify a voxel for debugging. Some variables at certain steps of the algorithms will be printed "
            "(use few iterations)",
            false, requires_argument),
      BIC_AIC("--BIC_AIC", false, "\tCalculate Bayesian and Akaike Information Criteria at the end", false,
              no_argument),
      priorsfile("--priors", std::string(""),
                 "\tFile with parameters information (initialization, bounds and priors)", false, requires_argument),
      options("ORVANTA", "YourModelName --help (for list of options)\n") {
  options.overwrite_mode(Utilities::OptionParser::Allow);
  try {
    options.add(help);
    options.add(logdir);
    options.add(forcedir);
    options.add(datafile);
    options.add(maskfile);
    options.add(partsdir);
    options.add(outputdir);
    options.add(idPart);
    options.add(nParts);
    options.add(njumps);
    options.add(nburn);
    options.add(sampleevery);
    options.add(updateproposalevery);
    options.add(no_updateproposal);
    options.add(seed);
    options.add(gridSearch);
    options.add(runMCMC);
    options.add(no_LevMar);
    options.add(no_Marquardt);
    options.add(iterLevMar);
    options.add(rician);
    options.add(keepTmp);
    options.add(getPredictedSignal);
    options.add(CFP);
    options.add(FixP);
    options.add(fixed);
    options.add(init_params);
    options.add(debug);
    options.add(BIC_AIC);
    options.add(priorsfile);
  } catch (const Utilities::X_OptionError& e) {
    options.usage();
    std::cerr << std::endl << e.what() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
}

// Walks the text with strtol, which skips white space before a number and leaves `end` just behind
// it. For "2, 4," it stores 2, steps over the comma, stores 4, steps over the last comma and
// returns true at the terminator. For "2,,4" it stores 2 and steps over one comma; at the second,
// strtol finds no number, so the loop stops and the result is false with 2 stored. An empty text
// gives true and no ids.
bool read_id_list(const std::string& text, std::vector<long>& ids) {
  ids.clear();
  const char* p = text.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call could make a good id look out of range.
    errno = 0;
    const long id = std::strtol(p, &end, 10);
    // Stopping without moving p leaves the unread text for the test at the end, which is how a
    // word, or a number too large for long, becomes a false result.
    if (end == p || errno == ERANGE) break;
    ids.push_back(id);
    p = end;
    if (*p == ',') ++p;
  }
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return *p == '\0';
}

// Throws at the first value that fails, so one problem is reported at a time. Defaults and given
// values are tested alike, and 0 passes each of the numeric tests.
void orvantaOptions::check_values() const {
  std::vector<long> ids;
  if (!read_id_list(fixed.value(), ids))
    throw Utilities::X_OptionError(
        "--fixed", "Couldn't read \"" + fixed.value() + "\" as parameter ids separated by commas, such as 2,4");
  if (iterLevMar.value() < 0)
    throw Utilities::X_OptionError("--iterLevMar", "The maximum number of iterations must be 0 or more, not " +
                                                       std::to_string(iterLevMar.value()));
  // Chain lengths; the MCMC engine and the parameter store check how they fit together.
  if (njumps.value() < 0)
    throw Utilities::X_OptionError("--nj", "The number of MCMC jumps must be 0 or more, not " +
                                               std::to_string(njumps.value()));
  if (nburn.value() < 0)
    throw Utilities::X_OptionError("--bi", "The number of burn-in jumps must be 0 or more, not " +
                                               std::to_string(nburn.value()));
  if (sampleevery.value() < 0)
    throw Utilities::X_OptionError("--se", "The number of jumps between samples must be 0 or more (at least 1 "
                                           "with --runMCMC), not " +
                                               std::to_string(sampleevery.value()));
}

// Meant for use after check_compulsory_arguments has failed: with nothing missing it would still
// return an error, one without names.
Utilities::X_OptionError orvantaOptions::missing_compulsory_options() const {
  std::string names;
  int count = 0;
  for (const Utilities::BaseOption* option : options.options()) {
    if (!option->compulsory() || !option->unset()) continue;
    const std::string& key = option->key();
    // The key is cut behind its last comma, so "--ld,--logdir" would give "--logdir". In a key
    // without a comma, such as "--data", rfind returns npos and npos + 1 wraps to 0, which keeps
    // the whole key.
    names += (count++ == 0 ? "" : ", ") + key.substr(key.rfind(',') + 1);  // the long form
  }
  return Utilities::X_OptionError(names, count == 1 ? "This option is required" : "These options are required");
}

void orvantaOptions::parse_command_line(int argc, char** argv, Utilities::Log& log) {
  Utilities::Tracer_Plus trace("OrvantaOptions::parse_command_line");
  try {
    options.parse_command_line(static_cast<unsigned>(argc), argv, 0, false);
  } catch (const Utilities::X_SwitchValueError& e) {
    // A bad value for a switch is reported with its explanation alone, while the other option
    // errors print the usage first.
    fatalError(e.explanation());
  } catch (const Utilities::X_OptionError& e) {
    options.usage();
    std::cerr << std::endl << e.what() << std::endl;
    std::exit(2);
  }
  // Tested before the compulsory options, so that --help works without --data and the others.
  if (help.value()) {
    options.usage();
    std::exit(2);
  }
  if (!options.check_compulsory_arguments(false)) {
    options.usage();
    std::cerr << std::endl << missing_compulsory_options().what() << std::endl;
    std::exit(2);
  }
  try {
    check_values();
  } catch (const Utilities::X_OptionError& e) {
    options.usage();
    std::cerr << std::endl << e.what() << std::endl;
    std::exit(2);
  }

  try {
    if (forcedir.value())
      log.setthenmakeDir(logdir.value(), "logfile", true, false);
    else
      log.makeDir(logdir.value(), "logfile", true, false);
  } catch (const std::exception& e) {
    // The directory asked for, not made, under a name that is free: it could not be made at all.
    std::error_code ec;
    // The --forcedir hint is added only where it can help. If --logdir=new/run fails because new
    // is missing, log.dir is still "new/run" and nothing exists there, so the hint appears; a
    // different log.dir or an existing path points to another cause. The error_code overload keeps
    // exists from throwing inside this handler.
    const bool notMade = !forcedir.value() && log.dir == logdir.value() && !std::filesystem::exists(log.dir, ec);
    fatalError(std::string(e.what()) + (notMade ? " (--forcedir makes missing parents)" : ""));
  }
  if (!log.logEstablished) fatalError("Log not setup");

  std::cout << "Log directory is: " << log.dir << std::endl;
  for (int a = 0; a < argc; a++) log << argv[a] << " ";
  log << std::endl << "---------------------------------------------" << std::endl << std::endl;
}

}  // namespace Orvanta
