/*
 * Checks the path of an image from file to volume and back: voxel conversion and scaling,
 * left-right order, geometry, header fields, extensions and error reports. Many inputs are written
 * straight through NiftiIO into a temporary directory, so reading is tested apart from saving.
 * read_volume holds data radiologically in memory and keeps the file's own order in
 * RadiologicalFile, which a later save uses to flip the data back. Comparisons therefore look at
 * both the memory and the stored bytes. The output type comes from an environment variable shared
 * by the process, so tests that set it also remove it.
 */
#include "voxelset/generalio.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

using namespace VOXELSET;
using NiftiIO::mat44;
using NiftiIO::nifti_1_header;
using voxelset_test::exists;
using voxelset_test::TempDir;
using voxelset_test::imageError;

namespace {

// Writes a raw image through the NIfTI layer: datatype, values given as bytes.
NiftiIO::NiftiHeader baseHeader(short datatype, int bits, int64_t nx = 4, int64_t ny = 3, int64_t nz = 2,
                                int64_t nt = 1) {
  // Describes a NIfTI-1 image with unit voxel sizes and neither form set. The frame dimension
  // counts only when there is more than one frame. Callers edit the returned header for their
  // case.
  NiftiIO::NiftiHeader h;
  h.setNiftiVersion(1, true);
  h.datatype = datatype;
  h.bitsPerVoxel = bits;
  h.dim[0] = nt > 1 ? 4 : 3;
  h.dim[1] = nx;
  h.dim[2] = ny;
  h.dim[3] = nz;
  h.dim[4] = nt;
  for (int i = 1; i <= 7; ++i) h.pixdim[i] = 1;
  return h;
}

// The element type S must match the header's datatype, and values must hold as many elements as
// the header announces; neither is checked. The header is passed by value, so callers can go on
// changing and reusing theirs.
template <class S>
void writeValues(const std::string& name, NiftiIO::NiftiHeader h, const std::vector<S>& values) {
  NiftiIO::saveImage(name, reinterpret_cast<const char*>(values.data()), {}, h, false);
}

// Converts a one-element buffer of file type S.
template <class T, class S>
T convertOne(short datatype, S value, double slope, double inter) {
  NiftiIO::NiftiHeader h;
  h.datatype = datatype;
  h.sclSlope = slope;
  h.sclInter = inter;
  char* buffer = new char[sizeof(S)];
  std::memcpy(buffer, &value, sizeof(S));
  T* out = nullptr;
  ConvertAndScaleNiftiZenBuffer<T>(buffer, out, h, 1);
  const T result = out[0];
  // Only out is deleted: for the element type's own code the conversion works in place, so out and
  // buffer can be the same memory and a second delete[] would free it twice.
  delete[] out;
  return result;
}

// A 4x3x2 volume whose voxel i holds i * 3 - 7, with the given x direction of both forms.
template <class T>
volume<T> makeVolume(bool neurological, int64_t frames = 1) {
  volume<T> v(4, 3, 2, frames);
  // With two frames i reaches 47, and 47 * 3 - 7 = 134 no longer fits a signed char. Tests compare
  // what was stored with what comes back, not with this formula.
  for (int64_t i = 0; i < v.totalElements(); ++i) v.Data[i] = static_cast<T>(i * 3 - 7);
  v.setdims(2, 2.5, 3, 1.5);
  Matrix s(4, 4);
  s = 0;
  // The sign of the x entry sets the handedness: y and z are positive, so +2 makes the determinant
  // positive (neurological) and -2 makes it negative.
  s(1, 1) = neurological ? 2 : -2;
  s(2, 2) = 2.5;
  s(3, 3) = 3;
  s(4, 4) = 1;
  s(1, 4) = neurological ? -3 : 3;
  s(2, 4) = -4;
  s(3, 4) = 5;
  v.set_sform(2, s);
  v.set_qform(1, s);
  // This flag must agree with the sign chosen above, since saving relies on it to decide whether
  // to flip.
  v.RadiologicalFile = !neurological;
  return v;
}

std::vector<char> fileVoxels(const std::string& name, NiftiIO::NiftiHeader* header = nullptr) {
  std::vector<NiftiIO::NiftiExtension> extensions;
  char* buffer = nullptr;
  const NiftiIO::NiftiHeader h = NiftiIO::loadImage(name, buffer, extensions, true);
  // The loader hands over a new[] buffer; the unique_ptr frees it after the bytes have been copied
  // out.
  std::unique_ptr<char[]> owned(buffer);
  if (header) *header = h;
  // The length is in bytes, so files of different element types and compression can be compared in
  // the same way.
  return std::vector<char>(buffer, buffer + h.nElements() * (h.bitsPerVoxel / 8));
}

void expectMatrixNear(const Matrix& a, const Matrix& b, double tol) {
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << "(" << i << "," << j << ")";
}

}  // namespace

