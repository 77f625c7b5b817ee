/*
 * Tests the path of a part's measurements from file to device: division into sub-parts, repair of
 * non-positive values, and staging with zero padding. The fixture sets the options and writes the
 * data file first, because constructing a dMRI_Data already reads the file and ends the process if
 * it is empty or damaged. After that, getMeasPart stages one sub-part per call and reports its
 * padded voxel count.
 */
#include "orvanta/dMRI_Data.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/runtime.h"
#include "orvanta_test_support.h"

using Orvanta::dMRI_Data;
using orvanta_test::ScratchDir;
using orvanta_test::setOptions;

namespace {

TEST(SubParts, DivisionTable) {
  struct Row {
    int nvox, nparts, size_part, size_last_part, nvoxFit_part;
  };
  // The rows turn on 12800 voxels and its half. 19200 leaves a remainder of 6400, enough for a
  // second sub-part; 19199 leaves 6399, so one sub-part takes everything. 26601 leaves 1001, so
  // two sub-parts share the voxels as 13300 and 13301. The last column is the larger of the two
  // sizes rounded up to a multiple of 8, for example 13301 to 13304.
  const std::vector<Row> table = {
      {1, 1, 0, 1, 8},
      {5001, 1, 0, 5001, 5008},
      {6399, 1, 0, 6399, 6400},
      {6400, 1, 12800, 6400, 12800},
      {12801, 1, 12801, 12801, 12808},
      {19199, 1, 19199, 19199, 19200},
      {19200, 2, 12800, 6400, 12800},
      {26601, 2, 13300, 13301, 13304},
      {38399, 3, 12800, 12799, 12800},
      {100000, 8, 12800, 10400, 12800},
  };
  for (const Row& r : table) {
    const Orvanta::SubPartLayout l = Orvanta::divide_into_subparts(r.nvox);
    EXPECT_EQ(l.nparts, r.nparts) << r.nvox;
    EXPECT_EQ(l.size_part, r.size_part) << r.nvox;
    EXPECT_EQ(l.size_last_part, r.size_last_part) << r.nvox;
    EXPECT_EQ(l.nvoxFit_part, r.nvoxFit_part) << r.nvox;
    // Every voxel belongs to exactly one sub-part.
    EXPECT_EQ(static_cast<std::int64_t>(l.nparts - 1) * l.size_part + l.size_last_part, r.nvox);
  }
}

TEST(RicianRepair, NonPositiveEntriesTakeTheSmallestPositiveOne) {
  struct Case {
    std::vector<double> in, out;
  };
  // A vector with no positive entry has nothing to take a value from and stays as it is, negatives
  // included.
  const std::vector<Case> cases = {
      {{-1, 0, 2, 5}, {2, 2, 2, 5}},
      {{-1, -2, 0}, {-1, -2, 0}},
      {{3, 1, 2}, {3, 1, 2}},
      {{4, 1e-50, 0.5}, {4, 0.5, 0.5}},  // below single precision: counts as zero
      {{0.1, -3, 7}, {0.1, double(0.1f), 7}},  // the repaired entry is rounded, the rest kept
      {{5}, {5}},
  };
  for (const Case& c : cases) {
    ColumnVector v(static_cast<int>(c.in.size()));
    // ColumnVector elements are counted from 1, hence the shift by one here and in the comparison
    // below.
    for (std::size_t i = 0; i < c.in.size(); i++) v(static_cast<int>(i) + 1) = c.in[i];
    dMRI_Data<double>::remove_NonPositive_entries(v);
    for (std::size_t i = 0; i < c.out.size(); i++) EXPECT_EQ(v(static_cast<int>(i) + 1), c.out[i]) << i;
  }
}

// Gives a test its own scratch directory with a folder part_3, and options that select that part.
// The data file itself is left to the test, so a test that writes none sees a missing file.
class PartDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the child process of a death test runs the test again from its start instead
    // of continuing from a bare fork, which matters when the process has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    partDir = dir.file("part_3");
    std::filesystem::create_directories(partDir);
    setOptions({"--partsdir=" + dir.str(), "--idPart=3"});
  }
  // Voxel v's measurement m is v * 10 + m + 1.
  void writeData(int nmeas, int nvox) {
    // Measurements vary fastest, so a voxel's values lie side by side: with 2 measurements, voxel
    // 1 holds 11 and 12 at indexes 2 and 3.
    std::vector<double> values(static_cast<std::size_t>(nmeas) * nvox);
    for (int v = 0; v < nvox; v++)
      for (int m = 0; m < nmeas; m++) values[static_cast<std::size_t>(v) * nmeas + m] = v * 10.0 + m + 1;
    orvanta_test::writeMatrix(partDir + "/data", nmeas, nvox, values);
  }
  template <typename T>
  std::vector<T> staged(dMRI_Data<T>& data, int part, int& nvox) {
    // The call sets nvox, so it must come before the vector is sized. The count includes the
    // padding voxels, which are therefore copied back too.
    T* device = data.getMeasPart(part, nvox);
    std::vector<T> out(static_cast<std::size_t>(nvox) * data.getNmeas());
    cudaMemcpy(out.data(), device, out.size() * sizeof(T), cudaMemcpyDeviceToHost);
    return out;
  }
  ScratchDir dir;
  std::string partDir;
};

