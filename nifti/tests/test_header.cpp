/*
 * Exercises the in-memory header alone, without touching a file: how it recognises its form from
 * size and magic, how it stores the two affines, and how it converts to and from the ANALYZE,
 * NIfTI-1 and NIfTI-2 structs. The conversion tests fill a header or a raw struct, pass it through
 * writeAllFieldsToRaw or readAllFieldsFromRaw, and compare fields or bytes. The type of the struct
 * passed in picks the layout. Each test builds its own objects, so they can run in any order.
 */
#include "nifti/NiftiZen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace NiftiIO;

TEST(NiftiHeader, FreshHeader) {
  const NiftiHeader h;
  // Version 0 alone does not mean ANALYZE: an untouched header reports 0 and is still not ANALYZE.
  EXPECT_EQ(h.niftiVersion(), 0);
  EXPECT_FALSE(h.isAnalyze());
  EXPECT_FALSE(h.singleFile());
  EXPECT_EQ(h.fileType(), "NIFTI-0");
  EXPECT_EQ(h.sclSlope, 1.0);
  for (double p : h.pixdim) EXPECT_EQ(p, 0.0);
  // The header stores only three rows, so getSForm supplies the bottom row 0 0 0 1 even when the
  // rest is zero.
  const mat44 S = h.getSForm();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(S.m[i][j], (i == 3 && j == 3) ? 1.0f : 0.0f);
  EXPECT_EQ(h.magic, std::string(4, '\0'));
  EXPECT_EQ(h.description.size(), 80u);
  EXPECT_EQ(h.legacyFields.extents, 16384);
  EXPECT_EQ(h.legacyFields.regular, 'r');
  EXPECT_EQ(h.originalOrder(), "LSB_FIRST");
}

TEST(NiftiHeader, SetNiftiVersionSelectsForm) {
  struct Case {
    char version;
    bool single;
    const char* type;
    int size;
    size_t magicLength;
    bool analyze;
  } cases[] = {
      {0, true, "ANALYZE-7.5", 348, 4, true},  {0, false, "ANALYZE-7.5", 348, 4, true},
      {1, true, "NIFTI-1+", 348, 4, false},    {1, false, "NIFTI-1", 348, 4, false},
      {2, true, "NIFTI-2+", 540, 8, false},    {2, false, "NIFTI-2", 540, 8, false},
  };
  for (const Case& c : cases) {
    NiftiHeader h;
    h.setNiftiVersion(c.version, c.single);
    SCOPED_TRACE(c.type);
    EXPECT_EQ(h.fileType(), c.type);
    EXPECT_EQ(h.sizeof_hdr, c.size);
    EXPECT_EQ(h.magic.size(), c.magicLength);
    EXPECT_EQ(h.isAnalyze(), c.analyze);
    // The single flag has no effect on ANALYZE, which is a pair of files either way.
    EXPECT_EQ(h.singleFile(), c.single && !c.analyze);
  }
  NiftiHeader h;
  h.setNiftiVersion(2, true);
  // The explicit length 8 is needed because the NUL after "n+2" would otherwise end the string at
  // three characters.
  EXPECT_EQ(h.magic, std::string("n+2\0\x0D\x0A\x1A\x0A", 8));
  // a header that already carries a NIfTI magic stays NIfTI-1 when asked for version 0
  h.setNiftiVersion(1, false);
  h.setNiftiVersion(0, false);
  EXPECT_FALSE(h.isAnalyze());
  EXPECT_EQ(h.fileType(), "NIFTI-1");
}

TEST(NiftiHeader, VersionAndMagicRecognition) {
  NiftiHeader h;
  h.sizeof_hdr = 0x5C010000;  // 348 byte-reversed
  EXPECT_EQ(h.niftiVersion(), 1);
  EXPECT_TRUE(h.isAnalyze());
  // 540 is 0x0000021C, which reads as 0x1C020000 in the other byte order. Both orders must be
  // recognised so that a header can be classified before it is swapped.
  h.sizeof_hdr = 0x1C020000;
  EXPECT_EQ(h.niftiVersion(), 2);
  h.sizeof_hdr = 348;
  // These break the magic in turn by digit 0, by the second letter, by case and by a missing
  // digit. For "n+" the three copied characters include the literal's terminator, so the digit
  // position holds a NUL.
  for (const char* bad : {"ni0", "nx1", "Ni1", "n+"}) {
    h.magic = std::string(bad, 3) + std::string(1, '\0');
    EXPECT_TRUE(h.isAnalyze()) << bad;
  }
  h.magic = std::string("n+9\0", 4);
  EXPECT_FALSE(h.isAnalyze());
  h.sizeof_hdr = 1234;
  EXPECT_FALSE(h.isAnalyze());
}

