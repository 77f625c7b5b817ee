/*
 * Runs the file functions against real files in a temporary directory. Most tests build a header
 * with makeHeader and voxel bytes with pattern, store them with saveImage, and read them back
 * through loadWhole and loadRegion, which must agree except where a test pins a difference. Tests
 * of bad input save a good file first, patch bytes at fixed header offsets and store the result
 * with writeFile, so that each file has just the intended defect. Those patches and the literal
 * byte checks assume a little-endian host.
 */
#include "nifti/NiftiZen.h"
#include "nifti/tests/nifti_test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace NiftiIO;
using namespace NiftiTest;

namespace {

// Stores the bytes exactly as given, which lets a test plant a damaged image that saveImage would
// refuse to produce. With gz set the same bytes go into an intact gzip stream, so the damage lies
// in the image and not in the compression.
void writeFile(const std::string& path, const std::vector<char>& bytes, bool gz = false) {
  if (gz) {
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(f);
  } else {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

// True for a directory as well as a file, since only the success of stat counts.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A 5x4x3x2 image of the given type whose voxel bytes count up from 0.
NiftiHeader makeHeader(char version, bool single, short datatype = 4, int bits = 16) {
  NiftiHeader h;
  h.setNiftiVersion(version, single);
  h.datatype = datatype;
  h.bitsPerVoxel = bits;
  // dim[0] = 4 is the number of dimensions in use; the sizes behind it are 1. The product 5 * 4 *
  // 3 * 2 gives the 120 voxels that later tests count on.
  const int64_t dims[8] = {4, 5, 4, 3, 2, 1, 1, 1};
  // These sizes are exact in a 32-bit float, so they compare equal after a trip through the
  // narrower NIfTI-1 and ANALYZE fields.
  const double pix[8] = {1, 2, 2.5, 3, 1.5, 1, 1, 1};
  for (int i = 0; i < 8; ++i) {
    h.dim[i] = dims[i];
    h.pixdim[i] = pix[i];
  }
  return h;
}

std::vector<char> pattern(size_t bytes) {
  std::vector<char> data(bytes);
  // 37 is odd, so the sequence 11, 48, 85, ... takes 256 different values before it repeats, and
  // data read from a slightly wrong offset cannot match.
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 37 + 11);
  return data;
}

}  // namespace

TEST(NiftiFiles, RoundTripEveryFormLayoutAndCompression) {
  TempDir dir;
  struct Case {
    char version;
    bool single, gz;
    const char* name;
    // The second file of a pair, or null for a single file, which keeps its voxels behind the
    // header.
    const char* dataName;
  } cases[] = {
      {1, true, false, "a.nii", nullptr},       {1, true, true, "a.nii.gz", nullptr},
      {1, false, false, "a.hdr", "a.img"},      {1, false, true, "a.hdr.gz", "a.img.gz"},
      {2, true, false, "b.nii", nullptr},       {2, true, true, "b.nii.gz", nullptr},
      {2, false, false, "b.hdr", "b.img"},      {2, false, true, "b.hdr.gz", "b.img.gz"},
      {0, false, false, "c.hdr", "c.img"},      {0, false, true, "c.hdr.gz", "c.img.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NiftiHeader h = makeHeader(c.version, c.single, 16, 32);
    h.sclSlope = 2;
    h.sclInter = -3;
    h.qformCode = 1;
    h.sformCode = 2;
    h.qB = 0.5;
    h.qX = 10;
    h.sX[0] = 2;
    h.sX[3] = -7;
    h.sY[1] = 2.5;
    h.sZ[2] = 3;
    h.intentCode = 1002;
    h.description = "round trip";
    // Only the ANALYZE layout has a place for this value, so it is checked in that branch alone.
    h.legacyFields.originator[0] = 3;
    const std::vector<char> data = pattern(h.nElements() * 4);
    // The extensions are passed for ANALYZE too; that form cannot hold them, and saving must drop
    // them without an error.
    saveImage(dir / c.name, data.data(), twoExtensions(), h, c.gz);
    if (c.dataName) {
      EXPECT_TRUE(exists(dir / c.dataName));
    }

    const bool analyzeForm = c.version == 0;
    for (const Loaded& l : {loadWhole(dir / c.name), loadRegion(dir / c.name, kWhole)}) {
      EXPECT_EQ(l.data, data);
      EXPECT_EQ(l.header.datatype, 16);
      EXPECT_EQ(l.header.bitsPerVoxel, 32);
      // The comparison stops at dim[0] = 4 because the two readers may differ in the unused
      // dimensions.
      for (int i = 0; i <= 4; ++i) EXPECT_EQ(l.header.dim[i], h.dim[i]);
      for (int i = 1; i <= 4; ++i) EXPECT_EQ(l.header.pixdim[i], h.pixdim[i]);
      EXPECT_EQ(l.header.description, "round trip");
      EXPECT_EQ(l.header.isAnalyze(), analyzeForm);
      EXPECT_EQ(l.header.fileType(), h.fileType());
      EXPECT_FALSE(l.header.wasWrongEndian);
      if (analyzeForm) {
        EXPECT_TRUE(l.extensions.empty());
        // The slope 2 set above has no field in ANALYZE, so the default of 1 comes back.
        EXPECT_EQ(l.header.sclSlope, 1.0);
        EXPECT_EQ(l.header.sformCode, 0);
        EXPECT_EQ(l.header.legacyFields.originator[0], 3);
      } else {
        // ASSERT rather than EXPECT, since the lines below index the second element.
        ASSERT_EQ(l.extensions.size(), 2u);
        // esize counts the 8 bytes of size and code as well: 8 + 40 = 48.
        EXPECT_EQ(l.extensions[1].esize, 48);
        EXPECT_EQ(l.extensions[1].ecode, 4);
        EXPECT_EQ(l.extensions[1].edata, std::vector<char>(40, 'b'));
        EXPECT_EQ(l.header.sclSlope, 2.0);
        EXPECT_EQ(l.header.sclInter, -3.0);
        EXPECT_EQ(l.header.qformCode, 1);
        EXPECT_EQ(l.header.sformCode, 2);
        EXPECT_EQ(l.header.qB, 0.5);
        EXPECT_EQ(l.header.qX, 10.0);
        EXPECT_EQ(l.header.sX[3], -7.0);
        EXPECT_EQ(l.header.sY[1], 2.5);
        EXPECT_EQ(l.header.intentCode, 1002);
      }
    }
    // the region read fills unused dimensions with 1, the whole read returns them as stored
    EXPECT_EQ(loadRegion(dir / c.name, kWhole).header.dim[5], 1);
    EXPECT_EQ(loadHeader(dir / c.name).dim[1], 5);
  }
}

TEST(NiftiFiles, OnDiskLayoutOfHeaderExtensionsAndData) {
  TempDir dir;
  const NiftiHeader h1 = makeHeader(1, true, 2, 8);
  const std::vector<char> data = pattern(h1.nElements());

  saveImage(dir / "plain.nii", data.data(), {}, h1, false);
  std::vector<char> bytes = readFile(dir / "plain.nii");
  // 348 header bytes and 4 flag bytes come before the data; the flag bytes are all zero when there
  // are no extensions.
  ASSERT_EQ(bytes.size(), 352 + data.size());
  for (int i = 348; i < 352; ++i) EXPECT_EQ(bytes[i], 0);
  float voxOffset;
  // vox_offset is a float at byte 108 in NIfTI-1; memcpy reads it without assuming that the buffer
  // is aligned.
  std::memcpy(&voxOffset, &bytes[108], 4);
  EXPECT_EQ(voxOffset, 352.0f);
  EXPECT_EQ(std::vector<char>(bytes.begin() + 352, bytes.end()), data);

  saveImage(dir / "ext.nii", data.data(), twoExtensions(), h1, false);
  bytes = readFile(dir / "ext.nii");
  std::memcpy(&voxOffset, &bytes[108], 4);
  // 352 + 32 + 48 = 432: the two extensions push the data back by their full sizes.
  EXPECT_EQ(voxOffset, 432.0f);
  EXPECT_EQ(bytes[348], 1);
  EXPECT_EQ(std::vector<char>(bytes.begin() + 432, bytes.end()), data);

  const NiftiHeader h2 = makeHeader(2, true, 2, 8);
  saveImage(dir / "two.nii", data.data(), {NiftiExtension(32, 0, std::vector<char>(24, 'x'))}, h2, false);
  bytes = readFile(dir / "two.nii");
  int64_t offset2;
  std::memcpy(&offset2, &bytes[168], 8);
  // In NIfTI-2 the offset is a 64-bit integer at byte 168. Here it is 540 + 4 + 32 = 576.
  EXPECT_EQ(offset2, 576);
  EXPECT_EQ(std::vector<char>(bytes.begin(), bytes.begin() + 4), (std::vector<char>{0x1C, 0x02, 0, 0}));
  EXPECT_EQ(std::vector<char>(bytes.begin() + 540, bytes.begin() + 544), (std::vector<char>{1, 0, 0, 0}));

  saveImage(dir / "pair.hdr", data.data(), {}, makeHeader(1, false, 2, 8), false);
  bytes = readFile(dir / "pair.hdr");
  // A header file of a pair keeps its four flag bytes even without extensions, while vox_offset is
  // 0 because the data begins at the first byte of the .img file.
  ASSERT_EQ(bytes.size(), 352u);
  std::memcpy(&voxOffset, &bytes[108], 4);
  EXPECT_EQ(voxOffset, 0.0f);
  EXPECT_EQ(readFile(dir / "pair.img"), data);

  // the last ".hdr" of the name is the one that becomes ".img"
  ASSERT_EQ(mkdir((dir / "a.hdr.d").c_str(), 0755), 0);
  saveImage(dir / "a.hdr.d/b.hdr", data.data(), {}, makeHeader(1, false, 2, 8), false);
  EXPECT_TRUE(exists(dir / "a.hdr.d/b.img"));
  EXPECT_EQ(loadWhole(dir / "a.hdr.d/b.hdr").data, data);
}

TEST(NiftiFiles, RegionReadsMatchTheWholeImage) {
  TempDir dir;
  NiftiHeader h = makeHeader(1, true, 8, 32);
  std::vector<int32_t> values(h.nElements());
  // Each voxel holds its own linear index, so a wrong value in the result tells which voxel was
  // read instead.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i);
  saveImage(dir / "r.nii", reinterpret_cast<const char*>(values.data()), {}, h, false);
  saveImage(dir / "r.nii.gz", reinterpret_cast<const char*>(values.data()), {}, h, true);
  // Only the form changes; the sizes stay the same, so h.dim can serve all three files in the loop
  // below.
  h.setNiftiVersion(1, false);
  saveImage(dir / "r.hdr.gz", reinterpret_cast<const char*>(values.data()), {}, h, true);

  // x, y, z, t ranges (d5..d7 whole)
  const std::vector<std::vector<int64_t>> regions = {
      {-1, -1, -1, -1, -1, -1, -1, -1}, {2, 2, 1, 1, 1, 1, 0, 0}, {0, 4, 1, 2, -1, -1, -1, -1},
      {1, 3, -1, -1, 2, 2, 1, -1},      {-1, 0, -1, -1, 0, 0, 0, 0}, {4, -1, 3, -1, 2, -1, 1, -1},
      {0, 4, 0, 3, 1, 2, 0, 1},         {1, 2, 0, 0, 0, 2, 0, 1},
  };
  for (const char* name : {"r.nii", "r.nii.gz", "r.hdr.gz"}) {
    for (const auto& r : regions) {
      std::vector<int64_t> b(r);
      // A region is 14 numbers, a first and a last index for each of seven dimensions. The rows
      // list four dimensions, and -1 leaves the others whole.
      b.resize(14, -1);
      const Loaded l = loadRegion(dir / name, b);
      int64_t lo[4], hi[4];
      for (int a = 0; a < 4; ++a) {
        // -1 means the start of the axis in the first place of a pair and its end in the second.
        // For x, {-1, 0} is 0..0 and {4, -1} is 4..4, both one voxel wide, as both ends are
        // included.
        lo[a] = b[2 * a] == -1 ? 0 : b[2 * a];
        hi[a] = b[2 * a + 1] == -1 ? h.dim[a + 1] - 1 : b[2 * a + 1];
        EXPECT_EQ(l.header.dim[a + 1], hi[a] - lo[a] + 1);
      }
      // Voxels are expected with x running fastest. For example x=1, y=2, z=0, t=1 has the index 1
      // + 5 * (2 + 4 * (0 + 3 * 1)) = 71.
      std::vector<int32_t> expected;
      for (int64_t t = lo[3]; t <= hi[3]; ++t)
        for (int64_t z = lo[2]; z <= hi[2]; ++z)
          for (int64_t y = lo[1]; y <= hi[1]; ++y)
            for (int64_t x = lo[0]; x <= hi[0]; ++x) expected.push_back(static_cast<int32_t>(x + 5 * (y + 4 * (z + 3 * t))));
      std::vector<int32_t> got(l.data.size() / 4);
      std::memcpy(got.data(), l.data.data(), l.data.size());
      EXPECT_EQ(got, expected) << name << " region starting " << r[0] << "," << r[2] << "," << r[4] << "," << r[6];
      // The number of dimensions stays 4 even when the region holds a single time point.
      EXPECT_EQ(l.header.dim[0], 4);
    }
  }
}

TEST(NiftiFiles, RegionBoundsAreChecked) {
  TempDir dir;
  const NiftiHeader h = makeHeader(1, true, 2, 8);
  saveImage(dir / "b.nii", pattern(h.nElements()).data(), {}, h, false);
  // Only -1 is special, so a start of -2 is out of bounds, as is an end of 5 on an axis of size 5.
  // The fifth dimension is unused and has size 1, which rules out index 1. An end before the start
  // is reported as nonsensical; {-1, -5} counts as such because its start becomes 0.
  struct Case {
    std::vector<int64_t> bounds;
    const char* error;
  } cases[] = {
      {{-2, -1}, "Error: ROI out of bounds for "}, {{0, 5}, "Error: ROI out of bounds for "},
      {{-1, -1, -1, -1, -1, -1, -1, -1, 0, 1}, "Error: ROI out of bounds for "},
      {{3, 2}, "Error: Nonsensical ROI for "},      {{-1, -5}, "Error: Nonsensical ROI for "},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> b(c.bounds);
    b.resize(14, -1);
    EXPECT_EQ(errorOf([&] { loadRegion(dir / "b.nii", b); }), c.error + (dir / "b.nii"));
  }
  // a 3-D image accepts t = 0 since its unused dimensions count as 1
  NiftiHeader h3 = h;
  // dim[4] still holds 2, but it no longer counts, so the image has 5 * 4 * 3 = 60 voxels of one
  // byte.
  h3.dim[0] = 3;
  saveImage(dir / "c.nii", pattern(h3.nElements()).data(), {}, h3, false);
  std::vector<int64_t> b(14, -1);
  b[6] = b[7] = 0;
  EXPECT_EQ(loadRegion(dir / "c.nii", b).data.size(), 60u);
}

namespace {

// Rewrites a native single NIfTI-1 int16 file with every number in the other byte order.
void makeBigEndianCopy(const std::string& from, const std::string& to, size_t swapUnit) {
  std::vector<char> bytes = readFile(from);
  nifti_1_header raw;
  std::memcpy(&raw, bytes.data(), sizeof(raw));
  // Must be taken before byteSwap, which leaves the field in the other byte order and useless as
  // an offset here.
  const size_t voxOffset = static_cast<size_t>(raw.vox_offset);
  byteSwap(raw);
  std::memcpy(bytes.data(), &raw, sizeof(raw));
  for (size_t p = 352; p + 8 <= voxOffset;) {  // extension heads
    int32_t esize;
    // The size is read in native order before the head is swapped, since it gives the step to the
    // next extension. With 32 and 48 bytes p goes 352, 384, 432 and stops at the data.
    std::memcpy(&esize, &bytes[p], 4);
    // Only the two integers of the head are turned round; the content of an extension is plain
    // bytes.
    byteSwap(4, &bytes[p], 2);
    p += static_cast<size_t>(esize);
  }
  // The unit is that of one number, not of one voxel.
  byteSwap(swapUnit, &bytes[voxOffset], (bytes.size() - voxOffset) / swapUnit);
  writeFile(to, bytes);
}

}  // namespace

TEST(NiftiFiles, OtherByteOrderIsDetectedAndTurnedRound) {
  TempDir dir;
  struct Case {
    short datatype;
    int bits;
    // Width of one number within a voxel. Type 32 is a complex pair of 4-byte floats, so its
    // 8-byte voxel swaps in units of 4, and type 128 is three colour bytes with nothing to swap.
    size_t unit;
  } cases[] = {{4, 16, 2}, {64, 64, 8}, {32, 64, 4}, {128, 24, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datatype);
    NiftiHeader h = makeHeader(1, true, c.datatype, c.bits);
    h.sclSlope = 0.25;
    h.qformCode = 1;
    h.qC = 0.3;
    h.sZ[3] = 12.5;
    const std::vector<char> data = pattern(h.nElements() * static_cast<size_t>(c.bits / 8));
    saveImage(dir / "le.nii", data.data(), twoExtensions(), h, false);
    makeBigEndianCopy(dir / "le.nii", dir / "be.nii", c.unit);
    const Loaded native = loadWhole(dir / "le.nii");
    for (const Loaded& l : {loadWhole(dir / "be.nii"), loadRegion(dir / "be.nii", kWhole)}) {
      EXPECT_TRUE(l.header.wasWrongEndian);
      EXPECT_EQ(l.header.originalOrder(), "MSB_FIRST");
      EXPECT_EQ(l.data, data);
      EXPECT_EQ(l.header.sizeof_hdr, 348);
      EXPECT_EQ(l.header.sclSlope, 0.25);
      // 0.3 is not exact in a float, so the value is compared with the native file's reading. 0.25
      // and 12.5 are exact and can be compared directly.
      EXPECT_EQ(l.header.qC, native.header.qC);
      EXPECT_EQ(l.header.sZ[3], 12.5);
      EXPECT_EQ(l.header.magic, native.header.magic);
      ASSERT_EQ(l.extensions.size(), 2u);
      EXPECT_EQ(l.extensions[0].esize, 32);
      EXPECT_EQ(l.extensions[1].ecode, 4);
    }
  }
  // a wrong-endian file is written back in native order
  const Loaded l = loadWhole(dir / "be.nii");
  // The header still has wasWrongEndian set from loading; saving must not let that influence the
  // byte order written.
  saveImage(dir / "back.nii", l.data.data(), l.extensions, l.header, false);
  EXPECT_FALSE(loadWhole(dir / "back.nii").header.wasWrongEndian);
}

TEST(NiftiFiles, ExtensionListEdgeCases) {
  TempDir dir;
  const NiftiHeader h = makeHeader(1, true, 2, 8);
  const std::vector<char> data = pattern(h.nElements());
  saveImage(dir / "e.nii", data.data(), twoExtensions(), h, false);
  const std::vector<char> good = readFile(dir / "e.nii");

  std::vector<char> bytes = good;
  const int32_t twenty = 20;
  // Byte 352 is where the first extension's esize lies. 20 is positive but no multiple of 16,
  // which is an error rather than a quiet end of the list.
  std::memcpy(&bytes[352], &twenty, 4);
  writeFile(dir / "e20.nii", bytes);
  std::vector<NiftiExtension> extensions;
  EXPECT_EQ(errorOf([&] { loadExtensions(dir / "e20.nii", extensions); }),
            "Error: esize must be positive multiple of 16");

  // second extension claims to run past the data offset: the list ends before it
  bytes = good;
  const int32_t big = 4096;
  // The first extension is 32 bytes long, so the second one's esize is at 384. 4096 is a valid
  // multiple of 16 and fails only against the data offset 432.
  std::memcpy(&bytes[352 + 32], &big, 4);
  writeFile(dir / "past.nii", bytes);
  extensions.clear();
  loadExtensions(dir / "past.nii", extensions);
  EXPECT_EQ(extensions.size(), 1u);

  // appended to, never cleared
  loadExtensions(dir / "e.nii", extensions);
  // One entry left from the previous call plus the two of this file.
  EXPECT_EQ(extensions.size(), 3u);

  // a pair whose header file ends inside its second extension keeps the first
  saveImage(dir / "p.hdr", data.data(), twoExtensions(), makeHeader(1, false, 2, 8), false);
  bytes = readFile(dir / "p.hdr");
  // The file shrinks from 432 to 422 bytes, while the second extension runs from 384 to 432. The
  // voxels are in the .img file and must load all the same.
  bytes.resize(bytes.size() - 10);
  writeFile(dir / "p.hdr", bytes);
  const Loaded l = loadWhole(dir / "p.hdr");
  EXPECT_EQ(l.extensions.size(), 1u);
  EXPECT_EQ(l.data, data);
  // a huge claimed extension in a small pair header is not allocated
  const int32_t huge = 0x7FFFFFF0;
  // 0x7FFFFFF0 is positive and a multiple of 16, so it passes the size rule and only the length of
  // the file can stop it.
  std::memcpy(&bytes[352], &huge, 4);
  writeFile(dir / "p.hdr", bytes);
  EXPECT_TRUE(loadWhole(dir / "p.hdr").extensions.empty());
}

TEST(NiftiFiles, ZeroVoxOffsetInSingleFile) {
  TempDir dir;
  const NiftiHeader h = makeHeader(1, true, 2, 8);
  const std::vector<char> data = pattern(h.nElements());
  saveImage(dir / "z.nii", data.data(), {}, h, false);
  std::vector<char> bytes = readFile(dir / "z.nii");
  const float zero = 0;
  // Patches vox_offset to 0 in a single file, a case the two readers treat differently. Both
  // results are pinned, so a change that unites them fails here. The count of 120 is the image
  // size at one byte per voxel.
  std::memcpy(&bytes[108], &zero, 4);
  writeFile(dir / "z.nii", bytes);
  EXPECT_EQ(loadRegion(dir / "z.nii", kWhole).data, data);  // from byte 352
  EXPECT_EQ(loadWhole(dir / "z.nii").data, std::vector<char>(bytes.begin(), bytes.begin() + 120));  // from byte 0
}

TEST(NiftiFiles, BadInputIsRefusedWithClearErrors) {
  TempDir dir;
  const NiftiHeader h = makeHeader(1, true, 4, 16);
  const std::vector<char> data = pattern(h.nElements() * 2);
  saveImage(dir / "good.nii", data.data(), {}, h, false);
  const std::vector<char> good = readFile(dir / "good.nii");

  // Each edit patches one part of a good NIfTI-1 file: dim[0] to dim[3] are at bytes 40 to 46,
  // datatype at 70, bitpix at 72, vox_offset at 108 and the version digit of the magic at 346. The
  // binary case sets bitpix to 1 along with the type, so that the refusal comes from the type and
  // not from a mismatch. An offset of 1e30 cannot become an int64 and is reported as -1.
  struct Case {
    const char* what;
    void (*edit)(std::vector<char>&);
    const char* error;  // expected start of the message
  } cases[] = {
      {"short header", [](std::vector<char>& b) { b.resize(200); }, "Error: short read, file may be truncated"},
      {"size field 1234", [](std::vector<char>& b) { const int32_t v = 1234; std::memcpy(&b[0], &v, 4); },
       "Error: file does not appear to be a valid NIFTI or ANALYZE image"},
      {"version digit 3", [](std::vector<char>& b) { b[346] = '3'; },
       "Error: file does not appear to be a valid NIFTI or ANALYZE image"},
      {"dim[0] = 8", [](std::vector<char>& b) { const int16_t v = 8; std::memcpy(&b[40], &v, 2); }, "Error: dim[0] = 8"},
      {"dim[0] = -1", [](std::vector<char>& b) { const int16_t v = -1; std::memcpy(&b[40], &v, 2); }, "Error: dim[0] = -1"},
      {"dim[2] = 0", [](std::vector<char>& b) { const int16_t v = 0; std::memcpy(&b[44], &v, 2); }, "Error: dim[2] = 0 is below 1"},
      {"more data than the file", [](std::vector<char>& b) { const int16_t v = 30000; std::memcpy(&b[46], &v, 2); },
       "Error: short read, file may be truncated"},
      {"truncated data", [](std::vector<char>& b) { b.resize(b.size() - 1); }, "Error: short read, file may be truncated"},
      {"datatype 0", [](std::vector<char>& b) { const int16_t v = 0; std::memcpy(&b[70], &v, 2); },
       "Error: datatype 0 (UNKNOWN) has no voxel size"},
      {"datatype 3", [](std::vector<char>& b) { const int16_t v = 3; std::memcpy(&b[70], &v, 2); },
       "Error: datatype 3 (**ILLEGAL**) has no voxel size"},
      {"binary", [](std::vector<char>& b) { const int16_t v[2] = {1, 1}; std::memcpy(&b[70], v, 4); },
       "Error: datatype 1 (BINARY) has no voxel size"},
      {"bitpix disagrees", [](std::vector<char>& b) { const int16_t v = 8; std::memcpy(&b[72], &v, 2); },
       "Error: bitpix 8 does not match datatype INT16"},
      {"negative vox_offset", [](std::vector<char>& b) { const float v = -400; std::memcpy(&b[108], &v, 4); },
       "Error: vox_offset -400 is negative"},
      {"vox_offset beyond int64", [](std::vector<char>& b) { const float v = 1e30f; std::memcpy(&b[108], &v, 4); },
       "Error: vox_offset -1 is negative"},
  };
  for (const Case& c : cases) {
    // Plain and compressed files must give the same messages, although the length of the content
    // is not known in advance for a gzip stream.
    for (bool gz : {false, true}) {
      std::vector<char> bytes = good;
      c.edit(bytes);
      const std::string name = dir / (gz ? "bad.nii.gz" : "bad.nii");
      writeFile(name, bytes, gz);
      for (int reader = 0; reader < 3; ++reader) {
        const std::string e = errorOf([&] {
          if (reader == 0) loadWhole(name);
          if (reader == 1) loadRegion(name, kWhole);
          // The third reader asks for x = 0 only, to cover reads that do not take in the whole
          // image.
          if (reader == 2) {
            std::vector<int64_t> b(14, -1);
            b[0] = b[1] = 0;
            loadRegion(name, b);
          }
        });
        // The last voxel with x = 0 has the index 5 * 23 = 115 and ends at data byte 231, while
        // the cut removes only byte 239, so this read rightly succeeds.
        if (std::string(c.what) == "truncated data" && reader == 2) continue;  // region ends before the cut
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.what << (gz ? " (gz)" : "") << " reader " << reader << ": " << e;
      }
    }
  }
  EXPECT_EQ(errorOf([&] { loadHeader(dir / "missing.nii"); }), "Error: cant open file " + (dir / "missing.nii"));
}

TEST(NiftiFiles, OverflowingDimensionsAreRefusedBeforeAllocation) {
  TempDir dir;
  NiftiHeader h = makeHeader(2, true, 64, 64);
  h.dim[0] = 7;
  for (int i = 1; i <= 7; ++i) h.dim[i] = 1;
  // Saved as one 8-byte voxel so that the file is valid; the sizes are then replaced in the bytes,
  // starting at offset 16, where NIfTI-2 keeps dim.
  saveImage(dir / "o.nii", pattern(8).data(), {}, h, false);
  std::vector<char> bytes = readFile(dir / "o.nii");
  // The product is 2^70 voxels, which no 64-bit count can hold. A wrapped product could look small
  // and pass later checks.
  int64_t dims[8] = {7, 1LL << 20, 1LL << 20, 1LL << 20, 1LL << 10, 1, 1, 1};
  std::memcpy(&bytes[16], dims, sizeof(dims));
  writeFile(dir / "o.nii", bytes);
  EXPECT_EQ(errorOf([&] { loadWhole(dir / "o.nii"); }).rfind("Error: image size overflows 64 bits", 0), 0u);
  // large but representable: refused because the file does not hold it
  dims[3] = 1LL << 10;
  // Now 2^50 voxels of 8 bytes, 2^53 bytes in all: the count fits, so the refusal has to come from
  // the missing data, and without trying to reserve that much memory.
  dims[4] = 1;
  std::memcpy(&bytes[16], dims, sizeof(dims));
  writeFile(dir / "o.nii.gz", bytes, true);
  EXPECT_EQ(errorOf([&] { loadWhole(dir / "o.nii.gz"); }), "Error: short read, file may be truncated");
  EXPECT_EQ(errorOf([&] { loadRegion(dir / "o.nii.gz", kWhole); }), "Error: short read, file may be truncated");
}

TEST(NiftiFiles, PairNeedsItsDataFile) {
  TempDir dir;
  const NiftiHeader h = makeHeader(1, false, 2, 8);
  saveImage(dir / "q.hdr", pattern(h.nElements()).data(), {}, h, false);
  // Leaves a valid header whose voxels are gone; the message must name the .img file, not the
  // header that was asked for.
  std::remove((dir / "q.img").c_str());
  EXPECT_EQ(errorOf([&] { loadWhole(dir / "q.hdr"); }), "Error: cant open file " + (dir / "q.img"));
  EXPECT_EQ(errorOf([&] { loadRegion(dir / "q.hdr", kWhole); }), "Error: cant open file " + (dir / "q.img"));
  // Without ".hdr" in the name there is nothing to replace by ".img", so the name of the data file
  // cannot be formed.
  std::rename((dir / "q.hdr").c_str(), (dir / "q.head").c_str());
  EXPECT_NE(errorOf([&] { loadWhole(dir / "q.head"); }).find("without .hdr"), std::string::npos);
}

TEST(NiftiFiles, FailedWritesAreReportedAndLeaveNoFile) {
  TempDir dir;
  const NiftiHeader h = makeHeader(1, true, 2, 8);
  const std::vector<char> data = pattern(h.nElements());

  EXPECT_EQ(errorOf([&] { saveImage(dir / "no/such/dir.nii", data.data(), {}, h, false); }),
            "Error: cant open file " + (dir / "no/such/dir.nii"));

  // a full device: the error surfaces (at the latest when the stream is closed) with the system's reason
  std::vector<char> big(1 << 20);
  NiftiHeader bigHeader = h;
  bigHeader.dim[0] = 1;
  bigHeader.dim[1] = static_cast<int64_t>(big.size());
  // 1048576 is too large for the 16-bit dim[1] of NIfTI-1, so version 2 is needed to get as far as
  // writing.
  bigHeader.setNiftiVersion(2, true);
  for (bool gz : {false, true})
    EXPECT_EQ(errorOf([&] { saveImage("/dev/full", big.data(), {}, bigHeader, gz); }),
              "Error: cannot write the whole file (No space left on device)")
        << (gz ? "compressed" : "plain");

  // the data file of a pair cannot be created: the header file does not stay behind
  ASSERT_EQ(mkdir((dir / "d.img").c_str(), 0755), 0);
  EXPECT_EQ(errorOf([&] { saveImage(dir / "d.hdr", data.data(), {}, makeHeader(1, false, 2, 8), false); }),
            "Error: cant open file " + (dir / "d.img"));
  EXPECT_FALSE(exists(dir / "d.hdr"));

  struct Case {
    const char* what;
    NiftiHeader header;
    std::vector<NiftiExtension> extensions;
    const char* error;
  };
  NiftiHeader wide = h;
  wide.dim[1] = 70000;
  NiftiHeader unset = h;
  unset.sizeof_hdr = 0;
  NiftiHeader noType = h;
  noType.datatype = 0;
  // Each case fails for one reason. The 20-byte extension does hold its 12 bytes of content, so
  // only the multiple of 16 is broken; the 32-byte one needs 24 bytes and has 8.
  const Case cases[] = {
      {"dim too wide for NIfTI-1", wide, {}, "Error: dim[1] = 70000 cannot be stored"},
      {"bad extension size", h, {NiftiExtension(20, 0, std::vector<char>(12))},
       "Error: extension size must be multiple of 16 bytes"},
      {"extension shorter than its size", h, {NiftiExtension(32, 0, std::vector<char>(8))},
       "Error: extension holds fewer bytes"},
      {"no layout", unset, {}, "Error: header is neither NIFTI nor ANALYZE"},
      {"no voxel size", noType, {}, "Error: datatype 0 (UNKNOWN) has no voxel size"},
  };
  for (const Case& c : cases) {
    // The payload is as large as the header claims, 70000 * 4 * 3 * 2 bytes in the wide case, so
    // that saveImage is never handed less data than described.
    std::vector<char> payload(c.header.nElements() > data.size() ? c.header.nElements() : data.size());
    const std::string e = errorOf([&] { saveImage(dir / "f.nii", payload.data(), c.extensions, c.header, false); });
    EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.what << ": " << e;
    // Also keeps the cases apart: they share one name, and a file left behind by one would blur
    // the check of the next.
    EXPECT_FALSE(exists(dir / "f.nii")) << c.what;
  }
  EXPECT_NE(errorOf([&] { saveImage(dir / "pair.head", data.data(), {}, makeHeader(1, false, 2, 8), false); })
                .find("without .hdr"),
            std::string::npos);
  EXPECT_FALSE(exists(dir / "pair.head"));
}
