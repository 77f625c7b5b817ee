/*
 * Captures what NiftiHeader::report() prints and looks for whole expected lines, first for NIfTI
 * headers and then for an ANALYZE one. The last test skips the report and asks the name lookups
 * directly, including codes that have no name. Spacing counts, because lines are compared exactly.
 */
#include "nifti/NiftiZen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace NiftiIO;

namespace {

std::vector<std::string> reportLines(const NiftiHeader& h) {
  testing::internal::CaptureStdout();
  h.report();
  // The format state of std::cout outlives the call, so the float notation is reset before later
  // output.
  std::cout << std::defaultfloat;
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Tabs and trailing blanks must match too, such as the blank that ends each matrix row.
bool has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

}  // namespace

TEST(HeaderReport, NiftiReportNamesCodesAndPrintsMatrices) {
  NiftiHeader h;
  h.setNiftiVersion(1, true);
  std::vector<std::string> lines = reportLines(h);
  EXPECT_EQ(lines.front(), "sizeof_hdr\t348");
  EXPECT_TRUE(has(lines, "qform_name\tUnknown"));
  EXPECT_TRUE(has(lines, "sform_name\tUnknown"));
  EXPECT_TRUE(has(lines, "qto_xyz:1\t1.000000 0.000000 0.000000 0.000000 "));
  EXPECT_TRUE(has(lines, "qto_xyz:4\t0.000000 0.000000 0.000000 1.000000 "));
  // The qto matrix is the identity, so its x axis has a direction even though the qform code is
  // Unknown.
  EXPECT_TRUE(has(lines, "qform_xorient\tLeft-to-Right"));
  EXPECT_TRUE(has(lines, "sform_xorient\tUnknown"));
  EXPECT_TRUE(has(lines, "vox_units\tUnknown"));
  EXPECT_TRUE(has(lines, "time_units\tUnknown"));
  EXPECT_TRUE(has(lines, "file_type\tNIFTI-1+"));
  EXPECT_TRUE(has(lines, "file_code\t1"));
  EXPECT_TRUE(has(lines, "dim0\t\t0"));
  EXPECT_TRUE(has(lines, "pixdim7\t\t0.000000"));

  h.qformCode = 1;
  h.sformCode = 4;
  // Units pack two codes into one number: 10 is 2 (mm) plus 8 (seconds).
  h.units = 10;
  h.intentCode = 3;
  h.sliceCode = 2;
  lines = reportLines(h);
  EXPECT_TRUE(has(lines, "qform_name\tScanner Anat"));
  EXPECT_TRUE(has(lines, "sform_name\tMNI_152"));
  EXPECT_TRUE(has(lines, "vox_units\tmm"));
  EXPECT_TRUE(has(lines, "time_units\ts"));
  EXPECT_TRUE(has(lines, "intent\t\tT-statistic"));
  EXPECT_TRUE(has(lines, "slice_name\tsequential_decreasing"));
}

TEST(HeaderReport, AnalyzeReportDumpsTheRawRecord) {
  NiftiHeader h;
  h.setNiftiVersion(0, false);
  // Where char is signed, 200 is stored as -56; widened to 32 bits and printed unsigned, that is
  // 4294967296 - 56 = 4294967240.
  h.legacyFields.orient = static_cast<char>(200);
  const short origin[5] = {46, 64, 37, 0, 0};
  // Five shorts fill the ten bytes in native byte order. Numbering starts at 0, so origin1 is the
  // second value, 64.
  std::memcpy(h.legacyFields.originator, origin, 10);
  const std::vector<std::string> lines = reportLines(h);
  // Stops the test here if the report is too short, since size() - 2 would wrap around below.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "file_type\tANALYZE-7.5");
  EXPECT_EQ(lines.back(), "file_code\t0");
  EXPECT_TRUE(has(lines, "db_name\t\t"));
  EXPECT_TRUE(has(lines, "regular\t\tr"));
  EXPECT_TRUE(has(lines, "orient\t\t4294967240"));
  EXPECT_TRUE(has(lines, "origin1\t\t64"));
  EXPECT_TRUE(has(lines, "extents\t\t16384"));
}

TEST(HeaderReport, CodeNames) {
  NiftiHeader h;
  // Codes without a name yield a fallback text: datatype 3 gives **ILLEGAL**, intent 1 gives
  // Unknown.
  h.datatype = 3;
  EXPECT_EQ(h.datatypeString(), "**ILLEGAL**");
  h.datatype = 1792;
  EXPECT_EQ(h.datatypeString(), "COMPLEX128");
  h.intentCode = 1;
  EXPECT_EQ(h.niftiIntentString(), "Unknown");
  h.intentCode = 16;
  EXPECT_EQ(h.niftiIntentString(), "Uniform distribition");
  EXPECT_EQ(h.unitsString(48), "rad/s");
  EXPECT_EQ(h.niftiOrientationString(6), "Superior-to-Inferior");
  EXPECT_EQ(h.niftiTransformString(3), "Talairach");
}