TEST(NiftiHeader, QFormAndSFormAccess) {
  NiftiHeader h;
  // left-handed affine with unit voxels
  mat44 M = {{{-1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}}};
  // M has determinant -1, which a quaternion cannot express. The flip goes into pixdim[0] and
  // applies to the third axis: diag(-1,1,1) becomes the rotation diag(-1,1,-1) times diag(1,1,-1).
  h.setQForm(M);
  EXPECT_EQ(h.pixdim[0], -1.0);
  EXPECT_EQ(h.pixdim[1], 0.0);  // voxel sizes are left as they were
  // Voxel sizes that are still 0 count as 1 here, otherwise Q would collapse to zero columns
  // instead of matching M.
  const mat44 Q = h.getQForm();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(Q.m[i][j], M.m[i][j], 1e-6) << i << "," << j;
  h.pixdim[1] = 2;
  h.pixdim[2] = 3;
  h.pixdim[3] = 4;
  // The same rotation now has its columns scaled by 2, 3 and 4, giving the diagonal -2, 3, 4.
  const mat44 Q2 = h.getQForm();
  EXPECT_NEAR(Q2.m[0][0], -2, 1e-6);
  EXPECT_NEAR(Q2.m[1][1], 3, 1e-6);
  EXPECT_NEAR(Q2.m[2][2], 4, 1e-6);

  mat44 S = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {9, 9, 9, 9}}};
  // The row of nines is dropped, as the checks on row 3 below show.
  h.setSForm(S);
  EXPECT_EQ(h.sY[2], 7.0);
  const mat44 S2 = h.getSForm();
  EXPECT_EQ(S2.m[2][3], 12.0f);
  EXPECT_EQ(S2.m[3][0], 0.0f);
  EXPECT_EQ(S2.m[3][3], 1.0f);
}

TEST(NiftiHeader, SanitiseElementsAndSliceBits) {
  NiftiHeader h;
  h.dim[0] = 3;
  h.dim[1] = 4;
  h.dim[2] = 5;
  h.dim[3] = 6;
  h.dim[4] = 7;
  h.pixdim[1] = -2;
  h.pixdim[2] = std::nan("");
  h.pixdim[3] = 0.5;
  h.pixdim[4] = -1;
  // Only sizes up to dim[0] = 3 are repaired: negative and NaN become 1, while pixdim[4] lies
  // outside the image and keeps its -1.
  h.sanitise();
  EXPECT_EQ(h.pixdim[1], 1.0);
  EXPECT_EQ(h.pixdim[2], 1.0);
  EXPECT_EQ(h.pixdim[3], 0.5);
  EXPECT_EQ(h.pixdim[4], -1.0);
  // 4 * 5 * 6 = 120; dim[4] = 7 is beyond dim[0] and must not be multiplied in.
  EXPECT_EQ(h.nElements(), 120u);
  h.dim[0] = 1;
  EXPECT_EQ(h.nElements(), 4u);
  // Two bits per axis, lowest first: 48 + 8 + 1 = 57 unpacks to frequency 1, phase 2, slice 3.
  h.sliceOrdering = static_cast<char>((3 << 4) | (2 << 2) | 1);
  EXPECT_EQ(h.freqDim(), 1);
  EXPECT_EQ(h.phaseDim(), 2);
  EXPECT_EQ(h.sliceDim(), 3);
  h.datatype = 768;
  EXPECT_EQ(h.bpvOfDatatype(), 32);
  h.datatype = 3;
  // An undefined code yields 0 bits rather than an exception, so a caller has to test for 0.
  EXPECT_EQ(h.bpvOfDatatype(), 0);
}

