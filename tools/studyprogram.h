// What the data-splitting and result-merging programs share: finding the model description beside
// the executable, the error type of their own checks, and the guard around their mains.
//
//   int main(int argc, char** argv) { return Tools::runGuarded([&] { return dicerMain(argc, argv); }); }
//
//   // "/opt/bin/dicer_tensor" -> "/opt/bin/tensor_priors" (--priors, when given, is read instead)
//   std::string priors = Tools::modelDescriptionPath(Tools::executablePath(), "dicer_");
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace Tools {

// Exit statuses of the study programs.
inline constexpr int kInputErrorStatus = -1;  // options, list files, part files, model description
inline constexpr int kDataErrorStatus = 1;    // empty or wrongly sized data

// A fatal error found by the study programs' own checks: the main prints "ORVANTA Error: " and the
// message, then ends with the status.
class StudyError : public std::runtime_error {
 public:
  StudyError(const std::string& message, int status) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The resolved path of the running executable ("/proc/self/exe"); empty when it cannot be read.
std::string executablePath();

// The model name in the last path component of exePath: the text after the first occurrence of
// programPrefix ("dicer_", "joiner_") in that component, to its end. Empty when the component holds
// no such prefix or nothing follows it. A directory named like a program does not count.
std::string modelNameFromExecutable(const std::string& exePath, const std::string& programPrefix);

// The directory of exePath (the text before its last '/' or '\\'; the whole path when there is none).
std::string executableDirectory(const std::string& exePath);

// The model description file beside the executable: directory + "/" + model name + "_priors".
// Throws StudyError (status -1) when no model name can be found in the executable's file name.
std::string modelDescriptionPath(const std::string& exePath, const std::string& programPrefix);

// The description file the programs hand to the model: the one beside the executable, or, when
// --priors is given (priorsOption non-empty), that file; a missing model name is then no error.
std::string modelDescriptionFor(const std::string& programPrefix, const std::string& priorsOption);

// A warning line on standard error: "ORVANTA Warning: " + message.
void warn(const std::string& message);

// Runs a program body and turns every escaping exception into an "ORVANTA Error: " line and a
// defined exit status (StudyError: its own; anything else: -1), so no run ends in an abort.
int runGuarded(const std::function<int()>& body);

}  // namespace Tools
