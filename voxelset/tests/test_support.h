// Shared helpers of the volume tests.
#ifndef VOXELSET_TESTS_TEST_SUPPORT_H
#define VOXELSET_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "voxelset/voxelset.h"

namespace voxelset_test {

// Runs f and checks that it raises the image error of this code and message, with
// the error line on standard error.
template <class F>
void expectImageError(F&& f, int code, const std::string& message)
{
  testing::internal::CaptureStderr();
  try {
    f();
    testing::internal::GetCapturedStderr();
    ADD_FAILURE() << "expected image error " << code << " \"" << message << "\"";
  } catch (const std::runtime_error& e) {
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_EQ(printed, "Image Exception : #" + std::to_string(code) + " :: " + message + "\n");
  }
}

// Runs f and returns the message of the runtime error it throws ("(no error)" if none);
// what it printed on standard error goes to printed.
inline std::string imageError(const std::function<void()>& f, std::string* printed = nullptr)
{
  testing::internal::CaptureStderr();
  std::string message = "(no error)";
  try {
    f();
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  if (printed) *printed = err;
  return message;
}

// What f prints on standard error.
inline std::string stderrOf(const std::function<void()>& f)
{
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Every element i holds i (wrapped into the element type's range).
template <class T>
void fillIndex(VOXELSET::volume<T>& vol)
{
  T* p = vol.nsfbegin();
  for (int64_t i = 0; i < vol.totalElements(); ++i) p[i] = static_cast<T>(i % 100);
}

inline NEWMAT::Matrix affine(const double (&rows)[3][4])
{
  NEWMAT::Matrix m(4, 4);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c) m(r, c) = rows[r - 1][c - 1];
  m(4, 1) = m(4, 2) = m(4, 3) = 0.0;
  m(4, 4) = 1.0;
  return m;
}

// A volume of the given sizes whose element i holds values[i % values.size()].
template <class T>
VOXELSET::volume<T> filled(const std::vector<double>& values, int64_t x, int64_t y, int64_t z, int64_t t = 1)
{
  VOXELSET::volume<T> v(x, y, z, t);
  T* p = v.nsfbegin();
  for (int64_t i = 0; i < v.totalElements(); ++i) p[i] = static_cast<T>(values[i % values.size()]);
  return v;
}

template <class T>
std::vector<double> valuesOf(const VOXELSET::volume<T>& v)
{
  return std::vector<double>(v.fbegin(), v.fend());
}

// Every element holds value.
template <class T>
void fill(VOXELSET::volume<T>& vol, T value)
{
  T* p = vol.nsfbegin();
  for (int64_t i = 0; i < vol.totalElements(); ++i) p[i] = value;
}

// A fresh folder in the temporary folder (TMPDIR), removed with its contents at the end of the test.
class TempDir
{
public:
  TempDir()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "voxelset_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir()
  {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void touch(const std::string& name) const { std::ofstream(path_ + "/" + name) << "x"; }

private:
  std::string path_;
};

inline bool exists(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

typedef testing::Types<char, short, int, float, double> ElementTypes;

}  // namespace voxelset_test

#endif