TEST(VoxelConversion, ScalingRulesAndSourceTypes) {
  // slope 0 means no scaling at all, whatever the intercept
  EXPECT_EQ((convertOne<double, int16_t>(4, 7, 0, 5)), 7.0);
  // Were the slope taken literally, every voxel would become the intercept 5.
  EXPECT_EQ((convertOne<short, int16_t>(4, 7, 0, 5)), 7);
  EXPECT_EQ((convertOne<double, int16_t>(4, -300, 1, 0)), -300.0);
  // in place for the element type's own code
  EXPECT_EQ((convertOne<short, int16_t>(4, 300, 2, -1)), 599);
  EXPECT_EQ((convertOne<short, int16_t>(4, -7, 2, -1)), -15);
  EXPECT_EQ((convertOne<int, int32_t>(8, 3, 0.5, 0)), 1);
  EXPECT_EQ((convertOne<int, int32_t>(8, -3, 0.5, 0)), -1);
  // 32-bit integers pass through single precision when scaled
  EXPECT_EQ((convertOne<double, int32_t>(8, 16777217, 1.5, 0)), 1.5 * 16777216.0);
  EXPECT_EQ((convertOne<double, int32_t>(8, 16777217, 1, 0)), 16777217.0);
  // 64-bit float source scales in double and rounds once
  EXPECT_EQ((convertOne<float, double>(64, 0.1, 2, 0)), static_cast<float>(0.1 * 2.0));
  // a code-2 byte in a char volume
  EXPECT_EQ((convertOne<char, uint8_t>(2, 200, 1, 0)), static_cast<char>(-56));
  EXPECT_EQ((convertOne<char, uint8_t>(2, 200, 0.5, 0)), 100);
  // a tiny intercept: ignored in place, applied when converting
  EXPECT_EQ((convertOne<double, double>(64, 0.0, 1, 1e-31)), 0.0);
  // The intercept has been rounded to single precision, hence the expected value goes through
  // 1e-31f.
  EXPECT_EQ((convertOne<double, int16_t>(4, 0, 1, 1e-31)), static_cast<double>(1e-31f));
  // unsigned and 64-bit sources
  EXPECT_EQ((convertOne<double, uint16_t>(512, 65535, 1, 0)), 65535.0);
  EXPECT_EQ((convertOne<double, uint32_t>(768, 4000000000u, 1, 0)), 4000000000.0);
  // -5 * 2 + 1 = -9.
  EXPECT_EQ((convertOne<double, int64_t>(1024, -5, 2, 1)), -9.0);
  EXPECT_EQ((convertOne<float, uint64_t>(1280, 10, 1, 0)), 10.0f);
  EXPECT_EQ((convertOne<int, int8_t>(256, -3, 1, 0)), -3);
  EXPECT_EQ((convertOne<short, float>(16, -2.7f, 1, 0)), -2);
  // out of range and NaN saturate rather than being undefined
  EXPECT_EQ((convertOne<short, float>(16, 1e9f, 1, 0)), 32767);
  EXPECT_EQ((convertOne<char, double>(64, std::nan(""), 1, 0)), 0);

  // Unsupported codes must raise an error that names the code, whatever the bytes in the buffer
  // are.
  for (short unsupported : {32, 128, 1536, 3}) {
    NiftiIO::NiftiHeader h;
    h.datatype = unsupported;
    char* buffer = new char[16];
    float* out = nullptr;
    EXPECT_EQ(imageError([&] { ConvertAndScaleNiftiZenBuffer<float>(buffer, out, h, 1); }),
              "Vyrread: DT " + std::to_string(unsupported) + " not supported");
  }
}

TEST(VoxelConversion, NonFiniteScalingGivesNonFiniteValues) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  // Infinity times a zero voxel is NaN, not infinity. The slope 1e39 exceeds the largest float,
  // about 3.4e38, so it becomes infinite and -3 ends as minus infinity. A slope of 0 skips
  // scaling, so even a NaN intercept leaves 3 unchanged.
  struct Case {
    const char* name;
    double slope, inter, value, want;  // want NaN: any NaN
  } cases[] = {
      {"NaN slope", nan, 0, 3, nan},
      {"NaN intercept", 1, nan, 3, nan},
      {"infinite slope", inf, 0, 3, inf},
      {"infinite slope, zero voxel", inf, 0, 0, nan},
      {"infinite intercept", 2, -inf, 3, -inf},
      {"slope beyond single precision", 1e39, 0, -3, -inf},
      {"slope 0 is no scaling, whatever the intercept", 0, nan, 3, 3},
  };
  const auto check = [](const char* what, double got, double want) {
    // NaN never equals itself, so expected NaNs need their own test.
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    else
      EXPECT_EQ(got, want) << what;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // in place (the element type's own code) and converted from other file types
    check("double file", (convertOne<double, double>(64, c.value, c.slope, c.inter)), c.want);
    check("float file into float", (convertOne<float, float>(16, static_cast<float>(c.value), c.slope, c.inter)),
          c.want);
    check("float file", (convertOne<double, float>(16, static_cast<float>(c.value), c.slope, c.inter)), c.want);
    check("16-bit file", (convertOne<double, int16_t>(4, static_cast<int16_t>(c.value), c.slope, c.inter)), c.want);
  }

  // through a file
  TempDir dir;
  NiftiIO::NiftiHeader h = baseHeader(64, 64);
  // The same rule has to survive the header: a NaN slope stored in a file must not be replaced by
  // 1 when read.
  h.sclSlope = nan;
  writeValues(dir / "nanslope.nii", h, std::vector<double>(24, 1.5));
  volume<double> v;
  read_volume(v, dir / "nanslope");
  EXPECT_TRUE(std::all_of(v.fbegin(), v.fend(), [](double x) { return std::isnan(x); }));
}

