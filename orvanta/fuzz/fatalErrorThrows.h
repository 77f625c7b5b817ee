// The fatal input errors of the fuzzing builds: thrown instead of ending the process.
#pragma once

#include <stdexcept>

namespace Orvanta {

struct FatalErrorThrown : std::runtime_error {
  FatalErrorThrown(const std::string& message, int status) : std::runtime_error(message), status(status) {}
  int status;
};

}  // namespace Orvanta
