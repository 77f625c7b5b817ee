// Log directory creation and the log file.
#include "utils/log.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Utilities {

// Keeps the process's one log and sets up where it writes. LogSingleton makes an empty Log, so one
// of makeDir, setthenmakeDir or setDir must run before str, getDir or setLogFile, which otherwise
// throw. The three set-ups share a path: begin_setup records the settings, the directory is
// created or taken as given, open_logfile runs if file output is wanted, and logEstablished is set
// last.
Log* LogSingleton::logger = nullptr;

Log& LogSingleton::getInstance() {
  if (logger == nullptr) logger = new Log();
  return *logger;
}

Log::Log(const std::string& dirname, const std::string& name, bool to_logfile, bool to_cout, bool makedir) {
  if (makedir)
    makeDir(dirname, name, to_logfile, to_cout);
  else
    setDir(dirname, name, to_logfile, to_cout);
}

void Log::begin_setup(const std::string& dirname, const std::string& name, bool to_logfile, bool to_cout) {
  if (logEstablished) logfileout.close();
  dir = dirname;
  logfilename = name;
  stream_to_logfile = to_logfile;
  stream_to_cout = to_cout;
}

void Log::open_logfile(std::ios_base::openmode mode) {
  if (logfileout.is_open()) logfileout.close();
  logfileout.clear();
  logfileout.open(dir + "/" + logfilename, mode | std::ios::out);
  if (!logfileout.is_open())
    throw std::runtime_error("Unable to setup logfile " + logfilename + " in directory " + dir);
}

void Log::makeDir(const std::string& dirname, const std::string& name, bool to_logfile, bool to_cout) {
  begin_setup(dirname, name, to_logfile, to_cout);

  // "+" is appended only while the name exists; any other failure ends the attempts at once.
  constexpr int attempts = 20;
  for (int attempt = 1;; ++attempt) {
    // One directory, no parents; permissions are 0777 less the umask.
    if (::mkdir(dir.c_str(), 0777) == 0) break;
    // Saved at once, since building the message below could change errno.
    const int error = errno;
    if (error != EEXIST) throw std::runtime_error("Cannot create directory " + dir + ": " + std::strerror(error));
    // The twentieth collision throws before another "+" is added, so a created name carries at
    // most nineteen.
    if (attempt == attempts) throw std::runtime_error("Cannot create directory " + dir);
    dir += "+";
  }

  if (stream_to_logfile) open_logfile(std::ios::app);
  // Not reached if the open threw, so after a failed first set-up str() still throws.
  logEstablished = true;
}

void Log::setthenmakeDir(const std::string& dirname, const std::string& name, bool to_logfile, bool to_cout) {
  begin_setup(dirname, name, to_logfile, to_cout);

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("Unable to make directory " + dir + ": " + ec.message());
  if (!std::filesystem::is_directory(dir, ec)) throw std::runtime_error("Unable to make directory " + dir);

  if (stream_to_logfile) open_logfile(std::ios::app);
  logEstablished = true;
}

void Log::setDir(const std::string& dirname, const std::string& name, bool to_logfile, bool to_cout,
                 std::ios_base::openmode mode) {
  begin_setup(dirname, name, to_logfile, to_cout);
  // The directory is not checked here; a missing one shows up only as a failed open, and not at
  // all when file output is off.
  if (stream_to_logfile) open_logfile(mode);
  logEstablished = true;
}

void Log::setLogFile(const std::string& name, std::ios_base::openmode mode) {
  if (!logEstablished) throw std::runtime_error("Log not setup");
  logfilename = name;
  open_logfile(mode);
  // Turns file output on even when the set-up had it off.
  stream_to_logfile = true;
}

const std::string& Log::getDir() const {
  if (!logEstablished) throw std::runtime_error("Log not setup");
  return dir;
}

Log& Log::str() {
  if (!logEstablished) throw std::runtime_error("Log not setup");
  return *this;
}

void Log::flush() {
  if (stream_to_logfile) logfileout.flush();
  if (stream_to_cout) std::cout.flush();
}

}  // namespace Utilities
