/*
 * Checks how image names, files on disk, headers and an environment variable are mapped to base
 * names, resolved paths and file type codes. Name resolution depends on which files exist, so that
 * test only touches empty names, while type codes read from disk need the real headers that
 * writeImage produces. The last three tests share one numbering: the units give the NIfTI version,
 * 10 is added for a header and image pair, and 100 for compression, so 112 is a compressed NIfTI-2
 * pair.
 */
#include "voxelset/imagenames.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

using namespace VOXELSET;
using voxelset_test::TempDir;
using voxelset_test::imageError;

namespace {

// Writes a 2 x 1 x 1 image of one byte per voxel, so the two bytes in data are exactly what the
// header announces. The dimensions beyond dim[3] are not set here, which the size test below
// relies on.
void writeImage(const std::string& name, char version, bool single, bool gz) {
  NiftiIO::NiftiHeader h;
  h.setNiftiVersion(version, single);
  h.datatype = 2;
  h.bitsPerVoxel = 8;
  h.dim[0] = 3;
  h.dim[1] = 2;
  h.dim[2] = h.dim[3] = 1;
  const char data[2] = {1, 2};
  NiftiIO::saveImage(name, data, {}, h, gz);
}

}  // namespace

// One recognised extension is dropped, and only at the end: a.nii.nii keeps its inner .nii. A bare
// .img or .gz is not recognised, and a dot in a directory name is left alone.
TEST(ImageNames, BaseNamesDropOneKnownExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.nii.gz", "a"}, {"a.hdr.gz", "a"}, {"a.img", "a.img"}, {"a.nii.nii", "a.nii"},
      {"dir.nii/a.hdr", "dir.nii/a"}, {".nii", ""}, {"a.gz", "a.gz"},
  };
  for (const auto& c : cases) {
    // An lvalue is shortened in place as well as returned, so each case needs a fresh copy; the
    // temporary further down covers the other kind of argument.
    std::string name = c.first;
    EXPECT_EQ(make_basename(name), c.second);
    EXPECT_EQ(name, c.second) << "changed in place";
    EXPECT_EQ(make_basename(std::string(c.first)), c.second);
  }
  EXPECT_EQ(appendVYRfilename("x.nii.gz", "_mask"), "x_mask");
  // find_pathname cuts its argument after the last slash. A path that already ends in a slash
  // stays as it is, and an empty one gives -1.
  std::string path = "/data/sub/x.nii";
  EXPECT_EQ(find_pathname(path), 0);
  EXPECT_EQ(path, "/data/sub/");
  path = "/data/sub/";
  find_pathname(path);
  EXPECT_EQ(path, "/data/sub/");
  path = "";
  EXPECT_EQ(find_pathname(path), -1);
}

