// Fatal input errors of the fitting toolbox.
#pragma once

#include <string>

namespace Orvanta {

// Exit status of fatal input errors; empty part data ends with kEmptyDataStatus instead.
inline constexpr int kFatalStatus = -1;
inline constexpr int kEmptyDataStatus = 1;

// Writes "ORVANTA Error: " followed by `message` and a newline to standard error and ends the process.
[[noreturn]] void fatalError(const std::string& message, int status = kFatalStatus);

}  // namespace Orvanta
