// Helpers for the fitting pipeline tests: option set-up on the process-wide table, scratch
// directories and small file writers.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvanta/orvantaoptions.h"
#include "orvanta/partMatrixFile.h"

namespace orvanta_test {

template <class T>
void resetOption(Utilities::Option<T>& option) {
  option.set_T(option.default_value());
  option.unset_ = true;
}

// Puts every option of the table back to its default, as never given.
inline void resetOptions() {
  Orvanta::orvantaOptions& o = Orvanta::orvantaOptions::getInstance();
  resetOption(o.help), resetOption(o.logdir), resetOption(o.forcedir), resetOption(o.datafile);
  resetOption(o.maskfile), resetOption(o.partsdir), resetOption(o.outputdir), resetOption(o.idPart);
  resetOption(o.nParts), resetOption(o.njumps), resetOption(o.nburn), resetOption(o.sampleevery);
  resetOption(o.updateproposalevery), resetOption(o.no_updateproposal), resetOption(o.seed);
  resetOption(o.no_LevMar), resetOption(o.no_Marquardt), resetOption(o.iterLevMar), resetOption(o.gridSearch);
  resetOption(o.runMCMC), resetOption(o.rician), resetOption(o.keepTmp), resetOption(o.getPredictedSignal);
  resetOption(o.CFP), resetOption(o.FixP), resetOption(o.fixed), resetOption(o.init_params), resetOption(o.debug);
  resetOption(o.BIC_AIC), resetOption(o.priorsfile);
}

// Resets the table, then parses the given option words as a command line would.
inline void setOptions(std::initializer_list<std::string> words) {
  resetOptions();
  std::vector<std::string> storage{"tensor"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : storage) argv.push_back(w.data());
  Orvanta::orvantaOptions::getInstance().options.parse_command_line(static_cast<unsigned>(argv.size()), argv.data());
}

// A tag of the running test program, the same in a death test's child as in its parent.
inline std::string executableTag() {
  std::error_code ignored;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
  return std::to_string(std::hash<std::string>{}(exe) % 1000000007u);
}

// A fresh directory for one test, removed with the object. Death tests re-run the test in a child,
// which gets the same directory.
class ScratchDir {
 public:
  ScratchDir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("orvanta_") + (info ? info->test_suite_name() : "x") + "_" +
                       (info ? info->name() : "x") + "_" + executableTag();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// `text` as a regular expression matching itself.
inline std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A part matrix file with `rows` values per voxel, column by column.
inline void writeMatrix(const std::string& path, int rows, int cols, const std::vector<double>& values) {
  Orvanta::writePartMatrix(path, rows, cols, values.data());
}

inline std::vector<double> readMatrix(const std::string& path, int& rows, int& cols) {
  Orvanta::PartMatrix m = Orvanta::readPartMatrix(path);
  rows = m.rows;
  cols = m.cols;
  return m.values;
}

// Sends standard output to /dev/null while it lives. Unlike gtest's capture, which keeps a file in
// /tmp, it leaves nothing behind when a death test's child exits inside it.
class DiscardedStdout {
 public:
  DiscardedStdout() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~DiscardedStdout() {
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  DiscardedStdout(const DiscardedStdout&) = delete;
  DiscardedStdout& operator=(const DiscardedStdout&) = delete;

 private:
  int saved_;
};

}  // namespace orvanta_test