TEST_F(PartDataTest, StagesEachSubPartZeroPadded) {
  // 19200 voxels is the smallest count that gives two sub-parts, the second one half full.
  writeData(2, 19200);
  ::testing::internal::CaptureStdout();
  dMRI_Data<double> data;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Number of Voxels to compute: 19200\nNumber of Measurements: 2\n");
  ASSERT_EQ(data.getNparts(), 2);
  EXPECT_EQ(data.getNvoxFit_part(), 12800);

  int nvox = 0;
  ::testing::internal::CaptureStdout();
  std::vector<double> first = staged(data, 0, nvox);
  std::vector<double> last = staged(data, 1, nvox);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n\n\nPart 1 of 2: processing 12800 voxels\n\n\n\nPart 2 of 2: processing 6400 voxels\n");
  // This is the count from the last sub-part: it holds 6400 real voxels but is padded to the
  // common size of 12800.
  EXPECT_EQ(nvox, 12800);
  EXPECT_EQ(first[0], 1);
  // Voxel 12799, measurement 1: 127990 + 1 + 1 = 127992.
  EXPECT_EQ(first[2 * 12799 + 1], 127992);
  EXPECT_EQ(last[0], 128001);                   // voxel 12800, measurement 0
  EXPECT_EQ(last[2 * 6399 + 1], 191992);        // voxel 19199, measurement 1
  for (int j = 6400; j < 12800; j++) EXPECT_EQ(last[2 * j] + last[2 * j + 1], 0) << j;

  // A copy shares the staging buffers.
  dMRI_Data<double> copy(data);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(copy.getMeasPart(0, nvox), data.meas_gpu);
  ::testing::internal::GetCapturedStdout();
}

TEST_F(PartDataTest, FloatStagingAndRicianRepair) {
  orvanta_test::writeMatrix(partDir + "/data", 4, 3, {-1, 0, 2, 5, -1, -2, 0, 0, 3, 1, 1e-50, 2});
  ::testing::internal::CaptureStdout();
  {
    dMRI_Data<float> plain;
    int nvox = 0;
    const std::vector<float> values = staged(plain, 0, nvox);
    // Three voxels are padded to 8, so with 4 measurements the values from index 12 to 31 belong
    // to padding.
    EXPECT_EQ(nvox, 8);
    EXPECT_EQ(values[0], -1.0f);  // without --rician nothing is repaired
    for (int i = 12; i < 32; i++) EXPECT_EQ(values[i], 0.0f) << i;
  }
  setOptions({"--partsdir=" + dir.str(), "--idPart=3", "--rician"});
  dMRI_Data<double> data;
  int nvox = 0;
  const std::vector<double> values = staged(data, 0, nvox);
  // The part's measurements themselves are never changed: staging again repairs the same values.
  const std::vector<double> again = staged(data, 0, nvox);
  ::testing::internal::GetCapturedStdout();
  // The repair works voxel by voxel. Voxel 0 takes its own smallest positive value, 2; voxel 1 has
  // none and keeps its negatives; in voxel 2 the 1e-50 becomes 1.
  const std::vector<double> expected{2, 2, 2, 5, -1, -2, 0, 0, 3, 1, 1, 2};
  for (int i = 0; i < 12; i++) EXPECT_EQ(values[i], expected[i]) << i;
  EXPECT_EQ(again, values);
}

