// Usage lines of options and the usage text of a parser.
#include <iostream>

#include "utils/option_parser.h"

#ifndef ORVANTA_BUILD_ID
// Used when the build does not define the macro itself.
#define ORVANTA_BUILD_ID "1.0.0"
#endif

namespace Utilities {

std::string build = ORVANTA_BUILD_ID;

namespace {
// Each heading is printed once per process.
bool compulsory_banner = true;
// Both flags are shared by the parsers of the process and are cleared when their heading is first
// written.
bool optional_banner = true;
}  // namespace

// A leading "~" is dropped and the rest joined to the key by a space: "-n" with "~<n>\tcount"
// gives "-n <n>", a tab and "count".
void BaseOption::usage(std::ostream& os) const {
  if (!help_text_.empty() && help_text_[0] == '~')
    os << "\t" << key_ << " " << help_text_.substr(1);
  else
    os << "\t" << key_ << "\t" << help_text_;
}

void OptionParser::describe_options() const {
  for (const BaseOption* option : options_) {
    if (!option->compulsory() || !option->visible()) continue;
    // The heading is written when the first visible option of its kind turns up, so a parser
    // without one prints none and leaves the flag for a later parser.
    if (compulsory_banner) {
      std::cerr << std::endl << "Compulsory arguments (You MUST set one or more of):" << std::endl;
      compulsory_banner = false;
    }
    option->usage(std::cerr);
    std::cerr << std::endl;
  }
  if (!options_.empty()) {
    for (const BaseOption* option : options_) {
      if (option->compulsory() || !option->visible()) continue;
      if (optional_banner) {
        std::cerr << std::endl << "Optional arguments (You may optionally specify one or more of):" << std::endl;
        optional_banner = false;
      }
      option->usage(std::cerr);
      std::cerr << std::endl;
    }
  }
  std::cerr << std::endl << std::endl;
}

void OptionParser::usage() const {
  std::cerr << std::endl << "Part of VYR (ID: " << build << ")" << std::endl;
  brief_usage();
}

void OptionParser::brief_usage() const {
  std::cerr << progname_ << std::endl << std::endl << "Usage: " << std::endl << example_ << std::endl;
  describe_options();
}

}  // namespace Utilities
