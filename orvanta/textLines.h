// Lines of the toolbox's own text files (model description, grid-search file and the --CFP, --FixP
// and --init_params lists), read alike whatever editor wrote them.
//
//   for (std::string line; Orvanta::readTextLine(in, line);) ...
//   fatalError("Unable to open file " + Orvanta::quotedName(name));   // "bvecs " shows its blank
#pragma once

#include <istream>
#include <string>

namespace Orvanta {

// Reads the next line without a trailing carriage return, so that CR LF files read like LF ones, and
// without a UTF-8 byte order mark in front of it (files saved by some editors). False at the end.
inline bool readTextLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  return true;
}

// A file name as messages show it: in double quotes, so that blanks at its start or end are seen.
inline std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

}  // namespace Orvanta