TEST_F(PartDataTest, EmptyMissingAndDamagedFilesEndTheRun) {
  const std::string empty =
      "ORVANTA Error: The number of voxels and diffusion-weighted measurements in the input file must be greater than 0";
  // No data file has been written yet: a missing file ends the run with the message and status
  // used for an empty one.
  EXPECT_EXIT(dMRI_Data<double>{}, ::testing::ExitedWithCode(1), empty);

  // The length is passed explicitly because the bytes contain nulls. The first count is 0 and the
  // file stops before the byte count, yet it is reported as empty with status 1, not as damaged
  // with status 255.
  std::ofstream(partDir + "/data", std::ios::binary).write("\0\0\0\0\3\0\0\0", 8);
  EXPECT_EXIT(dMRI_Data<double>{}, ::testing::ExitedWithCode(1), empty);

  // Header for 4 x 3 values, only 5 of them present.
  writeData(4, 3);
  // The header takes 16 bytes, two 4-byte counts and an 8-byte byte count. The full file has 16 +
  // 12 * 8 = 112 bytes, and 56 are kept.
  std::filesystem::resize_file(partDir + "/data", 16 + 5 * 8);
  EXPECT_EXIT(dMRI_Data<double>{}, ::testing::ExitedWithCode(255), "ORVANTA Error: .*part_3/data");

  // A 16-byte file whose header claims 2^31 - 1 voxels of 2^31 - 1 measurements: refused, not allocated.
  const std::int32_t huge[2] = {2147483647, 2147483647};
  const std::int64_t bytes = 0;
  std::ofstream out(partDir + "/data", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(huge), 8).write(reinterpret_cast<const char*>(&bytes), 8);
  // Closing flushes the header to disk before the constructor reads the file.
  out.close();
  EXPECT_EXIT(dMRI_Data<double>{}, ::testing::ExitedWithCode(255), "ORVANTA Error: .*part_3/data");

  // A byte count that disagrees with the counts.
  writeData(4, 3);
  // Opening for both input and output keeps the existing contents, so the write at offset 8
  // replaces just the byte count: 8 instead of the 96 that 4 x 3 doubles take.
  std::fstream patch(partDir + "/data", std::ios::binary | std::ios::in | std::ios::out);
  const std::int64_t wrong = 8;
  patch.seekp(8).write(reinterpret_cast<const char*>(&wrong), 8);
  patch.close();
  EXPECT_EXIT(dMRI_Data<double>{}, ::testing::ExitedWithCode(255), "ORVANTA Error: .*part_3/data");
}

TEST_F(PartDataTest, SubPartIndexOutOfRangeEndsTheRun) {
  writeData(3, 10);
  ::testing::internal::CaptureStdout();
  dMRI_Data<double> data;
  ::testing::internal::GetCapturedStdout();
  int nvox = 0;
  // Ten voxels make one sub-part, so 1 is the first index past the end and -1 the first one before
  // the start.
  for (int bad : {1, -1}) {
    EXPECT_EXIT(data.getMeasPart(bad, nvox), ::testing::ExitedWithCode(255),
                "ORVANTA Error: Trying to get an incorrect part of the data: " + std::to_string(bad) +
                    "\\. There are only 1 parts and index starts at 0\\.");
  }
}

}  // namespace
