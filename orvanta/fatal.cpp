/*
 * Flushes standard output before reporting, so earlier progress text precedes the error.
 */
#include "orvanta/fatal.h"

#include <cstdlib>
#include <iostream>

namespace Orvanta {

void fatalError(const std::string& message, int status) {
  std::cout.flush();
  std::cerr << "ORVANTA Error: " << message << std::endl;
  std::exit(status);
}

}  // namespace Orvanta