TEST(VoxelConversion, DatatypeCodes) {
  EXPECT_EQ(dtype(volume<char>()), 2);
  EXPECT_EQ(dtype(volume<short>()), 4);
  EXPECT_EQ(dtype(volume<int>()), 8);
  EXPECT_EQ(dtype(volume<float>()), 16);
  EXPECT_EQ(dtype(volume<double>()), 64);
  // Each file code maps to an element type available for volumes. Unsigned 16-bit (512) goes to
  // int, which holds all its values; the wider integer codes go to float, which cannot hold all of
  // theirs exactly.
  const std::pair<short, short> closest[] = {{2, 2},   {256, 2},   {4, 4},   {8, 8},     {512, 8}, {16, 16},
                                             {768, 16}, {1024, 16}, {1280, 16}, {64, 64}, {1536, 64}};
  for (const auto& c : closest) EXPECT_EQ(closestTemplatedType(c.first), c.second);
  std::string printed;
  testing::internal::CaptureStderr();
  // Both codes give -1, but the messages differ: 32 is reported as complex, 128 by its number.
  EXPECT_EQ(closestTemplatedType(32), -1);
  EXPECT_EQ(closestTemplatedType(128), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "COMPLEX not supported as an independent type\nDatatype 128 is NOT supported - please check your image\n");

  TempDir dir;
  NiftiIO::NiftiHeader h = baseHeader(4, 16);
  const std::vector<int16_t> values(24, 1);
  writeValues(dir / "plain.nii", h, values);
  h.sclSlope = 2;
  writeValues(dir / "scaled.nii", h, values);
  h = baseHeader(64, 64);
  h.sclInter = 3;
  writeValues(dir / "scaleddouble.nii", h, std::vector<double>(24, 1));
  EXPECT_EQ(dtype(dir / "plain"), 4);
  // A scaled 16-bit file reports float, because scaling can produce fractions. A scaled double
  // file stays double.
  EXPECT_EQ(dtype(dir / "scaled.nii"), 16);
  EXPECT_EQ(dtype(dir / "scaleddouble"), 64);
  EXPECT_EQ(dtype(std::string()), -1);
}

namespace {

template <class T>
void roundTripEveryOutputType(const TempDir& dir) {
  const char* types[] = {"NIFTI",      "NIFTI2",      "NIFTI_GZ",      "NIFTI2_GZ",
                         "NIFTI_PAIR", "NIFTI2_PAIR", "NIFTI_PAIR_GZ", "NIFTI2_PAIR_GZ"};
  // Both x directions are run because only neurological input takes the flip on reading and the
  // flip back on saving.
  for (bool neurological : {false, true}) {
    // the input file, written in its own order
    const volume<T> original = makeVolume<T>(neurological, 2);
    const std::string input = dir / (neurological ? "in_neuro" : "in_radio");
    // save_unswapped_vol writes the memory order as it is, so the file becomes the reference
    // against which later saves are compared byte by byte.
    save_unswapped_vol(original, input, 1, static_cast<int>(sizeof(T) * 8));
    const std::vector<char> inputVoxels = fileVoxels(input + ".nii");

    volume<T> read;
    read_volume(read, input);
    EXPECT_EQ(read.RadiologicalFile, !neurological);
    EXPECT_EQ(read.left_right_order(), -1) << "held radiologically in memory";
    if (neurological) {
      // Rows are four voxels long, so after the flip the first voxel in memory is the fourth of
      // the original.
      EXPECT_EQ(read.Data[0], original.Data[3]) << "flipped along x";
    }
    for (const char* type : types) {
      SCOPED_TRACE(std::string(type) + (neurological ? " neurological" : " radiological") + " " +
                   std::to_string(sizeof(T)));
      // The variable is read when saving, so it has to be set before each save.
      setenv("VYROUTPUTTYPE", type, 1);
      const std::string output = dir / (std::string("out_") + type + ".nii");
      const std::vector<T> before(read.fbegin(), read.fend());
      ASSERT_EQ(save_basic_volume(read, output), 0);
      EXPECT_EQ(std::vector<T>(read.fbegin(), read.fend()), before) << "memory order restored";
      // The name given to the save ends in .nii for all types, yet the file on disk may be a pair
      // or compressed. Looking it up by its stem finds whatever was written.
      const std::string written = return_validimagefilename(dir / (std::string("out_") + type));
      // fileVoxels reads without flipping, so equality shows that the save undid the flip made
      // when reading, in each container format.
      EXPECT_EQ(fileVoxels(written), inputVoxels) << "the file's left-right order is written back";

      volume<T> again;
      read_volume(again, written);
      EXPECT_EQ(std::vector<T>(again.fbegin(), again.fend()), before);
      EXPECT_EQ(again.RadiologicalFile, read.RadiologicalFile);
      EXPECT_EQ(again.xdim(), 2.0f);
      EXPECT_EQ(again.ydim(), 2.5f);
      EXPECT_EQ(again.zdim(), 3.0f);
      EXPECT_EQ(again.tdim(), 1.5f);
      EXPECT_EQ(again.tsize(), 2);
      EXPECT_EQ(again.sform_code(), 2);
      EXPECT_EQ(again.qform_code(), 1);
      // The forms are stored in single precision, and the qform as a quaternion, so an exact
      // comparison would be too strict.
      expectMatrixNear(again.sform_mat(), read.sform_mat(), 1e-5);
      expectMatrixNear(again.qform_mat(), read.qform_mat(), 1e-5);
    }
  }
}

}  // namespace

