/*
 * Exercises the text matrix format in both directions, using temporary files. One test pins the
 * exact bytes written and reads them back, one feeds the reader loosely laid out headers, and one
 * covers failures. The reader reports errors by throwing, whereas the writer returns -1 and prints
 * to stderr, so the two are checked differently.
 */
#include "numerikon/qarnmatrix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {

// Returns the message of the runtime_error that reading the path raises, so that tests can compare
// the full text.
std::string read_error(const std::string& path)
{
  return thrown_message<std::runtime_error>([&] { read_qarn(path); });
}

}  // namespace

TEST(QarnFile, WrittenLayoutAndRoundTrip)
{
  // The values bring out the number formatting: at 4 significant digits 1/3 becomes 0.3333 and
  // 12345678.9 becomes 1.235e+07.
  const Matrix m = rows(2, 3, {1, -2.5, 1.0 / 3.0, 1e-7, 12345678.9, 0});
  TempFile f;
  ASSERT_EQ(write_qarn(m, f.path(), 4), 0);
  EXPECT_EQ(f.contents(),
            "! QARN-Waveform File\n/NumWaves\t3\n/NumPoints\t2\n/Skip\n\n/Matrix\n"
            "1  -2.5  0.3333  \n1e-07  1.235e+07  0  \n");

  ASSERT_EQ(write_qarn(f.path(), m), 0);  // default precision: 10 digits
  // Ten significant digits leave a relative error of at most 5e-10, within the 1e-9 allowed below.
  // The tolerance for the 0 entry is 0, so it must return exactly.
  const Matrix back = read_qarn(f.path());
  ASSERT_EQ(back.Nrows(), 2);
  ASSERT_EQ(back.Ncols(), 3);
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(back(r, c), m(r, c), 1e-9 * std::abs(double(m(r, c)))) << r << c;
}

TEST(QarnFile, OnlyTheWordOrderMatters)
{
  const Matrix want = rows(2, 2, {1, 2, 3, 4});
  // Each text must give the same 2 by 2 matrix. Unknown words are skipped, a repeated keyword
  // overrides the earlier one (5 waves become 2), surplus values are ignored, and 2.5 counts as 2.
  const char* texts[] = {
      "/NumWaves 2\n/NumPoints 2\n/Matrix\n1 2\n3 4\n",
      "/NumPoints 2 /NumWaves 2 /Matrix 1 2 3 4",
      "! header words\n/NumWaves\t2\n/NumContrasts\t2\n/PPheights 9 9\n/Matrix\n1\n2\n3\n4\n5 6\n",
      "/NumWaves 5 /NumPoints 1 /NumWaves 2 /NumPoints 2 /Matrix\r\n1 2\r\n3 4\r\n",
      "/NumWaves 2.5 /NumPoints 2 /Matrix 1 2 3 4",
  };
  for (const char* text : texts) {
    TempFile f(text);
    const Matrix m = read_qarn(f.path());
    ASSERT_EQ(m.Nrows(), 2) << text;
    ASSERT_EQ(m.Ncols(), 2) << text;
    EXPECT_EQ(Matrix(m - want).MaximumAbsoluteValue(), 0) << text;
  }

  // Without /NumPoints the row count is 0, but the column count is kept.
  TempFile only_waves("/NumWaves 3 /Matrix");
  const Matrix empty = read_qarn(only_waves.path());
  EXPECT_EQ(empty.Nrows(), 0);
  EXPECT_EQ(empty.Ncols(), 3);

  // no values, however many rows: read at once
  TempFile tall("/NumWaves 0 /NumPoints 2147483647 /Matrix");
  const Matrix no_columns = read_qarn(tall.path());
  EXPECT_EQ(no_columns.Nrows(), 2147483647);
  EXPECT_EQ(no_columns.Ncols(), 0);

  // an unreadable value and everything after it read as 0
  TempFile bad("/NumWaves 2 /NumPoints 2 /Matrix 1 x 3 4");
  const Matrix zeros = read_qarn(bad.path());
  EXPECT_EQ(zeros(1, 1), 1);
  // A total of 1 with 1 in the first cell means the other three cells are 0, although 3 and 4 are
  // readable.
  EXPECT_EQ(Matrix(zeros).SumAbsoluteValue(), 1);
}

TEST(QarnFile, Errors)
{
  // The expected message is the path followed by the suffix. A missing /Matrix or an unusable
  // count makes the file invalid; a good header with too few values is reported separately.
  struct Case {
    std::string text, suffix;
  } cases[] = {
      {"/NumWaves 2 /NumPoints 2 /Matrix 1 2", " has insufficient data points"},
      {"/NumWaves 2 /NumPoints 2 /Matrix 1 2 3\n", " has insufficient data points"},
      {"/NumWaves 2 /NumPoints 2\n1 2 3 4\n", " is not a valid qarn file"},
      {"", " is not a valid qarn file"},
      {"/NumWaves two /Matrix 1 2", " is not a valid qarn file"},
      {"/NumWaves -2 /NumPoints 2 /Matrix 1 2 3 4", " is not a valid qarn file"},
      // a size the file cannot hold is refused before any memory is taken for it
      {"/NumWaves 2000000000 /NumPoints 2000000000 /Matrix 1", " has insufficient data points"},
  };
  for (const auto& c : cases) {
    TempFile f(c.text);
    EXPECT_EQ(read_error(f.path()), f.path() + c.suffix) << c.text;
  }
  EXPECT_EQ(read_error("/nonexistent/dir/x.mat"), "Unable to open /nonexistent/dir/x.mat");

  // One capture spans both calls, so the order of the messages is tested too. An empty path also
  // fails to open.
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_qarn(rows(1, 1, {1}), "/nonexistent/dir/x.mat"), -1);
  EXPECT_EQ(write_qarn(rows(1, 1, {1}), ""), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open /nonexistent/dir/x.mat\nUnable to open \n");

  // a write that fails on the way is not reported as success
  if (std::filesystem::exists("/dev/full")) {
    // This Linux device can be opened but refuses the data with a "no space" error, so the failure
    // shows up only during writing or flushing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_qarn(Matrix(200, 50), "/dev/full"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not write file /dev/full\n");
  }
}
