// The run's log directory and log file, and the process's one log.
#pragma once

#include <fstream>
#include <ios>
#include <iostream>
#include <string>

namespace Utilities {

class Log {
 public:
  Log() = default;
  // Sets up at once: makeDir when makedir, otherwise setDir (appending).
  Log(const std::string& dirname, const std::string& logfilename, bool stream_to_logfile = true,
      bool stream_to_cout = false, bool makedir = true);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Creates a new directory, appending "+" while the name exists (twenty
  // attempts), and sets up the log in it. Any other failure (a missing parent,
  // say) throws at once, naming the directory and the system's reason.
  void makeDir(const std::string& dirname, const std::string& logfilename = "logfile",
               bool stream_to_logfile = true, bool stream_to_cout = false);
  // Creates the directory with any missing parents, accepting an existing one.
  void setthenmakeDir(const std::string& dirname, const std::string& logfilename = "logfile",
                      bool stream_to_logfile = true, bool stream_to_cout = false);
  // Sets up the log in a directory that must exist; the file is opened with mode plus output.
  void setDir(const std::string& dirname, const std::string& logfilename = "logfile", bool stream_to_logfile = true,
              bool stream_to_cout = false, std::ios_base::openmode mode = std::ios::app);
  // Opens another file in the log directory for the log's file output.
  void setLogFile(const std::string& logfilename, std::ios_base::openmode mode = std::ios::app);

  // The directory in use; throws "Log not setup" before a set-up.
  const std::string& getDir() const;
  // The log, for writing; throws "Log not setup" before a set-up.
  Log& str();

  const std::string& getLogFileName() const { return logfilename; }
  // filename inside the log directory.
  std::string appendDir(const std::string& filename) const { return dir + "/" + filename; }
  std::ofstream& get_logfile_ofstream() { return logfileout; }
  void flush();
  void set_stream_to_cout(bool on = true) { stream_to_cout = on; }
  void set_stream_to_logfile(bool on = true) { stream_to_logfile = on; }

  // The directory as created (with any "+" appended).
  std::string dir;
  std::ofstream logfileout;
  std::string logfilename;
  bool logEstablished = false;
  bool stream_to_logfile = false;
  bool stream_to_cout = false;

 private:
  void begin_setup(const std::string& dirname, const std::string& name, bool to_logfile, bool to_cout);
  void open_logfile(std::ios_base::openmode mode);
};

// Writes to the log file when stream_to_logfile, then to standard output when stream_to_cout.
template <class T>
Log& operator<<(Log& log, const T& value) {
  if (log.stream_to_logfile) log.logfileout << value;
  if (log.stream_to_cout) std::cout << value;
  return log;
}

inline Log& operator<<(Log& log, std::ostream& (*manip)(std::ostream&)) {
  if (log.stream_to_logfile) manip(log.logfileout);
  if (log.stream_to_cout) manip(std::cout);
  return log;
}

inline Log& operator<<(Log& log, std::ios_base& (*manip)(std::ios_base&)) {
  if (log.stream_to_logfile) manip(log.logfileout);
  if (log.stream_to_cout) manip(std::cout);
  return log;
}

// Holder of the process's one log, created on first use and never freed.
class LogSingleton {
 public:
  static Log& getInstance();

  // Null until the first getInstance.
  static Log* logger;
};

}  // namespace Utilities
