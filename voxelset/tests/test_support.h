// Shared helpers of the volume tests.
#ifndef VOXELSET_TESTS_TEST_SUPPORT_H
#define VOXELSET_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

typedef testing::Types<char, short, int, float, double> ElementTypes;

}  // namespace voxelset_test

#endif
