/*
 * Pins down how text becomes a matrix and a matrix becomes text, including the untidy input that
 * has to be tolerated. Tables of texts with expected matrices or messages go through stream and
 * file forms of the readers, so the two must agree. Format problems surface as runtime_error,
 * while files that cannot be opened give a fallback matrix and a line on stderr. The write tests
 * check exact output, a round trip and failing destinations, and a closing random test feeds
 * arbitrary text to the reader.
 */
#include "numerikon/asciimatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {

// Fixes the expected exception type to std::runtime_error, so callers only supply the failing call
// and compare its message.
template <typename F>
std::string runtime_message(F&& f)
{
  return thrown_message<std::runtime_error>(std::forward<F>(f));
}

// The sizes are asserted first because the loop indexes got by the bounds of want. A failed ASSERT
// leaves only this helper; the calling test carries on.
void expect_matrix(const Matrix& got, const Matrix& want, const std::string& what)
{
  ASSERT_EQ(got.Nrows(), want.Nrows()) << what;
  ASSERT_EQ(got.Ncols(), want.Ncols()) << what;
  for (int r = 1; r <= want.Nrows(); ++r)
    for (int c = 1; c <= want.Ncols(); ++c) {
      // NaN is unequal even to itself, so it needs its own test; infinities are compared exactly
      // and finite values within 4 units in the last place.
      if (std::isnan(want(r, c)))
        EXPECT_TRUE(std::isnan(got(r, c))) << what << " at " << r << "," << c << ": " << got(r, c);
      else if (std::isinf(want(r, c)))
        EXPECT_EQ(got(r, c), want(r, c)) << what << " at " << r << "," << c;
      else
        EXPECT_DOUBLE_EQ(got(r, c), want(r, c)) << what << " at " << r << "," << c;
    }
}

const double nan_ = std::nan("");
// Positive infinity for IEEE doubles; the tables negate it for -inf.
const double inf_ = HUGE_VAL;

}  // namespace

TEST(TextMatrixNumbers, IsNumber)
{
  for (const char* yes : {"1", "-2.5e-3", ".5", "7.", "nan", "inf", "0x1p3"}) EXPECT_TRUE(isNumber(yes)) << yes;
  // The whole text has to be a number: 1e and 2.5x begin with one but have characters left over.
  for (const char* no : {"", "1,2,3", "#", "x1", "1e", "2.5x"}) EXPECT_FALSE(isNumber(no)) << no;
}

TEST(TextMatrixRead, FilesAsUsersKeepThem)
{
  // A line counts only if its first token is a number, which is why 1,2,3 alone gives an empty
  // matrix. The width comes from counting tokens, not numbers, so 1 2 x is three wide. Reading a
  // row stops at the first bad token and the rest are 0: in 1 2.5x 3 the 2.5 is taken, the x stops
  // the row and the 3 is lost.
  struct Case {
    std::string name, text;
    Matrix want;
  } cases[] = {
      {"empty", "", Matrix()},
      {"words only", "only words\nhere\n", Matrix()},
      {"comma separated", "1,2,3\n", Matrix()},
      {"header", "# header\n1 2 3\n4 5 6\n", rows(2, 3, {1, 2, 3, 4, 5, 6})},
      {"no final line feed", "# header\n1 2 3\n4 5 6", rows(2, 3, {1, 2, 3, 4, 5, 6})},
      {"CR LF", "# header\r\n1 2 3\r\n4 5 6\r\n", rows(2, 3, {1, 2, 3, 4, 5, 6})},
      {"CR LF no final line end", "1 2 3\r\n4 5 6", rows(2, 3, {1, 2, 3, 4, 5, 6})},
      {"words between and after", "1 2\nfoo bar\n3 4\n# end\n\n", rows(2, 2, {1, 2, 3, 4})},
      {"unreadable third token", "1 2 x\n", rows(1, 3, {1, 2, 0})},
      {"nan row", "nan 5\n", rows(1, 2, {nan_, 5})},
      {"number then letters", "1 2.5x 3\n", rows(1, 3, {1, 2.5, 0})},
      {"bvecs three rows, tabs and trailing blanks",
       "0.5\t-0.25  1e-3 \t\n0\t1\t0   \n  -1 0.75 2  ",
       rows(3, 3, {0.5, -0.25, 1e-3, 0, 1, 0, -1, 0.75, 2})},
      {"byte order mark", "\xEF\xBB\xBF" "1 2\n3 4\n", rows(2, 2, {1, 2, 3, 4})},
      {"bvals one row", "0 1000 1000 2000\n\n\n", rows(1, 4, {0, 1000, 1000, 2000})},
      {"bvecs three columns", "1 0 0\n0 1 0\n0 0 1\n0.577 0.577 0.577\n",
       rows(4, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.577, 0.577, 0.577})},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    expect_matrix(read_ascii_matrix(in), c.want, c.name + " (stream)");
    TempFile f(c.text);
    // Tolerated input must also be silent: neither skipped lines nor unreadable tokens may print
    // anything.
    testing::internal::CaptureStderr();
    const Matrix m = read_ascii_matrix(f.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    expect_matrix(m, c.want, c.name + " (file)");
  }
}

