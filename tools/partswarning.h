// One warning for all the part directories of which the same is said, however many parts a study has.
//
//   Tools::PartsWarning results("held the results of an earlier fit, removed",
//                               "held the results of an earlier fit, removed");
//   for (...) results.add("parts/part_" + std::to_string(i), {"Param_0_samples", "BIC"});
//   results.print();
//   // ORVANTA Warning: The directory parts/part_0 held ...: Param_0_samples, BIC            (one part)
//   // ORVANTA Warning: 300 part directories, parts/part_0 ..., held ...: Param_0_samples, BIC
//   //                  (in parts/part_0; ... in the others)                                  (300 parts)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

// "a, b, c".
std::string joinedNames(const std::vector<std::string>& names);

class PartsWarning {
 public:
  // What is said of one directory ("already holds ...") and of several ("already hold ...").
  PartsWarning(std::string aboutOne, std::string aboutMany);

  // A directory concerned, with the names it concerns (of the first only are they printed).
  void add(const std::string& directory, const std::vector<std::string>& names = {});
  std::int64_t count() const { return count_; }
  // The warning line, empty when no directory was added.
  std::string text() const;
  // Prints it with Tools::warn, when a directory was added.
  void print() const;

 private:
  std::string aboutOne_, aboutMany_;
  std::int64_t count_ = 0;
  std::string firstDirectory_;
  std::vector<std::string> firstNames_;
};

}  // namespace Tools
