/*
 * Merges what is said of many part directories into one line: each add() raises a count, text()
 * chooses the singular or plural wording from that count, and print() passes the line to warn
 * unless the count is zero.
 */
#include "tools/partswarning.h"

#include <utility>

#include "tools/studyprogram.h"

namespace Tools {

std::string joinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

PartsWarning::PartsWarning(std::string aboutOne, std::string aboutMany)
    : aboutOne_(std::move(aboutOne)), aboutMany_(std::move(aboutMany)) {}

void PartsWarning::add(const std::string& directory, const std::vector<std::string>& names) {
  // The count is tested before it is raised, so the first call reads 0 and stores its directory
  // and names, while later ones stop here.
  if (count_++ > 0) return;
  firstDirectory_ = directory;
  firstNames_ = names;
}

std::string PartsWarning::text() const {
  if (count_ == 0) return std::string();
  const std::string names = joinedNames(firstNames_);
  if (count_ == 1) return "The directory " + firstDirectory_ + " " + aboutOne_ + (names.empty() ? "" : ": " + names);
  return std::to_string(count_) + " part directories, " + firstDirectory_ + " ..., " + aboutMany_ +
         (names.empty() ? "" : ": " + names + " (in " + firstDirectory_ + "; ... in the others)");
}

void PartsWarning::print() const {
  if (count_ > 0) warn(text());
}

}  // namespace Tools