TEST(TextMatrixRead, NonFiniteNumbersReachTheCaller)
{
  // A leading nan must count as a number, or the whole line would be skipped like a header and the
  // remaining directions would move up a row. After info fails to read, the 2 behind it becomes 0
  // as well.
  struct Case {
    std::string name, text;
    Matrix want;
  } cases[] = {
      // directions of the b=0 volumes written as nan, one direction per line
      {"gradient table with nan rows", "nan nan nan\n0.6 0.8 0\nnan nan nan\n0 -0.6 0.8\n",
       rows(4, 3, {nan_, nan_, nan_, 0.6, 0.8, 0, nan_, nan_, nan_, 0, -0.6, 0.8})},
      {"any case and sign", "NaN -INF Inf\n+inf -nan Infinity\n",
       rows(2, 3, {nan_, -inf_, inf_, inf_, nan_, inf_})},
      {"nan with payload, CR LF", "nan(1) 2\r\n3 inf\r\n", rows(2, 2, {nan_, 2, 3, inf_})},
      // only whole tokens: a word that merely starts like one stays unreadable
      {"word after a number", "1 info 2\n", rows(1, 3, {1, 0, 0})},
      {"nan then a word", "nan x 7\n", rows(1, 3, {nan_, 0, 0})},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    expect_matrix(read_ascii_matrix(in), c.want, c.name + " (stream)");
    TempFile f(c.text);
    // Passing the expected size drives the sized overload with the same text, so both readers have
    // to agree on non-finite values.
    expect_matrix(read_ascii_matrix(f.path(), c.want.Nrows(), c.want.Ncols()), c.want, c.name + " (sized file)");
  }
}

TEST(TextMatrixRead, RaggedFilesAreErrors)
{
  // The first numeric row sets the width. A later row with fewer tokens lacks numbers and a longer
  // one has a different length; 4 x fails for having two tokens out of three, not because x is
  // unreadable.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"1 2 3\n4 5\n", "Could not find enough numbers in matrix file"},
      {"1 2 3\n4 x\n", "Could not find enough numbers in matrix file"},
      {"1 2\n3 4 5\n", "Rows of different lengths in matrix file"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(runtime_message([&] { read_ascii_matrix(in); }), c.message) << c.text;
    TempFile f(c.text);
    // The file form appends a space and the path to the stream form's message.
    EXPECT_EQ(runtime_message([&] { read_ascii_matrix(f.path()); }), c.message + " " + f.path()) << c.text;
  }
}

