/*
 * Finds the model description from the running executable's own name and gives the study programs
 * one way to warn and to fail. The path is split into directory and file name, and the text after
 * the program prefix becomes the model name. runGuarded wraps a program's main body, so errors
 * thrown anywhere below it end in one printed line and an exit status.
 */
#include "tools/studyprogram.h"

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <exception>
#include <iostream>
#include <new>

#include "voxelset/imthrow.h"

namespace Tools {

std::string executablePath() {
  char buffer[1024];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return std::string();
  // readlink writes no terminating zero, so the string is built from the returned length.
  return std::string(buffer, static_cast<std::size_t>(length));
}

namespace {

std::size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

std::string modelNameFromExecutable(const std::string& exePath, const std::string& programPrefix) {
  const std::size_t sep = lastSeparator(exePath);
  const std::string fileName = sep == std::string::npos ? exePath : exePath.substr(sep + 1);
  // The prefix need not start the name: with "dicer_", "my_dicer_tensor" gives "tensor".
  const std::size_t at = fileName.find(programPrefix);
  if (at == std::string::npos) return std::string();
  return fileName.substr(at + programPrefix.size());
}

std::string executableDirectory(const std::string& exePath) {
  const std::size_t sep = lastSeparator(exePath);
  return sep == std::string::npos ? exePath : exePath.substr(0, sep);
}

std::string modelDescriptionPath(const std::string& exePath, const std::string& programPrefix) {
  const std::string model = modelNameFromExecutable(exePath, programPrefix);
  if (model.empty())
    throw StudyError("Unable to find the model name in the name of this program (\"" + exePath +
                         "\"): it must be called " + programPrefix +
                         "<model>, beside <model>_priors, or the description given with option --priors",
                     kInputErrorStatus);
  return executableDirectory(exePath) + "/" + model + "_priors";
}

std::string modelDescriptionFor(const std::string& programPrefix, const std::string& priorsOption) {
  // With --priors the model reads that file and never opens the path handed to it.
  if (!priorsOption.empty()) return priorsOption;
  return modelDescriptionPath(executablePath(), programPrefix);
}

void warn(const std::string& message) {
  // Flushes earlier normal output first, so that it comes before the warning when both streams go
  // to one place.
  std::cout.flush();
  std::cerr << "ORVANTA Warning: " << message << std::endl;
}

namespace {

// The message as one line: an image error's cause ("Failed to read volume x\nError : Error: ...")
// follows its first line after ": ", other line breaks become blanks and trailing ones go.
std::string oneLine(std::string message) {
  // The longer cause must go first: the shorter one matches its beginning too and would leave a
  // stray "Error: " in the text.
  for (const std::string cause : {"\nError : Error: ", "\nError : "}) {
    for (std::size_t at = message.find(cause); at != std::string::npos; at = message.find(cause, at))
      message.replace(at, cause.size(), ": ");
  }
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::replace(message.begin(), message.end(), '\n', ' ');
  return message;
}

[[noreturn]] void fail(const std::string& message, int status) {
  std::cout.flush();
  std::cerr << "ORVANTA Error: " << oneLine(message) << std::endl;
  // A status of -1 reaches a POSIX shell as 255.
  std::exit(status);
}

}  // namespace

int runGuarded(const std::function<int()>& body) {
  // Set before the body runs, so that an image error is not printed a second time by the library.
  VOXELSET::set_image_errors_printed(false);  // what reaches the guard is printed here, once
  try {
    // The handlers run from specific to general, since std::exception would otherwise take the
    // others and a StudyError would lose its status. As fail never returns, no value is needed
    // after them.
    return body();
  } catch (const StudyError& e) {
    fail(e.what(), e.status());
  } catch (const boost::filesystem::filesystem_error& e) {
    fail(std::string("File system error: ") + e.what(), kInputErrorStatus);
  } catch (const std::bad_alloc&) {
    fail("Not enough memory", kInputErrorStatus);
  } catch (const std::exception& e) {
    fail(e.what(), kInputErrorStatus);
  } catch (...) {
    fail("Unknown error", kInputErrorStatus);
  }
}

}  // namespace Tools
