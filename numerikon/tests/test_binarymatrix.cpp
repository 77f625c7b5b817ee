/*
 * Tests the binary matrix format by assembling file images byte by byte and comparing them with
 * what the writer produces or feeding them to the reader. The images come in both byte orders,
 * with sound, cut-short and impossible headers. Much of the checking concerns the target matrix:
 * when it keeps its size, when it is replaced, and that a failed read leaves it alone. The
 * byte-swapping routines are tested directly at the end.
 */
#include "numerikon/binarymatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

using namespace NUMERIKON;
using namespace numerikon_test;

namespace {

// Copies the value's bytes as they lie in memory and reverses them on request, so big_endian gives
// big-endian output on a little-endian host.
template <typename T>
std::string raw(T value, bool big_endian = false)
{
  std::string s(sizeof value, '\0');
  std::memcpy(&s[0], &value, sizeof value);
  if (big_endian) std::reverse(s.begin(), s.end());
  return s;
}

// A file image as a machine of the given byte order writes it.
std::string file_image(std::int32_t rows, std::int32_t cols, const std::vector<double>& column_major, bool big)
{
  // The header is four 32-bit integers, 16 bytes in all: the magic number 42, a 0, the rows and
  // the columns. The values follow as doubles, column by column.
  std::string s = raw<std::int32_t>(42, big) + raw<std::int32_t>(0, big) + raw(rows, big) + raw(cols, big);
  for (double v : column_major) s += raw(v, big);
  return s;
}

// Numbers run down the columns as in the file: counting(2, 2, 1) has 1, 2 in column 1 and 3, 4 in
// column 2.
Matrix counting(int rows, int cols, double start)
{
  Matrix m(rows, cols);
  double v = start;
  for (int c = 1; c <= cols; ++c)
    for (int r = 1; r <= rows; ++r) m(r, c) = v++;
  return m;
}

// Comparing with == would accept 0.0 for -0.0 and reject a NaN that was kept perfectly.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(BinaryMatrix, RoundTripIsExactAndLaidOutColumnByColumn)
{
  Matrix m(2, 3);
  const double values[] = {1.0 / 3.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), 1e-310, -2.5};
  // k runs in file order: k = 3 gives row 3 % 2 + 1 = 2 and column 3 / 2 + 1 = 2.
  for (int k = 0; k < 6; ++k) m(k % 2 + 1, k / 2 + 1) = values[k];
  TempPath f;
  ASSERT_EQ(write_binary_matrix(m, f.path()), 0);
  // Comparing whole contents also fixes the layout, which a round trip alone would not: a writer
  // and reader that both went row by row would still agree.
  EXPECT_EQ(f.contents(), file_image(2, 3, std::vector<double>(values, values + 6), false));

  const Matrix back = read_binary_matrix(f.path());
  ASSERT_EQ(back.Nrows(), 2);
  ASSERT_EQ(back.Ncols(), 3);
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_TRUE(same_bits(back(r, c), m(r, c))) << r << "," << c;

  // an empty matrix is a header alone
  TempPath e;
  ASSERT_EQ(write_binary_matrix(Matrix(), e.path()), 0);
  EXPECT_EQ(e.contents().size(), 16u);
  Matrix target;
  EXPECT_EQ(read_binary_matrix(target, e.path()), 0);
  EXPECT_EQ(target.Nrows(), 0);
  EXPECT_EQ(target.Ncols(), 0);
}

TEST(BinaryMatrix, ReadsEitherByteOrder)
{
  const std::vector<double> values = {1.5, -2.25, 1e100, 7};
  for (bool big : {false, true}) {
    // The image carries no flag for its byte order; the reader can tell it from whether the
    // leading 42 reads correctly as stored or reversed.
    std::istringstream in(file_image(2, 2, values, big));
    const Matrix m = read_binary_matrix(in);
    ASSERT_EQ(m.Nrows(), 2) << big;
    ASSERT_EQ(m.Ncols(), 2) << big;
    EXPECT_EQ(m(1, 1), 1.5);
    EXPECT_EQ(m(2, 1), -2.25);
    EXPECT_EQ(m(1, 2), 1e100);
    EXPECT_EQ(m(2, 2), 7);
  }
}

TEST(BinaryMatrix, ExistingTargetKeepsItsSizeUnlessTooSmall)
{
  const std::string image = file_image(2, 2, {1, 2, 3, 4}, false);
  {
    // Larger in both directions, so the target stays 3 x 4: the file fills the upper left 2 x 2
    // block and the remaining entries keep their old values.
    Matrix big = counting(3, 4, 100);
    std::istringstream in(image);
    ASSERT_EQ(read_binary_matrix(big, in), 0);
    ASSERT_EQ(big.Nrows(), 3);
    ASSERT_EQ(big.Ncols(), 4);
    const Matrix want = counting(3, 4, 100);
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 4; ++c) {
        // Inside the block the file holds 1 to 4 by columns, so row 1, column 2 is (2 - 1) * 2 + 1
        // = 3.
        const double expected = (r <= 2 && c <= 2) ? (c - 1) * 2 + r : double(want(r, c));
        EXPECT_EQ(big(r, c), expected) << r << "," << c;
      }
  }
  {
    // Four columns would do but one row does not, so the target is replaced by a 2 x 2 matrix
    // instead of being enlarged in one direction.
    Matrix wide = counting(1, 4, 100);
    std::istringstream in(image);
    ASSERT_EQ(read_binary_matrix(wide, in), 0);
    EXPECT_EQ(wide.Nrows(), 2);
    EXPECT_EQ(wide.Ncols(), 2);
    EXPECT_EQ(wide(2, 2), 4);
  }
}