TEST(VolumeFiles, EveryElementTypeAndOutputTypeRoundTrips) {
  TempDir dir;
  roundTripEveryOutputType<char>(dir);
  roundTripEveryOutputType<short>(dir);
  roundTripEveryOutputType<int>(dir);
  roundTripEveryOutputType<float>(dir);
  roundTripEveryOutputType<double>(dir);
  // Left set, the last output type would apply to later tests that save without naming a type.
  unsetenv("VYROUTPUTTYPE");
}

TEST(VolumeFiles, SavedHeaderFieldsAndNames) {
  TempDir dir;
  setenv("VYROUTPUTTYPE", "NIFTI_GZ", 1);
  volume<double> v = makeVolume<double>(false);
  v.set_intent(3, 1.5f, 0, 0);
  v.setDisplayMaximumMinimum(100, -5);
  v.setAuxFile("lookup.txt");
  ASSERT_EQ(save_basic_volume(v, dir / "x.nii"), 0);
  // "x.nii" was asked for, but the output type adds the compression and its ending.
  NiftiIO::NiftiHeader h = NiftiIO::loadHeader(dir / "x.nii.gz");
  EXPECT_EQ(h.datatype, 64);
  EXPECT_EQ(h.bitsPerVoxel, 64);
  // Voxels are saved as the values held in memory, so the scaling written is the neutral one,
  // slope 1 and intercept 0.
  EXPECT_EQ(h.sclSlope, 1.0);
  EXPECT_EQ(h.sclInter, 0.0);
  EXPECT_EQ(h.units, 10);
  EXPECT_EQ(h.intentCode, 3);
  EXPECT_EQ(h.intent_p1, 1.5);
  EXPECT_EQ(h.cal_max, 100.0);
  EXPECT_EQ(h.cal_min, -5.0);
  EXPECT_EQ(h.auxillaryFile, "lookup.txt");
  EXPECT_EQ(h.dim[0], 3);
  unsetenv("VYROUTPUTTYPE");

  ASSERT_EQ(save_basic_volume(v, dir / "y.img", 1), 0);
  // With type 1 given in the call, .img is kept as part of the name and .nii is added after it.
  EXPECT_TRUE(exists(dir / "y.img.nii"));

  volume<double> empty(4, 3, 2, 0);
  // Zero frames means nothing to save: the call returns -1 and creates no file.
  EXPECT_EQ(save_basic_volume(empty, dir / "none.nii", 1), -1);
  EXPECT_FALSE(exists(dir / "none.nii"));

  volume<double> readBack;
  read_volume(readBack, dir / "x");
  EXPECT_EQ(readBack.intent_code(), 3);
  EXPECT_EQ(readBack.getDisplayMaximum(), 100.0f);
  EXPECT_EQ(readBack.getAuxFile(), "lookup.txt");
}

TEST(VolumeFiles, FailedSaveIsReportedAndLeavesTheVolumeAsItWas) {
  TempDir dir;
  volume<float> v = makeVolume<float>(true);  // neurological file: flipped for writing
  // Memory is turned radiological while the flag still says that the file is neurological. The
  // save therefore has to flip voxels and forms before writing, which is the state a failure could
  // leave behind.
  v.makeradiological(false);
  v.RadiologicalFile = false;
  const std::vector<float> before(v.fbegin(), v.fend());
  const Matrix sformBefore = v.sform_mat();

  std::string printed;
  const std::string e = imageError([&] { save_basic_volume(v, dir / "missing/x", 1); }, &printed);
  EXPECT_EQ(e, "Failed to save volume " + (dir / "missing/x.nii") + "\nError : Error: cant open file " +
                   (dir / "missing/x.nii"));
  EXPECT_EQ(printed.rfind("Image Exception : #23 :: Failed to save volume", 0), 0u);
  // The write failed after the flip, so the flip must be undone on the error path too. The zero
  // tolerance demands the sform back exactly.
  EXPECT_EQ(std::vector<float>(v.fbegin(), v.fend()), before);
  expectMatrixNear(v.sform_mat(), sformBefore, 0);

  // the pair's data file cannot be created: no header file stays behind
  ASSERT_EQ(mkdir((dir / "p.img").c_str(), 0755), 0);
  EXPECT_NE(imageError([&] { save_basic_volume(v, dir / "p", 11); }).find("cant open file " + (dir / "p.img")),
            std::string::npos);
  EXPECT_FALSE(exists(dir / "p.hdr"));
  EXPECT_EQ(std::vector<float>(v.fbegin(), v.fend()), before);
}