TEST(TextMatrixRead, SizedReader)
{
  // The first numeric row has four tokens and the others three, which the unsized reader would
  // reject; the sized one takes the leading tokens of each row.
  const std::string text = "# h\n1 2 3 9\n4 5 6\n7 8 9\n";
  {
    std::istringstream in(text);
    expect_matrix(read_ascii_matrix(in, 2, 3), rows(2, 3, {1, 2, 3, 4, 5, 6}), "first rows, extra tokens ignored");
  }
  {
    std::istringstream in(text);
    // Size first, source last is an accepted order too; two columns per row give 1 2, 4 5 and 7 8.
    expect_matrix(read_ascii_matrix(3, 2, in), rows(3, 2, {1, 2, 4, 5, 7, 8}), "argument order");
  }
  {
    std::istringstream in(text);
    // Four rows are asked for but only three follow the header.
    EXPECT_EQ(runtime_message([&] { read_ascii_matrix(in, 4, 3); }), "Could not find enough numbers in matrix file");
  }
  {
    std::istringstream in(text);
    // Even the longest row has four tokens, so five columns cannot be filled.
    EXPECT_EQ(runtime_message([&] { read_ascii_matrix(in, 2, 5); }), "Could not find enough numbers in matrix file");
  }
  TempFile f(text);
  expect_matrix(read_ascii_matrix(f.path(), 3, 3), rows(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), "file");
  expect_matrix(read_ascii_matrix(1, 2, f.path()), rows(1, 2, {1, 2}), "file, argument order");
  EXPECT_EQ(runtime_message([&] { read_ascii_matrix(f.path(), 5, 3); }),
            "Could not find enough numbers in matrix file " + f.path());
}

TEST(TextMatrixRead, MissingAndUnopenableFiles)
{
  testing::internal::CaptureStderr();
  // An empty name is not treated as an error: nothing is printed, and the result is empty or has
  // the requested size.
  expect_matrix(read_ascii_matrix(std::string()), Matrix(), "empty name");
  expect_matrix(read_ascii_matrix(std::string(), 2, 3), Matrix(2, 3), "empty name, sized");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::string missing = "/nonexistent_dir_numerikon/bvecs";
  // One capture spans both calls, so the expected text holds the message twice.
  testing::internal::CaptureStderr();
  expect_matrix(read_ascii_matrix(missing), Matrix(), "missing");
  expect_matrix(read_ascii_matrix(missing, 3, 2), Matrix(3, 2), "missing, sized");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not open matrix file " + missing + "\nCould not open matrix file " + missing + "\n");

  // A directory exists, yet must be reported like a missing file instead of being read as an empty
  // one.
  const std::string dir = std::filesystem::temp_directory_path().string();
  testing::internal::CaptureStderr();
  expect_matrix(read_ascii_matrix(dir), Matrix(), "directory");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open matrix file " + dir + "\n");
}

