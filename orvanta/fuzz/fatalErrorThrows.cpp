/*
 * Defines the same function as orvanta/fatal.cpp, so a program links only one.
 */
#include "orvanta/fatal.h"
#include "orvanta/fuzz/fatalErrorThrows.h"

namespace Orvanta {

void fatalError(const std::string& message, int status) { throw FatalErrorThrown(message, status); }

}  // namespace Orvanta