TEST(VolumeFiles, ReadFailuresAreImageErrors) {
  TempDir dir;
  volume<double> v;
  std::string printed;
  std::string e = imageError([&] { read_volume(v, dir / "nothing"); }, &printed);
  EXPECT_EQ(e, "Failed to read volume " + (dir / "nothing") + "\nError : No image files match: " + (dir / "nothing"));
  // Two reports are printed: the name lookup raises its own error first, and the reader wraps it
  // in the one that the caller receives.
  EXPECT_NE(printed.find("Image Exception : #63 :: "), std::string::npos);
  EXPECT_NE(printed.find("Image Exception : #22 :: Failed to read volume "), std::string::npos);

  NiftiIO::NiftiHeader h = baseHeader(4, 16, 64, 2, 1);
  writeValues(dir / "wide.nii", h, std::vector<int16_t>(128, 5));
  short dt = 0;
  // With 64 voxels along x the last valid index is 63, so a maximum of 64 is out of bounds by one.
  // The volume must stay empty.
  e = imageError([&] { read_volumeROI(v, dir / "wide", dt, 0, 0, 0, 0, 64, -1, -1, -1); });
  EXPECT_EQ(e, "Failed to read volume " + (dir / "wide") + "\nError : Error: ROI out of bounds for " +
                   (dir / "wide.nii"));
  EXPECT_EQ(v.totalElements(), 0);

  // refused before allocation, as an image error
  struct Case {
    const char* name;
    void (*edit)(NiftiIO::NiftiHeader&);
    const char* cause;
  } cases[] = {
      {"bitpix", [](NiftiIO::NiftiHeader& x) { x.bitsPerVoxel = 8; }, "Error: bitpix 8 does not match datatype INT16"},
      {"huge", [](NiftiIO::NiftiHeader& x) { x.dim[3] = 30000; }, "Error: short read, file may be truncated"},
  };
  for (const Case& c : cases) {
    const std::string good = dir / "good.nii";
    // A good file is written anew for each case, so one edit does not carry over to the next.
    writeValues(good, baseHeader(4, 16, 64, 2, 1), std::vector<int16_t>(128, 5));
    // patch the header in place: the file keeps its 128 voxels
    NiftiIO::NiftiHeader bad = baseHeader(4, 16, 64, 2, 1);
    c.edit(bad);
    nifti_1_header raw;
    std::memset(&raw, 0, sizeof(raw));
    // The voxels start after the 348-byte header and 4 more bytes. The offset must say so, or the
    // read would fail for a different reason than the one tested.
    bad.vox_offset = 352;
    bad.writeAllFieldsToRaw(raw);
    // "r+b" overwrites the header bytes and keeps the rest; opening with "wb" would drop the
    // voxels.
    FILE* f = std::fopen(good.c_str(), "r+b");
    std::fwrite(&raw, 1, sizeof(raw), f);
    std::fclose(f);
    e = imageError([&] { read_volume(v, good); });
    EXPECT_EQ(e.rfind("Failed to read volume " + good + "\nError : " + c.cause, 0), 0u) << c.name << ": " << e;
    EXPECT_EQ(v.totalElements(), 0);
  }

  // Three bytes for each of 24 voxels make 72. The datatype error arrives without the "Failed to
  // read volume" prefix, and the volume is still empty.
  writeValues(dir / "rgb.nii", baseHeader(128, 24), std::vector<char>(72, 1));
  e = imageError([&] { read_volume(v, dir / "rgb"); });
  EXPECT_EQ(e, "Vyrread: DT 128 not supported");
  EXPECT_EQ(v.totalElements(), 0);
}

