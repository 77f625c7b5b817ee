// Lines of the toolbox's own text files (model description, grid-search file and the --CFP, --FixP
// and --init_params lists), read alike whatever editor wrote them, and opening them.
//
//   for (std::string line; Orvanta::readTextLine(in, line);) ...
//   fatalError("Unable to open file " + Orvanta::quotedName(name));   // "bvecs " shows its blank
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <system_error>

namespace Orvanta {

// Opens one of these files for reading. False when it cannot be, with `why` the reason as messages
// end with it: " (it is a folder, not a file)", " (No such file or directory)", or "" when the system
// gives none.
inline bool openTextFile(std::ifstream& in, const std::string& file, std::string& why) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    why = " (it is a folder, not a file)";
    return false;
  }
  errno = 0;
  in.open(file.c_str());
  if (in.is_open()) return true;
  why = errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string();
  return false;
}

// Reads the next line, ended by LF, CR LF or a carriage return alone (as old Mac editors write), so
// that files of every kind of line end read alike, without a UTF-8 byte order mark in front of it
// (files saved by some editors). False at the end.
inline bool readTextLine(std::istream& in, std::string& line) {
  line.clear();
  bool read = false;
  for (char c = 0; in.get(c);) {
    read = true;
    if (c == '\n') break;
    if (c == '\r') {
      if (in.peek() == '\n') in.get(c);
      break;
    }
    line.push_back(c);
  }
  if (!read) return false;
  if (in.fail() && !in.bad()) in.clear(std::ios::eofbit);  // a last line without a line end
  if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  return true;
}

// Whether the file ends lines with a carriage return alone somewhere (CR LF and a carriage return
// that ends the file aside): readers that split lines at LF only read such a file as one line.
inline bool endsLinesWithCarriageReturn(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char previous = 0;
  for (char c = 0; in.get(c); previous = c)
    if (previous == '\r' && c != '\n') return true;
  return false;
}

// A file name as messages show it: in double quotes, so that blanks at its start or end are seen.
inline std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

}  // namespace Orvanta