TEST(RawLayouts, NiftiOneFieldConversions) {
  nifti_1_header raw;
  std::memset(&raw, 0, sizeof(raw));
  raw.sizeof_hdr = 348;
  // 200 does not fit a signed byte and reads as 200 - 256 = -56; writing it back must restore the
  // same byte.
  raw.slice_code = static_cast<char>(200);
  // The fraction is cut off, not rounded, so 352.9 becomes 352.
  raw.vox_offset = 352.9f;
  std::memset(raw.descrip, 'd', 80);  // no terminator
  std::memcpy(raw.magic, "n+1", 4);
  raw.dim[0] = 3;
  raw.dim[1] = -5;
  raw.qform_code = 2;
  raw.srow_y[3] = 1.5f;
  NiftiHeader h;
  h.readAllFieldsFromRaw(raw);
  EXPECT_EQ(h.sliceCode, -56);
  EXPECT_EQ(h.vox_offset, 352);
  EXPECT_EQ(h.description, std::string(80, 'd'));
  EXPECT_EQ(h.magic, std::string("n+1\0", 4));
  // Reading copies a negative size as it stands; range checks are not part of this step.
  EXPECT_EQ(h.dim[1], -5);
  EXPECT_EQ(h.qformCode, 2);
  EXPECT_EQ(h.sY[3], 1.5);

  h.dim[1] = 5;
  nifti_1_header back;
  std::memset(&back, 0, sizeof(back));
  h.writeAllFieldsToRaw(back);
  EXPECT_EQ(static_cast<unsigned char>(back.slice_code), 200);
  EXPECT_EQ(std::memcmp(back.descrip, raw.descrip, 80), 0);
  EXPECT_EQ(std::memcmp(back.magic, "n+1", 4), 0);
}

TEST(RawLayouts, AnalyzeLegacyFieldsRoundTripByteForByte) {
  analyzeHeader raw;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&raw);
  // Neighbouring bytes differ, so a field copied to a wrong offset shows up in the byte
  // comparison.
  for (size_t i = 0; i < sizeof(raw); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  raw.sizeof_hdr = 348;
  raw.vox_offset = 0;
  raw.datatype = 4;
  raw.bitpix = 16;
  // Ordinary floats replace the byte pattern, which could form a signalling NaN whose bits may
  // change on the way from float to double and back.
  for (int i = 0; i < 8; ++i) raw.pixdim[i] = 1.0f + i;
  raw.cal_max = 1;
  raw.cal_min = 0;
  std::memcpy(raw.descrip, "text", 5);
  std::memcpy(raw.aux_file, "aux", 4);
  raw.funused1 = 2.5f;
  raw.funused2 = raw.funused3 = 0.0f;
  NiftiHeader h;
  h.readAllFieldsFromRaw(raw);
  EXPECT_TRUE(h.isAnalyze());
  EXPECT_EQ(h.sclSlope, 1.0);  // no NIfTI field is read from ANALYZE
  EXPECT_EQ(h.qformCode, 0);
  analyzeHeader back;
  std::memset(&back, 0, sizeof(back));
  h.writeAllFieldsToRaw(back);
  // The three ranges skip vox_offset (108 to 111) and the two text fields (148 to 251), where
  // pattern bytes remain behind the terminating NUL.
  EXPECT_EQ(std::memcmp(&back, &raw, 108), 0) << "sizeof_hdr through pixdim";
  const char* b = reinterpret_cast<const char*>(&back);
  const char* r = reinterpret_cast<const char*>(&raw);
  EXPECT_EQ(std::memcmp(b + 112, r + 112, 148 - 112), 0) << "funused1 through glmin";
  EXPECT_EQ(std::memcmp(b + 252, r + 252, 348 - 252), 0) << "orient through smin";
  EXPECT_EQ(std::memcmp(back.originator, raw.originator, 10), 0);
  short expected[5];
  // The five shorts start at the odd offset 253, so they are copied out rather than read through a
  // short pointer.
  std::memcpy(expected, raw.originator, 10);
  const std::vector<short> origin = h.legacyFields.origin();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(origin[i], expected[i]);
}

TEST(RawLayouts, NiftiTwoCarriesFullWidth) {
  NiftiHeader h;
  h.setNiftiVersion(2, true);
  h.dim[0] = 1;
  h.dim[1] = 70000;
  h.sliceStart = 1LL << 40;
  h.pixdim[1] = 1e300;
  h.intentName = "name";
  nifti_2_header raw;
  std::memset(&raw, 0, sizeof(raw));
  h.writeAllFieldsToRaw(raw);
  EXPECT_EQ(raw.dim[1], 70000);
  EXPECT_EQ(raw.slice_start, 1LL << 40);
  EXPECT_EQ(raw.pixdim[1], 1e300);
  for (char c : raw.unused_str) EXPECT_EQ(c, 0);
  NiftiHeader back;
  back.readAllFieldsFromRaw(raw);
  EXPECT_EQ(back.dim[1], 70000);
  EXPECT_EQ(back.intentName, "name");
  EXPECT_EQ(back.magic, h.magic);
}