TEST(BinaryMatrix, SizesWithoutValuesReadAtOnce)
{
  const std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  // With either size 0 there are no values to read; a reader stepping through 2147483647 empty
  // columns one at a time would be slow for nothing.
  const std::pair<std::int32_t, std::int32_t> sizes[] = {{0, largest}, {largest, 0}, {0, 0}};
  for (const auto& [rows, cols] : sizes) {
    for (bool big : {false, true}) {
      std::istringstream in(file_image(rows, cols, {}, big));
      Matrix m;
      ASSERT_EQ(read_binary_matrix(m, in), 0) << rows << " x " << cols;
      EXPECT_EQ(m.Nrows(), rows);
      EXPECT_EQ(m.Ncols(), cols);
    }
  }
}

TEST(BinaryMatrix, BadFilesLeaveTheTargetUntouched)
{
  const std::string good = file_image(2, 2, {1, 2, 3, 4}, false);
  std::string wrong_magic = good;
  // Byte 0 is the low byte of the magic number, which now reads as 41 and is not 42 in either
  // order.
  wrong_magic[0] = 41;
  struct Case {
    std::string name, bytes, message;
  } cases[] = {
      {"magic in neither order", wrong_magic, "Unrecognised binary matrix file format\n"},
      {"empty file", "", "Unrecognised binary matrix file format\n"},
      {"header cut short", good.substr(0, 10), "Binary matrix file ends within its header\n"},
      {"one value missing", good.substr(0, good.size() - 8),
       "Binary matrix file holds fewer values than its size 2 x 2\n"},
      {"half a value", good.substr(0, good.size() - 3), "Binary matrix file holds fewer values than its size 2 x 2\n"},
      {"huge size, no data", file_image(2000000000, 2000000000, {}, false),
       "Binary matrix file holds fewer values than its size 2000000000 x 2000000000\n"},
      {"negative rows", file_image(-1, 2, {1, 2}, false), "Binary matrix file gives a negative size -1 x 2\n"},
      {"negative columns, other order", file_image(3, -7, {}, true),
       "Binary matrix file gives a negative size 3 x -7\n"},
  };
  for (const auto& c : cases) {
    TempPath f;
    f.write(c.bytes);
    // A different size from the file's 2 x 2, with values of its own, so that a resize or a
    // partial read before the error would show.
    Matrix target = counting(2, 3, 10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_binary_matrix(target, f.path()), 2) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
    EXPECT_EQ(Matrix(target - counting(2, 3, 10)).MaximumAbsoluteValue(), 0) << c.name;
    EXPECT_EQ(target.Ncols(), 3) << c.name;

    testing::internal::CaptureStderr();
    // With no earlier target to preserve, the returning form answers a failure with an empty
    // matrix.
    const Matrix fresh = read_binary_matrix(f.path());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fresh.Nrows(), 0) << c.name;
    EXPECT_EQ(fresh.Ncols(), 0) << c.name;
  }
}

TEST(BinaryMatrix, FileNames)
{
  Matrix m = counting(2, 2, 1);
  testing::internal::CaptureStderr();
  // Reading tells the cases apart, 1 for an empty name and 2 for a file that cannot be opened;
  // writing returns -1 for both.
  EXPECT_EQ(read_binary_matrix(m, std::string()), 1);
  EXPECT_EQ(write_binary_matrix(m, std::string()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  EXPECT_EQ(read_binary_matrix(m, std::string("/nonexistent/dir/m.bin")), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open matrix file /nonexistent/dir/m.bin\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_binary_matrix(m, std::string("/nonexistent/dir/m.bin")), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open file /nonexistent/dir/m.bin for writing\n");
  // The failed reads above must have left m as it was.
  EXPECT_EQ(m(2, 2), 4);

  // a write that fails on the way is not reported as success
  if (std::filesystem::exists("/dev/full")) {
    testing::internal::CaptureStderr();
    // 100 x 100 values make 80,016 bytes with the header, so the failure can come in the middle of
    // writing as well as at the end.
    EXPECT_EQ(write_binary_matrix(counting(100, 100, 0), std::string("/dev/full")), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not write file /dev/full\n");
  }
}

TEST(ByteSwap, ReversesEachItem)
{
  unsigned char b[16];
  const auto fill = [&b] {
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(i + 1);
  };
  const auto bytes = [&b](int n) { return std::vector<int>(b, b + n); };

  fill();
  Swap_4bytes(2, b);
  EXPECT_EQ(bytes(8), (std::vector<int>{4, 3, 2, 1, 8, 7, 6, 5}));
  fill();
  // Arguments are the item count, then the item size: three 2-byte items cover six bytes, so 7 and
  // 8 stay in place.
  Swap_Nbytes(3, 2, b);
  EXPECT_EQ(bytes(8), (std::vector<int>{2, 1, 4, 3, 6, 5, 7, 8}));
  fill();
  Swap_Nbytes(2, 8, b);
  EXPECT_EQ(bytes(16), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9}));
  fill();
  Swap_16bytes(1, b);
  EXPECT_EQ(b[0], 16);
  EXPECT_EQ(b[15], 1);

  // unknown sizes and empty counts change nothing
  for (auto swap : {+[](unsigned char* p) { Swap_Nbytes(4, 3, p); }, +[](unsigned char* p) { Swap_Nbytes(0, 4, p); },
                    +[](unsigned char* p) { Swap_8bytes(-1, p); }}) {
    fill();
    // A plain function pointer: the unary + converts each lambda, giving the three one common
    // type, which the braced list needs.
    swap(b);
    EXPECT_EQ(bytes(16), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  }
}