TEST(TextMatrixRead, UnreadTokensAreTheOnesReadAsZeroOrSkipped)
{
  // Entries that are no whole number read as 0 (with the rest of their row); lines whose first
  // token is no number are skipped. nan and inf are read; numbers too large for a double are told
  // apart from words (those too small read as 0 or denormals).
  std::istringstream in("\xEF\xBB\xBF# header\n1 2,5 nan 0x1p3 inf\n\nx 1 2 3 4\n3 4 5 6 2.5x\n1e400 -2e308 1e-400 1e308 1e400x\n");
  const std::vector<UnreadToken> unread = unread_tokens(in);
  struct Want {
    int row, column;
    std::string text;
    bool skippedLine;
    int lineTokens;
    bool outOfRange;
  };
  // Rows count matrix rows from 1, and a skipped line carries the number of the row that comes
  // next: x is listed under row 2, as is 2.5x after it. The blank line leaves no entry. -2e308 is
  // out of range because the largest double is about 1.8e308, whereas 1e400x is no whole number
  // and so counts as a word.
  const std::vector<Want> want = {{1, 1, "#", true, 2, false},     {1, 2, "2,5", false, 5, false},
                                  {1, 4, "0x1p3", false, 5, false}, {2, 1, "x", true, 5, false},
                                  {2, 5, "2.5x", false, 5, false},  {3, 1, "1e400", false, 5, true},
                                  {3, 2, "-2e308", false, 5, true}, {3, 5, "1e400x", false, 5, false}};
  // Must stop the test on a mismatch, since the loop indexes both vectors with the same k.
  ASSERT_EQ(unread.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(unread[k].row, want[k].row) << k;
    EXPECT_EQ(unread[k].column, want[k].column) << k;
    EXPECT_EQ(unread[k].text, want[k].text) << k;
    EXPECT_EQ(unread[k].skippedLine, want[k].skippedLine) << k;
    EXPECT_EQ(unread[k].lineTokens, want[k].lineTokens) << k;
    EXPECT_EQ(unread[k].outOfRange, want[k].outOfRange) << k;
  }
  // The file-name form reads the matrix as before, and an unopenable file gives false, silently.
  TempFile f("1 2 x\n3 4 5\n");
  Matrix m;
  std::vector<UnreadToken> found;
  ASSERT_TRUE(read_ascii_matrix(f.path(), m, found));
  expect_matrix(m, read_ascii_matrix(f.path()), "checked read");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "x");
  testing::internal::CaptureStderr();
  // Failure is told by the return value alone, unlike the reader that returns a matrix and prints
  // a message.
  EXPECT_FALSE(read_ascii_matrix("/nonexistent_dir_numerikon/bvecs", m, found));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TextMatrixWrite, Format)
{
  // Each number is followed by two blanks, also at the end of a row, and each row by a line feed,
  // so a 2 x 0 matrix is two bare line feeds. Precision counts significant digits: 3 turns
  // 12345.678 into 1.23e+04, and -5 falls back to ten digits.
  struct Case {
    Matrix m;
    int precision;
    std::string text;
  } cases[] = {
      {rows(2, 2, {1, 0.5, -2, 1e-20}), 0, "1  0.5  \n-2  1e-20  \n"},
      {rows(1, 4, {1, 0.1, 1e-20, 1e15}), 10, "1  0.1  1e-20  1e+15  \n"},
      {rows(1, 2, {M_PI, 12345.678}), 3, "3.14  1.23e+04  \n"},
      {rows(1, 1, {1.0 / 3.0}), -5, "0.3333333333  \n"},
      {Matrix(), 0, ""},
      {Matrix(2, 0), 0, "\n\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    out << std::fixed;  // the writer clears any fixed or scientific setting
    EXPECT_EQ(write_ascii_matrix(c.m, out, c.precision), 0);
    EXPECT_EQ(out.str(), c.text);
    // The old text is longer than some of the outputs, so a writer that did not truncate the file
    // would leave a tail behind.
    TempFile f("old contents that must go");
    EXPECT_EQ(write_ascii_matrix(f.path(), c.m, c.precision), 0);
    EXPECT_EQ(f.contents(), c.text);
  }
}

TEST(TextMatrixWrite, RoundTripAtFullPrecision)
{
  const Matrix m = random_matrix(5, 3, 3, 0.0, 1e3);
  TempFile f("");
  // 17 significant digits are enough to identify any double, so reading back loses nothing.
  ASSERT_EQ(write_ascii_matrix(m, f.path(), 17), 0);
  expect_matrix(read_ascii_matrix(f.path()), m, "round trip");
}

TEST(TextMatrixWrite, FailuresAreReported)
{
  const Matrix m = rows(1, 2, {1, 2});
  testing::internal::CaptureStderr();
  // An empty name fails silently here, whereas the readers accept it.
  EXPECT_EQ(write_ascii_matrix(m, std::string(), 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::string bad = "/nonexistent_dir_numerikon/out.txt";
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_ascii_matrix(m, bad, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open file " + bad + " for writing\n");

  if (std::filesystem::exists("/dev/full")) {  // every write fails: disk full
    testing::internal::CaptureStderr();
    // Opening /dev/full succeeds and only the writes fail, often not before buffered data is
    // flushed, so the writer has to check the stream after flushing.
    EXPECT_EQ(write_ascii_matrix("/dev/full", m, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not write file /dev/full\n");
  }

  // A stream that is already bad must give -1 too, even though no file is involved.
  std::ostringstream failed;
  failed.setstate(std::ios::badbit);
  EXPECT_EQ(write_ascii_matrix(failed, m, 0), -1);
}

TEST(TextMatrixRead, ArbitraryTextReadsOrThrowsCleanly)
{
  const std::string alphabet = "0123456789 .-+eEx#\t\r\n\n  nanif,";
  std::mt19937 gen(17);
  // Both bounds of the distribution are inclusive, hence size() - 1; a length of 0 covers empty
  // text.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 80);
  for (int trial = 0; trial < 500; ++trial) {
    std::string text;
    for (std::size_t i = length(gen); i > 0; --i) text += alphabet[pick(gen)];
    std::istringstream in(text);
    // Only runtime_error is an accepted outcome; any other exception type escapes the handler and
    // fails the test.
    try {
      const Matrix m = read_ascii_matrix(in);
      EXPECT_GE(m.Nrows(), 0);
    } catch (const std::runtime_error&) {
    }
  }
}