TEST(RawLayouts, NarrowLayoutsRefuseValuesTheyCannotHold) {
  // Each setter pushes one field just out of what NIfTI-1 can hold, and field is the name the
  // message must contain. (1 << 24) + 1 is in range for a float but not exact: it would turn into
  // 16777216.
  struct Case {
    const char* field;
    void (*set)(NiftiHeader&);
  } cases[] = {
      {"dim[1]", [](NiftiHeader& h) { h.dim[1] = 70000; }},
      {"dim[2]", [](NiftiHeader& h) { h.dim[2] = -40000; }},
      {"slice_end", [](NiftiHeader& h) { h.sliceEnd = 1 << 20; }},
      {"qform_code", [](NiftiHeader& h) { h.qformCode = 40000; }},
      {"pixdim[3]", [](NiftiHeader& h) { h.pixdim[3] = 1e300; }},
      {"scl_slope", [](NiftiHeader& h) { h.sclSlope = -1e40; }},
      {"vox_offset", [](NiftiHeader& h) { h.vox_offset = (1 << 24) + 1; }},
      {"slice_code", [](NiftiHeader& h) { h.sliceCode = 300; }},
  };
  for (const Case& c : cases) {
    NiftiHeader h;
    h.setNiftiVersion(1, true);
    c.set(h);
    nifti_1_header raw;
    try {
      h.writeAllFieldsToRaw(raw);
      ADD_FAILURE() << c.field << " was narrowed silently";
    } catch (const NiftiException& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Error: ", 0), 0u);
    }
  }
  NiftiHeader h;
  h.dim[1] = 70000;
  analyzeHeader raw;
  // No version was set on h, yet the checks of the ANALYZE layout apply, since they follow the
  // struct passed in.
  EXPECT_THROW(h.writeAllFieldsToRaw(raw), NiftiException);
  // infinities and NaN are representable and pass
  h.dim[1] = 1;
  h.pixdim[1] = std::numeric_limits<double>::infinity();
  h.cal_max = std::nan("");
  EXPECT_NO_THROW(h.writeAllFieldsToRaw(raw));
}

TEST(ByteOrder, SwappingTwiceRestoresAndTouchesOnlyNumbers) {
  nifti_1_header raw;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&raw);
  for (size_t i = 0; i < sizeof(raw); ++i) bytes[i] = static_cast<unsigned char>(i);
  nifti_1_header copy = raw;
  byteSwap(raw);
  EXPECT_EQ(bytes[0], 3);  // sizeof_hdr reversed
  EXPECT_EQ(bytes[40], 41);  // dim[0] reversed
  EXPECT_EQ(std::memcmp(raw.descrip, copy.descrip, 80), 0);
  EXPECT_EQ(std::memcmp(raw.magic, copy.magic, 4), 0);
  EXPECT_EQ(raw.slice_code, copy.slice_code);
  byteSwap(raw);
  EXPECT_EQ(std::memcmp(&raw, &copy, sizeof(raw)), 0);

  analyzeHeader a;
  std::memset(&a, 0, sizeof(a));
  a.originator[0] = 1;
  a.originator[3] = 2;
  // originator is declared as characters but carries five shorts, so its bytes swap in pairs: 0
  // with 1, 2 with 3.
  byteSwap(a);
  EXPECT_EQ(a.originator[1], 1);
  EXPECT_EQ(a.originator[2], 2);

  nifti_2_header n2;
  std::memset(&n2, 0, sizeof(n2));
  n2.slice_code = 1;
  n2.vox_offset = 1;
  byteSwap(n2);
  // slice_code is a four-byte integer in NIfTI-2 and so is swapped, unlike the single byte in
  // NIfTI-1.
  EXPECT_EQ(n2.slice_code, 1 << 24);
  EXPECT_EQ(n2.vox_offset, 1LL << 56);

  unsigned char buffer[6] = {1, 2, 3, 4, 5, 6};
  // The arguments are width, buffer and count: two items of three bytes turn 1 2 3 4 5 6 into 3 2
  // 1 6 5 4. A width of 1 changes nothing.
  byteSwap(3, buffer, 2);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(buffer[5], 4);
  byteSwap(1, buffer, 6);
  EXPECT_EQ(buffer[0], 3);
}
