// The run options shared by the fitting, data-splitting and result-merging programs.
//
//   Orvanta::orvantaOptions& opts = Orvanta::orvantaOptions::getInstance();
//   opts.parse_command_line(argc, argv, Utilities::LogSingleton::getInstance());
//   int maxIters = opts.iterLevMar.value();
//   bool initGiven = !opts.init_params.unset();
#pragma once

#include <string>
#include <vector>

#include "utils/log.h"
#include "utils/options.h"

namespace Orvanta {

class orvantaOptions {
 public:
  // The process-wide table, built on first use and never destroyed.
  static orvantaOptions& getInstance();

  // Parses argv, prints the usage and exits with status 2 on --help or a missing compulsory option
  // (then naming it) or an option error, sets up the log directory and its "logfile" and records the command line there.
  void parse_command_line(int argc, char** argv, Utilities::Log& log);

  // Throws Utilities::X_OptionError for a value that parses but cannot be meant: a --fixed list
  // with words that are no ids, a negative --iterLevMar, --nj, --bi or --se.
  void check_values() const;

  // The error naming every compulsory option that was not given ("--partsdir: This option is
  // required!").
  Utilities::X_OptionError missing_compulsory_options() const;

  orvantaOptions(const orvantaOptions&) = delete;
  orvantaOptions& operator=(const orvantaOptions&) = delete;

  Utilities::Option<bool> help;
  Utilities::Option<std::string> logdir;
  Utilities::Option<bool> forcedir;
  Utilities::Option<std::string> datafile;
  Utilities::Option<std::string> maskfile;
  Utilities::Option<std::string> partsdir;
  Utilities::Option<std::string> outputdir;
  Utilities::Option<int> idPart;
  Utilities::Option<int> nParts;
  Utilities::Option<int> njumps;
  Utilities::Option<int> nburn;
  Utilities::Option<int> sampleevery;
  Utilities::Option<int> updateproposalevery;
  Utilities::Option<bool> no_updateproposal;
  Utilities::Option<int> seed;
  Utilities::Option<bool> no_LevMar;
  Utilities::Option<bool> no_Marquardt;
  Utilities::Option<int> iterLevMar;
  Utilities::Option<std::string> gridSearch;
  Utilities::Option<bool> runMCMC;
  Utilities::Option<bool> rician;
  Utilities::Option<bool> keepTmp;
  Utilities::Option<bool> getPredictedSignal;
  Utilities::Option<std::string> CFP;
  Utilities::Option<std::string> FixP;
  Utilities::Option<std::string> fixed;
  Utilities::Option<std::string> init_params;
  Utilities::Option<std::string> debug;
  Utilities::Option<bool> BIC_AIC;
  Utilities::Option<std::string> priorsfile;
  Utilities::OptionParser options;

 private:
  orvantaOptions();
  static orvantaOptions* gopt;
};

// Reads a list of integers separated by single commas ("2,4"; white space before a number and one
// trailing comma allowed) into `ids`. Returns false, with `ids` holding what came before, when any
// other text is left.
bool read_id_list(const std::string& text, std::vector<long>& ids);

}  // namespace Orvanta
