// Shared helpers of the numerikon tests.
#ifndef NUMERIKON_TESTS_TEST_SUPPORT_H
#define NUMERIKON_TESTS_TEST_SUPPORT_H

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "matrixel/matrixel.h"

namespace numerikon_test {

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

const double pi = 3.14159265358979323846;

// An nr x nc matrix filled row by row from v.
inline Matrix rows(int nr, int nc, std::initializer_list<double> v)
{
  Matrix m(nr, nc);
  auto it = v.begin();
  for (int r = 1; r <= nr; ++r)
    for (int c = 1; c <= nc; ++c) m(r, c) = *it++;
  return m;
}

// A column vector holding v.
inline ColumnVector vec(std::initializer_list<double> v)
{
  ColumnVector c(static_cast<int>(v.size()));
  int i = 1;
  for (double x : v) c(i++) = x;
  return c;
}

// An nr x nc matrix of normal draws (mean, sd), filled row by row.
inline Matrix random_matrix(int nr, int nc, unsigned seed, double mean = 0, double sd = 1)
{
  std::mt19937 gen(seed);
  std::normal_distribution<double> n(mean, sd);
  Matrix m(nr, nc);
  for (int r = 1; r <= nr; ++r)
    for (int c = 1; c <= nc; ++c) m(r, c) = n(gen);
  return m;
}

inline double maxdiff(const Matrix& a, const Matrix& b) { return Matrix(a - b).MaximumAbsoluteValue(); }

inline const arma::mat& A(const Matrix& m) { return static_cast<const arma::mat&>(m); }

// Runs f and returns the message of the E it throws, or "" if it throws none.
template <class E = std::exception, class F>
std::string thrown_message(F&& f)
{
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

// A scratch file name, removed at the end of the test; the file is not created.
class TempPath {
public:
  TempPath()
    : path_((std::filesystem::temp_directory_path() /
             ("numerikon_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++)))
              .string())
  {
  }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  ~TempPath() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::string contents() const
  {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }

private:
  std::string path_;
  static inline int counter_ = 0;
};

// A scratch file written with contents, removed at the end of the test.
class TempFile : public TempPath {
public:
  explicit TempFile(const std::string& contents = "") { write(contents); }
};

}  // namespace numerikon_test

#endif
