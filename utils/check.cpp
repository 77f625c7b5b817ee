// Check that every compulsory option was given.
#include <iostream>

#include "utils/option_parser.h"

namespace Utilities {

// Walks the held options and returns false when a compulsory one is still unset; it does not stop
// at the first, so a verbose run names them all.
bool OptionParser::check_compulsory_arguments(bool verbose) const {
  if (options_.empty()) return true;
  bool okay = true;
  for (const BaseOption* option : options_) {
    if (!option->compulsory() || !option->unset()) continue;
    if (verbose) {
      // okay is still true only at the first missing option, so the heading prints once.
      if (okay) {
        std::cerr << "***************************************************" << std::endl;
        std::cerr << "The following COMPULSORY options have not been set:" << std::endl;
      }
      option->usage(std::cerr);
    }
    std::cerr << std::endl;
    okay = false;
  }
  if (!okay && verbose) std::cerr << "***************************************************" << std::endl;
  return okay;
}

}  // namespace Utilities
