// The option parser: fills options from the command line or a configuration
// file, prints the usage text and checks compulsory options.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "utils/option.h"

namespace Utilities {

// Build identifier printed in the usage text.
extern std::string build;

class OptionParser {
 public:
  // What happens when an option that is already set is given again.
  enum OverwriteMode { Allow = 0, ThrowException = 1, Ignore = 2 };
  typedef std::vector<BaseOption*> Options;

  OptionParser(const std::string& progname, const std::string& example);
  virtual ~OptionParser() = default;

  // Appends an option (not owned; it must outlive the parser).
  void add(BaseOption& option);

  // Parses argv from index skip + 1; returns the index of the first word not
  // consumed (argc when all were). A switch joined to a value that is none of
  // its values ("--runMCMC=maybe") throws X_SwitchValueError.
  unsigned parse_command_line(unsigned argc, char** argv, int skip = 0, bool silentFail = false);
  // Reads "# " comment lines, "--name=value" and "-x rest of line" entries
  // (a switch's "--name=value" as on the command line);
  // options already set keep their values. Returns 1.
  unsigned parse_config_file(const std::string& filename);

  // Usage text on the standard error stream.
  void usage() const;
  void brief_usage() const;
  void describe_options() const;

  // True when every compulsory option is set; writes a line end per missing
  // one on the standard error stream, with the report when verbose.
  bool check_compulsory_arguments(bool verbose = false) const;

  OverwriteMode overwrite_mode() const { return overWriteMode_; }
  void overwrite_mode(OverwriteMode mode) { overWriteMode_ = mode; }
  const Options& options() const { return options_; }

  // Every option as a configuration-file entry, each followed by a line end.
  friend std::ostream& operator<<(std::ostream& os, OptionParser parser);

 private:
  BaseOption* find_matching_option(const std::string& optstr) const;
  // joined: valstr was joined to the option by "=" (a switch then takes it as its value).
  unsigned parse_option(const std::string& optstr, const std::string& valstr, char** argv, int valpos, int argc,
                        bool joined = false);
  unsigned parse_long_option(const std::string& str);

  std::string progname_;
  std::string example_;
  Options options_;
  OverwriteMode overWriteMode_;
};

}  // namespace Utilities