TEST(ImageNames, ResolutionAgainstExistingFiles) {
  TempDir dir;
  dir.touch("a.nii");
  // With both a.nii and a.nii.gz present the base name a is ambiguous, yet the full name a.nii
  // still resolves to itself.
  dir.touch("a.nii.gz");
  dir.touch("b.hdr");
  dir.touch("b.img");
  dir.touch("c.nii.gz");
  dir.touch("s.img.nii.gz");

  EXPECT_EQ(return_validimagefilename(dir / "a.nii"), dir / "a.nii");
  // A .hdr and .img pair counts as one image, and its header is the name returned.
  EXPECT_EQ(return_validimagefilename(dir / "b"), dir / "b.hdr");
  EXPECT_EQ(return_validimagefilename(dir / "c"), dir / "c.nii.gz");
  // There is no c.nii, so the extension is dropped and c finds c.nii.gz. The strict case in the
  // table refuses the same name with code 62.
  EXPECT_EQ(return_validimagefilename(dir / "c.nii"), dir / "c.nii.gz");
  EXPECT_EQ(return_validimagefilename(dir / "s.img"), dir / "s.img.nii.gz");

  struct Case {
    std::string name;
    bool strict;
    std::string message;
    int code;
  } cases[] = {
      {dir / "a", false, "Multiple possible filenames detected for basename: " + (dir / "a"), 61},
      {dir / "c.nii", true, (dir / "c.nii") + " is not an image.", 62},
      {dir / "d", false, "No image files match: " + (dir / "d"), 63},
      {dir / "d.hdr", false, "No image files match: " + (dir / "d"), 63},
  };
  // Each failing name is tried twice, because the quiet argument must silence the printed line
  // without changing the exception's message.
  for (const Case& c : cases) {
    std::string printed;
    std::string message = imageError([&] { return_validimagefilename(c.name, false, c.strict); }, &printed);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(printed, "Image Exception : #" + std::to_string(c.code) + " :: " + c.message + "\n");
    message = imageError([&] { return_validimagefilename(c.name, true, c.strict); }, &printed);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(printed, "") << "quiet";
  }

  // Existence queries answer false instead of throwing, and print nothing, even for the ambiguous
  // base name a.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(VyrFileExists(dir / "b"));
  EXPECT_FALSE(VyrFileExists(dir / "d"));
  EXPECT_FALSE(VyrImageExists(dir / "a"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(valid_imagefilename(dir / "b.img"));
  EXPECT_FALSE(valid_imagefilename(dir / "b"));
}

TEST(ImageNames, FileTypeCodes) {
  struct Case {
    int code;
    bool single, compressed;
    int version;
    const char* extension;
  } cases[] = {
      {0, true, false, 0, ""},          {1, true, false, 1, ".nii"},       {2, true, false, 2, ".nii"},
      {10, false, false, 0, ".hdr"},    {11, false, false, 1, ".hdr"},     {12, false, false, 2, ".hdr"},
      {100, true, true, 0, ".hdr.gz"},  {101, true, true, 1, ".nii.gz"},   {102, true, true, 2, ".nii.gz"},
      {110, false, true, 0, ""},        {111, false, true, 1, ".hdr.gz"},  {112, false, true, 2, ".hdr.gz"},
      {3, true, false, 0, ""},
  };
  for (const Case& c : cases) {
    // The expectations do not mention the code, so the trace tells which row failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(VyrIsSingleFileType(c.code), c.single);
    EXPECT_EQ(VyrIsCompressedFileType(c.code), c.compressed);
    EXPECT_EQ(VyrNiftiVersionFileType(c.code), c.version);
    EXPECT_EQ(outputExtension(c.code), c.extension);
  }
}

TEST(ImageNames, FileTypesOfHeadersAndFiles) {
  TempDir dir;
  writeImage(dir / "one.nii", 1, true, false);
  writeImage(dir / "one.nii.gz", 1, true, true);
  writeImage(dir / "two.hdr", 2, false, false);
  writeImage(dir / "two.nii.gz", 2, true, true);
  writeImage(dir / "old.hdr.gz", 0, false, true);
  EXPECT_EQ(vyrFileType(dir / "one.nii"), 1);
  EXPECT_EQ(vyrFileType(dir / "one.nii.gz"), 101);
  EXPECT_EQ(vyrFileType(dir / "two.hdr"), 12);
  EXPECT_EQ(vyrFileType(dir / "two.nii.gz"), 102);
  EXPECT_EQ(vyrFileType(dir / "old"), 111);  // an ANALYZE header has 348 bytes and no '+'

  NiftiIO::NiftiHeader h;
  // One header is altered step by step, so the order matters: the swapped size gives version 1,
  // the '+' in the magic takes away the 10 for a pair, and the unknown size 17 returns the version
  // to 0.
  EXPECT_EQ(VyrFiletypeFromHeader(h), 10);
  h.sizeof_hdr = 0x5C010000;  // 348 byte-reversed
  EXPECT_EQ(VyrFiletypeFromHeader(h), 11);
  // The explicit length keeps the trailing NUL, which construction from a plain C string would
  // drop.
  h.magic = std::string("n+1\0", 4);
  EXPECT_EQ(VyrFiletypeFromHeader(h), 1);
  h.sizeof_hdr = 17;
  EXPECT_EQ(VyrFiletypeFromHeader(h), 0);

  int64_t x, y, z, t, d5, d6, d7;
  EXPECT_EQ(read_volume_size(dir / "one.nii.gz", x, y, z, t, d5, d6, d7), 0);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(t, 0);  // as stored
  EXPECT_THROW(read_volume_size(dir / "one", x, y, z, t, d5, d6, d7), NiftiIO::NiftiException);
}

TEST(ImageNames, OutputTypeFromTheEnvironment) {
  // The threadsafe style starts the test again in a new process for each death statement, so the
  // exit does not end this run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, int> cases[] = {
      {"NIFTI", 1},       {"NIFTI2", 2},       {"NIFTI_GZ", 101},      {"NIFTI2_GZ", 102},
      {"NIFTI_PAIR", 11}, {"NIFTI2_PAIR", 12}, {"NIFTI_PAIR_GZ", 111}, {"NIFTI2_PAIR_GZ", 112},
  };
  for (const auto& c : cases) {
    setenv("VYROUTPUTTYPE", c.first, 1);
    EXPECT_EQ(VyrGetEnvOutputType(), c.second) << c.first;
  }
  // One line, naming all eight types and how to set the variable.
  const std::string types =
      ": it names the type of the output images, one of NIFTI, NIFTI2, NIFTI_GZ, NIFTI2_GZ, NIFTI_PAIR, "
      "NIFTI2_PAIR, NIFTI_PAIR_GZ, NIFTI2_PAIR_GZ \\(for example: export VYROUTPUTTYPE=NIFTI_GZ\\)\n$";
  // Names are matched with their case, so the lower-case form is refused. The anchors in the
  // pattern require the message to be all that is printed.
  setenv("VYROUTPUTTYPE", "nifti_gz", 1);
  EXPECT_EXIT(VyrGetEnvOutputType(), testing::ExitedWithCode(1),
              "^ORVANTA Error: Unrecognised value \\(nifti_gz\\) of the environment variable VYROUTPUTTYPE" + types);
  unsetenv("VYROUTPUTTYPE");
  EXPECT_EXIT(VyrGetEnvOutputType(), testing::ExitedWithCode(1),
              "^ORVANTA Error: The environment variable VYROUTPUTTYPE is not set" + types);
}