TEST(VolumeFiles, GeometryFromTheHeader) {
  TempDir dir;
  // neither form: radiological, never flipped
  NiftiIO::NiftiHeader h = baseHeader(4, 16);
  // Voxel sizes in memory are positive: -2 is read as 2, and 0 is replaced by 1.
  h.pixdim[1] = -2;
  h.pixdim[2] = 0;
  std::vector<int16_t> values(24);
  for (int i = 0; i < 24; ++i) values[i] = static_cast<int16_t>(i);
  writeValues(dir / "noform.nii", h, values);
  volume<float> v;
  short dt;
  // The -1 limits mean up to the end of each dimension, and dt returns the file's own datatype
  // although the volume holds floats.
  read_volumeROI(v, dir / "noform", dt, 0, 0, 0, 0, -1, -1, -1, -1);
  EXPECT_EQ(dt, 4);
  EXPECT_TRUE(v.RadiologicalFile);
  EXPECT_EQ(v.Data[1], 1.0f);
  EXPECT_EQ(v.xdim(), 2.0f);
  EXPECT_EQ(v.ydim(), 1.0f);
  EXPECT_EQ(v.tsize(), 1);
  EXPECT_EQ(v.size7(), 1);

  // forms of opposite handedness: order 0, not flipped
  mat44 positive = {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  mat44 negative = positive;
  negative.m[0][0] = -2;
  h = baseHeader(4, 16);
  h.qformCode = 1;
  h.setQForm(negative);
  h.sformCode = 1;
  h.setSForm(positive);
  EXPECT_EQ(NiftiGetLeftRightOrder(h), 0);
  writeValues(dir / "disagree.nii", h, values);
  read_volume(v, dir / "disagree");
  // The order is undecided, so the file is not called radiological, yet the voxels keep their
  // stored order, as Data[1] shows.
  EXPECT_FALSE(v.RadiologicalFile);
  EXPECT_EQ(v.Data[1], 1.0f);
  // A form with code 0 does not count: without the sform only the negative qform is left, giving
  // -1.
  h.sformCode = 0;
  EXPECT_EQ(NiftiGetLeftRightOrder(h), -1);
  h.qformCode = 0;
  h.sformCode = 2;
  mat44 flat = positive;
  // A zero on the diagonal makes the determinant 0, which has no handedness. The result -101 tells
  // this apart from both directions and from disagreement.
  flat.m[2][2] = 0;
  h.setSForm(flat);
  EXPECT_EQ(NiftiGetLeftRightOrder(h), -101);

  // a region's origin moves to its first voxel
  h = baseHeader(4, 16, 64, 2, 1);
  h.sformCode = 1;
  h.setSForm(negative);
  std::vector<int16_t> wide(128);
  for (int i = 0; i < 128; ++i) wide[i] = static_cast<int16_t>(i);
  writeValues(dir / "wide.nii", h, wide);
  read_volumeROI(v, dir / "wide", dt, 10, 0, 0, 0, 19, -1, -1, -1);
  EXPECT_EQ(v.xsize(), 10);
  EXPECT_EQ(v.Data[0], 10.0f);
  EXPECT_EQ(v.sform_mat()(1, 1), -2.0);
  // The region starts at x = 10 and each step moves -2 mm, so the origin goes from 0 to -20. The
  // region holds 19 - 10 + 1 = 10 voxels.
  EXPECT_EQ(v.sform_mat()(1, 4), -20.0);
}

namespace {

// Voxel-to-world forms of the test images: voxel sizes 2, 2, 4 and an origin on a voxel
// centre, so that ANALYZE files (integer origin voxel) hold the same geometry exactly.
mat44 diagonalForm(double x, double tx, double ty, double tz) {
  // These small whole numbers are exact in single precision, which lets world positions be
  // compared with EXPECT_EQ and no tolerance.
  return {{{static_cast<float>(x), 0, 0, static_cast<float>(tx)},
           {0, 2, 0, static_cast<float>(ty)},
           {0, 0, 4, static_cast<float>(tz)},
           {0, 0, 0, 1}}};
}

// An image of nx x 3 x 2 voxels whose voxel i holds i. NIfTI: sform code 2 and qform code 1
// of the same handedness (qform shifted by (1, 1, 1) mm); ANALYZE: voxel sizes and originator.
struct GeometryInput {
  // Also the stem of the file name, so each input needs a name of its own within the directory.
  const char* name;
  bool analyze;
  bool neurological;
};

std::string writeGeometryInput(const TempDir& dir, const GeometryInput& in, int64_t nx = 6) {
  const std::string file = dir / (std::string(in.name) + (in.analyze ? ".hdr" : ".nii"));
  NiftiIO::NiftiHeader h = baseHeader(4, 16, nx, 3, 2);
  std::vector<int16_t> values(static_cast<size_t>(nx * 6));
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int16_t>(i);
  const double x = in.neurological ? 2 : -2;
  // An ANALYZE header has no forms, so the sign of this voxel size is what carries the x
  // direction. For NIfTI the forms below do.
  h.pixdim[1] = x;
  h.pixdim[2] = 2;
  h.pixdim[3] = 4;
  if (in.analyze) {
    // Version 0 together with an empty magic makes the header an ANALYZE one.
    h.setNiftiVersion(0, false);
    h.magic = std::string(4, '\0');
    const short origin[5] = {4, 2, 3, 0, 0};  // world origin at voxel (3, 1, 2)
    std::memcpy(h.legacyFields.originator, origin, sizeof(origin));
  } else {
    h.sformCode = 2;
    // World x is 0 at voxel 3 and y at voxel 1, while z is 4 * z + 8 = 0 at voxel -2, outside the
    // image. An ANALYZE save must therefore store a negative origin slice: -2 + 1 = -1, counted
    // from 1.
    h.setSForm(diagonalForm(x, -3 * x, -2, 8));
    h.qformCode = 1;
    h.setQForm(diagonalForm(x, -3 * x + 1, -1, 9));
  }
  NiftiIO::NiftiHeader stored = h;
  NiftiIO::saveImage(file, reinterpret_cast<const char*>(values.data()), {}, stored, false);
  return file;
}

// The order matters: the neurological NIfTI entry is picked by index 1 further down.
const GeometryInput geometryInputs[] = {
    {"nifti_radiological", false, false},
    {"nifti_neurological", false, true},
    {"analyze_radiological", true, false},
    {"analyze_neurological", true, true},
};

// World position of voxel (x, y, z) of a volume by one of its forms.
template <class T>
std::vector<double> world(const volume<T>& v, bool sform, int64_t x, int64_t y, int64_t z) {
  const Matrix m = sform ? v.sform_mat() : v.qform_mat();
  std::vector<double> w(3);
  // Matrix indices start at 1 and include the translation in column 4; the result vector starts at
  // 0.
  for (int r = 1; r <= 3; ++r) w[r - 1] = m(r, 1) * x + m(r, 2) * y + m(r, 3) * z + m(r, 4);
  return w;
}

// Every voxel of b lies at the world position of the voxel of a that holds its value
// (values are unique), by the sform and, unless sformOnly, by the qform.
template <class T>
void expectSameWorldPositions(const volume<T>& a, const volume<T>& b, bool sformOnly = false) {
  // An empty volume would pass the loops without a single comparison.
  ASSERT_GT(b.totalElements(), 0);
  for (int64_t z = 0; z < b.zsize(); ++z)
    for (int64_t y = 0; y < b.ysize(); ++y)
      for (int64_t x = 0; x < b.xsize(); ++x) {
        // The value serves as the voxel's identity, so the check works whichever way either volume
        // is flipped. It covers the first frame only.
        const T* found = std::find(a.fbegin(), a.fend(), b(x, y, z));
        ASSERT_NE(found, a.fend()) << "value " << b(x, y, z);
        const int64_t i = found - a.fbegin();
        // Turns the buffer index back into coordinates. In a 6 x 3 x 2 volume, index 20 gives x =
        // 20 % 6 = 2, y = 3 % 3 = 0 and z = 20 / 18 = 1.
        const int64_t ax = i % a.xsize(), ay = (i / a.xsize()) % a.ysize(), az = i / (a.xsize() * a.ysize());
        for (bool sform : {true, false})
          if (sform || !sformOnly)
            EXPECT_EQ(world(b, sform, x, y, z), world(a, sform, ax, ay, az))
              << (sform ? "sform" : "qform") << " of voxel " << x << "," << y << "," << z;
      }
}

}  // namespace

TEST(VolumeFiles, RegionKeepsWorldPositions) {
  TempDir dir;
  for (const GeometryInput& in : geometryInputs) {
    SCOPED_TRACE(in.name);
    const std::string file = writeGeometryInput(dir, in);
    volume<float> whole, region;
    read_volume(whole, file);
    EXPECT_EQ(whole.RadiologicalFile, !in.neurological);
    short dt;
    // Minimum and maximum are both inclusive, so x from 2 to 4 gives three voxels. A flipped file
    // makes the origin harder: the shift of the region and the flip must be combined in the right
    // order.
    read_volumeROI(region, file, dt, 2, 1, 1, 0, 4, 2, 1, 0);
    ASSERT_EQ(region.xsize(), 3);
    EXPECT_EQ(region.sform_code(), 2);
    expectSameWorldPositions(whole, region);
    // and where a region starts at the first voxel (minimum -1)
    read_volumeROI(region, file, dt, -1, 1, 0, 0, 1, 1, 1, 0);
    expectSameWorldPositions(whole, region);

    // saved and read again, the region stays where it was
    read_volumeROI(region, file, dt, 2, 1, 1, 0, 4, 2, 1, 0);
    ASSERT_EQ(save_basic_volume(region, dir / "region", 1), 0);
    volume<float> again;
    read_volume(again, dir / "region.nii");
    expectSameWorldPositions(whole, again);
  }
}

TEST(VolumeFiles, AnalyzeSaveKeepsWorldPositions) {
  TempDir dir;
  for (const GeometryInput& in : geometryInputs) {
    for (int type : {10, 100}) {
      SCOPED_TRACE(std::string(in.name) + " saved as type " + std::to_string(type));
      const std::string file = writeGeometryInput(dir, in);
      volume<float> read;
      read_volume(read, file);
      const std::vector<float> memory(read.fbegin(), read.fend());
      ASSERT_EQ(save_basic_volume(read, dir / "out", type), 0);
      // Any flip made for writing has to be undone in memory.
      EXPECT_EQ(std::vector<float>(read.fbegin(), read.fend()), memory);

      const std::string written = dir / (type == 10 ? "out.hdr" : "out.hdr.gz");
      NiftiIO::NiftiHeader h;
      const std::vector<char> bytes = fileVoxels(written, &h);
      EXPECT_TRUE(h.isAnalyze());
      // Both directions of input are written with a negative x size, so the stored bytes equal the
      // radiological memory and no flip back takes place, unlike the NIfTI save.
      EXPECT_EQ(h.pixdim[1], -2.0) << "stored radiologically, as ANALYZE readers expect";
      const std::vector<float> stored(reinterpret_cast<const float*>(bytes.data()),
                                      reinterpret_cast<const float*>(bytes.data()) + bytes.size() / 4);
      EXPECT_EQ(stored, memory);

      // ANALYZE holds one geometry: the sform's
      volume<float> again;
      read_volume(again, written);
      // The qform of the NIfTI inputs lies 1 mm off the sform, and a single origin cannot keep
      // both, so only the sform is compared.
      expectSameWorldPositions(read, again, true);
      EXPECT_EQ(std::vector<float>(again.fbegin(), again.fend()), memory);
    }
  }

  // a volume held neurologically is written so and keeps its positions as well
  const std::string file = writeGeometryInput(dir, geometryInputs[1]);
  volume<float> asStored;
  short dt;
  // The false argument asks for the file's own order, which read_volume would turn radiological.
  readGeneralVolume(asStored, file, dt, false, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  ASSERT_EQ(asStored.left_right_order(), 1);
  ASSERT_EQ(save_unswapped_vol(asStored, dir / "neuro", 10, 32), 0);
  // The x size is positive here because the memory order is neurological; a negative one would
  // mirror the image when read.
  EXPECT_EQ(NiftiIO::loadHeader(dir / "neuro.hdr").pixdim[1], 2.0);
  volume<float> again;
  read_volume(again, dir / "neuro");
  expectSameWorldPositions(asStored, again, true);
}

TEST(VolumeFiles, ReadReplacesTheHeaderExtensions) {
  TempDir dir;
  NiftiIO::NiftiHeader h = baseHeader(4, 16);
  // The first number is the full size including 8 bytes for size and code: 8 + 24 = 32 and 8 + 40
  // = 48, both multiples of 16 as NIfTI requires.
  const std::vector<NiftiIO::NiftiExtension> two = {{32, 4, std::vector<char>(24, 'a')},
                                                    {48, 6, std::vector<char>(40, 'b')}};
  const std::vector<int16_t> values(24, 3);
  NiftiIO::saveImage(dir / "ext.nii", reinterpret_cast<const char*>(values.data()), two, h, false);
  writeValues(dir / "plain.nii", h, values);

  const auto codes = [](const volume<double>& v) {
    std::vector<int> c;
    for (const auto& e : v.extensions) c.push_back(e.ecode);
    return c;
  };
  volume<double> v;
  read_volume(v, dir / "ext");
  // The second read into the same volume is the point: appending instead of replacing would give
  // the codes 4, 6, 4, 6.
  read_volume(v, dir / "ext");
  EXPECT_EQ(codes(v), (std::vector<int>{4, 6}));
  ASSERT_EQ(save_basic_volume(v, dir / "saved", 1), 0);
  volume<double> back;
  read_volume(back, dir / "saved");
  ASSERT_EQ(codes(back), (std::vector<int>{4, 6}));
  EXPECT_EQ(back.extensions[0].edata, two[0].edata);
  EXPECT_EQ(back.extensions[1].edata, two[1].edata);

  // a file without extensions leaves none; a failed read keeps the list it had
  read_volume(back, dir / "plain");
  EXPECT_TRUE(back.extensions.empty());
  // The old list may be replaced only once the read has succeeded.
  imageError([&] { read_volume(v, dir / "missing"); });
  EXPECT_EQ(codes(v), (std::vector<int>{4, 6}));
}

TEST(VolumeFiles, AnalyzeGeometryFromTheOriginator) {
  TempDir dir;
  NiftiIO::NiftiHeader h = baseHeader(2, 8);
  h.setNiftiVersion(0, false);
  h.magic = std::string(4, '\0');
  h.pixdim[1] = 2;
  h.pixdim[2] = 2;
  h.pixdim[3] = 3;
  const short origin[5] = {46, 64, 37, 0, 0};
  std::memcpy(h.legacyFields.originator, origin, sizeof(origin));
  std::vector<uint8_t> values(24);
  for (int i = 0; i < 24; ++i) values[i] = static_cast<uint8_t>(i);
  NiftiIO::saveImage(dir / "old.hdr", reinterpret_cast<const char*>(values.data()), {}, h, false);
  volume<double> v;
  read_volume(v, dir / "old");
  EXPECT_EQ(v.sform_code(), 2);
  EXPECT_EQ(v.qform_code(), 2);
  // The positive x voxel size makes the file neurological, so reading flips it and voxel 3 of the
  // first row comes first.
  EXPECT_FALSE(v.RadiologicalFile);
  EXPECT_EQ(v.Data[0], 3.0) << "flipped to radiological order";
  // the file's geometry, seen through the flip back
  volume<double> asStored;
  short dt;
  readGeneralVolume(asStored, dir / "old", dt, false, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  // The origin voxel is counted from 1, so the translation is -(46 - 1) * 2 = -90. Likewise -(64 -
  // 1) * 2 = -126 and -(37 - 1) * 3 = -108.
  EXPECT_EQ(asStored.sform_mat()(1, 4), -90.0);
  EXPECT_EQ(asStored.sform_mat()(2, 4), -126.0);
  EXPECT_EQ(asStored.sform_mat()(3, 4), -108.0);
  EXPECT_EQ(asStored.Data[0], 0.0);

  // saving as ANALYZE writes the 1-based origin voxel; the x voxel size is positive for a
  // volume held neurologically (negative for one held radiologically)
  volume<double> s(30, 30, 10);
  std::fill(s.nsfbegin(), s.nsfend(), 0.0);
  s.setdims(2, 2, 3);
  Matrix m(4, 4);
  m = 0;
  m(1, 1) = 2;
  m(2, 2) = 2;
  m(3, 3) = 3;
  m(4, 4) = 1;
  m(1, 4) = -20;
  m(2, 4) = -40;
  m(3, 4) = -15;
  s.set_sform(1, m);
  save_unswapped_vol(s, dir / "saved", 10, 64);
  const NiftiIO::NiftiHeader saved = NiftiIO::loadHeader(dir / "saved.hdr");
  EXPECT_TRUE(saved.isAnalyze());
  const std::vector<short> o = saved.legacyFields.origin();
  // The reverse calculation: x is 0 at voxel 20 / 2 = 10, stored as 11. For y, 40 / 2 + 1 = 21,
  // and for z, 15 / 3 + 1 = 6.
  EXPECT_EQ(o[0], 11);
  EXPECT_EQ(o[1], 21);
  EXPECT_EQ(o[2], 6);
  EXPECT_EQ(saved.pixdim[1], 2.0);
}

TEST(VolumeFiles, LegacyReadKeepsTheFirstFrame) {
  TempDir dir;
  NiftiIO::NiftiHeader h = baseHeader(16, 32, 2, 2, 1, 5);
  std::vector<float> values(20);
  for (int i = 0; i < 20; ++i) values[i] = static_cast<float>(i);
  writeValues(dir / "series.nii", h, values);
  writeValues(dir / "single.nii", baseHeader(16, 32, 2, 2, 1), std::vector<float>(4, 1));

  volume<double> v;
  std::string printed;
  // No error is expected here; imageError serves to capture what is printed. The true argument
  // asks for a single frame, so a series is cut to its first with a warning.
  imageError([&] { read_volume(v, dir / "series", true); }, &printed);
  EXPECT_EQ(printed,
            "Warning: An input intended to be a single 3D volume has multiple timepoints. Input will be truncated to "
            "first volume, but this functionality is deprecated and will be removed in a future release.\n");
  EXPECT_EQ(v.tsize(), 1);
  EXPECT_EQ(v.totalElements(), 4);
  EXPECT_EQ(v.Data[3], 3.0);
  // With false all five frames are read and nothing is printed. A file with one frame gives no
  // warning either, even with true.
  imageError([&] { read_volume(v, dir / "series", false); }, &printed);
  EXPECT_EQ(v.tsize(), 5);
  EXPECT_EQ(printed, "");
  imageError([&] { read_volume(v, dir / "single", true); }, &printed);
  EXPECT_EQ(printed, "");
}
