// Complex values, complex volumes and their arithmetic, slices, and the reading and
// saving of complex images.
#include "voxelset/complexvolume.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nifti/NiftiZen.h"
#include "test_support.h"
#include "voxelset/generalio.h"

using namespace VOXELSET;
using voxelset_test::expectImageError;
using voxelset_test::exists;
using voxelset_test::TempDir;

namespace {

volume<float> filled(const std::vector<float>& values, int64_t x, int64_t y, int64_t z, int64_t t = 1)
{
  // The list is repeated until the volume is full. It must not be empty, since its size is the
  // divisor of the index.
  volume<float> v(x, y, z, t);
  float* p = v.nsfbegin();
  for (int64_t i = 0; i < v.totalElements(); ++i) p[i] = values[i % values.size()];
  return v;
}

std::vector<float> valuesOf(const volume<float>& v) { return std::vector<float>(v.fbegin(), v.fend()); }

// A NIfTI-1 single file of the given datatype holding the raw values.
template <class S>
void writeImage(const std::string& name, short datatype, int bits, const std::vector<S>& values, int64_t nx,
                int64_t ny, int64_t nz, float pixdim = 1)
{
  // Nothing here checks that datatype, bits and S agree, or that values is long enough. For
  // datatype 32 with 64 bits a voxel takes two floats, so the list needs twice nx * ny * nz
  // entries.
  NiftiIO::NiftiHeader h;
  h.setNiftiVersion(1, true);
  h.datatype = datatype;
  h.bitsPerVoxel = bits;
  h.dim[0] = 3;
  h.dim[1] = nx;
  h.dim[2] = ny;
  h.dim[3] = nz;
  h.dim[4] = 1;
  for (int i = 1; i <= 7; ++i) h.pixdim[i] = pixdim;
  NiftiIO::saveImage(name, reinterpret_cast<const char*>(values.data()), {}, h, false);
}

// Sets the output type for one scope through the process environment. The destructor removes the
// variable and does not restore an earlier value, so scopes should not be nested.
class OutputType
{
public:
  explicit OutputType(const char* type) { setenv("VYROUTPUTTYPE", type, 1); }
  ~OutputType() { unsetenv("VYROUTPUTTYPE"); }
};

}  // namespace

TEST(ComplexPoint, ArithmeticMagnitudeAndPhase)
{
  const complexpoint a(1, 2), b(3, 4);
  // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i.
  const complexpoint product = a * b;
  EXPECT_FLOAT_EQ(product.re(), -5);
  EXPECT_FLOAT_EQ(product.im(), 10);
  // Multiplying by the conjugate gives (11 + 2i) / 25, that is 0.44 + 0.08i.
  const complexpoint quotient = a / b;
  EXPECT_FLOAT_EQ(quotient.re(), 0.44f);
  EXPECT_FLOAT_EQ(quotient.im(), 0.08f);
  EXPECT_FLOAT_EQ((a + b).re(), 4);
  EXPECT_FLOAT_EQ((a - b).im(), -2);
  EXPECT_EQ(b.abs(), 5.0f);
  EXPECT_FLOAT_EQ(complexpoint(0, 1).phase(), static_cast<float>(M_PI / 2));

  // Compound forms use the values from before the operation.
  complexpoint c(1, 2);
  // The operand is also the target. If the new real part -3 were stored before the imaginary part
  // was computed, the latter would be -3 * 2 + 2 * -3 = -12 instead of 4.
  c *= c;
  EXPECT_FLOAT_EQ(c.re(), -3);
  EXPECT_FLOAT_EQ(c.im(), 4);
  c /= c;
  EXPECT_FLOAT_EQ(c.re(), 1);
  EXPECT_FLOAT_EQ(c.im(), 0);
  // The squared magnitude of the divisor is 0, so the real part is 0 / 0: NaN, with no exception.
  const complexpoint z = complexpoint(1, 1) / complexpoint(0, 0);
  EXPECT_TRUE(std::isnan(z.re()));

  complexpoint p(5, 5);
  // Assigning a float sets the real part, clears the imaginary one and yields the float itself.
  EXPECT_EQ(p = 2.5f, 2.5f);
  EXPECT_EQ(p.re(), 2.5f);
  EXPECT_EQ(p.im(), 0.0f);
}

TEST(ComplexPoint, ReferencesReadAndWriteOneVoxel)
{
  complexvolume v(2, 2, 1);
  // Indexing a non-const volume yields a reference object: assigning to it stores both parts, and
  // converting it to complexpoint reads both.
  v(1, 0, 0) = complexpoint(3, -4);
  EXPECT_EQ(v.re(1, 0, 0), 3.0f);
  EXPECT_EQ(v.im(1, 0, 0), -4.0f);
  const complexpoint read = v(1, 0, 0);
  EXPECT_EQ(read.im(), -4.0f);
  complexpoint assigned;
  assigned = v(1, 0, 0);
  EXPECT_EQ(assigned.re(), 3.0f);
  // Writing through the reference also marks the spline cache of the real part as out of date,
  // shown by the negative order.
  EXPECT_EQ(v.re().getsplineorder(), -3);
}

TEST(ComplexVolume, ConstructionAndCopies)
{
  const complexvolume zeros(4, 4, 2);
  EXPECT_EQ(zeros.re().totalElements(), 32);
  EXPECT_EQ(valuesOf(zeros.im()), std::vector<float>(32, 0.0f));
  EXPECT_EQ(valuesOf(zeros.re()), std::vector<float>(32, 0.0f));

  volume<float> r = filled({1, 2, 3}, 3, 1, 1);
  r.setdims(2, 3, 4);
  // A missing imaginary part becomes zeros of the same size and also takes over the real part's
  // voxel sizes.
  const complexvolume fromReal(r);
  EXPECT_EQ(valuesOf(fromReal.im()), std::vector<float>(3, 0.0f));
  EXPECT_FLOAT_EQ(fromReal.im().ydim(), 3.0f);
  EXPECT_FLOAT_EQ(fromReal.zdim(), 4.0f);

  expectImageError([] { complexvolume(volume<float>(8, 8, 3), volume<float>(8, 8, 4)); }, 2,
                   "Attempted to create complex volume with non-matching sizes");
  // Only the number of frames differs here, so the check must cover more than x, y and z.
  expectImageError([] { complexvolume(volume<float>(2, 2, 1, 2), volume<float>(2, 2, 1)); }, 2,
                   "Attempted to create complex volume with non-matching sizes");

  complexvolume target(3, 1, 1);
  const complexvolume source(filled({1}, 3, 1, 1), filled({2}, 3, 1, 1));
  // copydata needs a target that already has the source's size. It fills both parts and returns 0;
  // on a mismatch it raises an error instead of resizing.
  EXPECT_EQ(target.copydata(source), 0);
  EXPECT_EQ(valuesOf(target.re()), std::vector<float>(3, 1.0f));
  EXPECT_EQ(valuesOf(target.im()), std::vector<float>(3, 2.0f));
  complexvolume small(2, 1, 1);
  expectImageError([&] { small.copydata(source); }, 2, "Attempted to copydata with non-matching sizes");

  // Properties reach the imaginary part too, without touching voxels.
  target.copyproperties(fromReal);
  EXPECT_FLOAT_EQ(target.im().xdim(), 2.0f);
  EXPECT_EQ(target = 4.0f, 4.0f);
  EXPECT_EQ(valuesOf(target.re()), std::vector<float>(3, 4.0f));
  EXPECT_EQ(valuesOf(target.im()), std::vector<float>(3, 0.0f));

  complexvolume assigned;
  // Unlike copydata, assignment gives the empty target the source's size.
  assigned = source;
  EXPECT_EQ(assigned.xsize(), 3);
  EXPECT_EQ(assigned.nvoxels(), 3);
  assigned.setdims(5, 6, 7);
  EXPECT_FLOAT_EQ(assigned.im().zdim(), 7.0f);
  assigned.destroy();
  EXPECT_EQ(assigned.re().totalElements(), 0);
  EXPECT_EQ(assigned.im().totalElements(), 0);
}

TEST(ComplexVolume, ArithmeticWithValuesAndVolumes)
{
  const complexvolume v(filled({1, 2, -3}, 3, 1, 1), filled({4, 0, 5}, 3, 1, 1));
  // Multiplying by i maps a + bi to -b + ai: 1 + 4i becomes -4 + i. Dividing by i afterwards
  // undoes it exactly, since only small whole numbers occur.
  const complexvolume rotated = v * complexpoint(0, 1);
  EXPECT_EQ(valuesOf(rotated.re()), (std::vector<float>{-4, 0, -5}));
  EXPECT_EQ(valuesOf(rotated.im()), (std::vector<float>{1, 2, -3}));
  const complexvolume back = rotated / complexpoint(0, 1);
  EXPECT_EQ(valuesOf(back.re()), valuesOf(v.re()));
  EXPECT_EQ(valuesOf(back.im()), valuesOf(v.im()));
  const complexvolume shifted = v + complexpoint(1, -1);
  EXPECT_EQ(valuesOf(shifted.re()), (std::vector<float>{2, 3, -2}));
  EXPECT_EQ(valuesOf((shifted - complexpoint(1, -1)).im()), valuesOf(v.im()));

  // Voxel by voxel: (1+4i)(1-4i) = 17, (2)(2) = 4, (-3+5i)(-3-5i) = 34.
  const complexvolume conjugate(v.re(), v.im() * -1.0f);
  const complexvolume norms = v * conjugate;
  EXPECT_EQ(valuesOf(norms.re()), (std::vector<float>{17, 4, 34}));
  EXPECT_EQ(valuesOf(norms.im()), (std::vector<float>{0, 0, 0}));
  // No voxel of v is zero, so every quotient is defined and equals 1.
  const complexvolume ones = v / v;
  EXPECT_EQ(valuesOf(ones.re()), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(valuesOf(ones.im()), (std::vector<float>{0, 0, 0}));
  const complexvolume sum = v + v;
  EXPECT_EQ(valuesOf(sum.im()), (std::vector<float>{8, 0, 10}));
  EXPECT_EQ(valuesOf((sum - v).re()), valuesOf(v.re()));

  EXPECT_EQ(valuesOf(v.abs()), (std::vector<float>{std::sqrt(17.0f), 2, std::sqrt(34.0f)}));
  EXPECT_FLOAT_EQ(v.phase().fbegin()[1], 0.0f);

  complexvolume other(4, 1, 1);
  complexvolume target(v);
  expectImageError([&] { target += other; }, 3, "Attempted to add images of different sizes");
  expectImageError([&] { target *= other; }, 3, "Attempted to multiply images of different sizes");
  // The size check precedes any change, so the refused operations leave the target's values in
  // place.
  EXPECT_EQ(valuesOf(target.re()), valuesOf(v.re()));
}

TEST(ComplexVolume, SlicesAreExtractedAndOverwritten)
{
  complexvolume v(3, 2, 4);
  // Voxel sizes other than 1 are set so that the slice can be seen not to inherit them: its xdim
  // is expected to be 1 below.
  v.re().setdims(2, 2, 2);
  v.re(1, 1, 2) = 7;
  v.im(1, 1, 2) = -7;
  const complexvolume slice = v.extract_slice(2);
  EXPECT_EQ(slice.xsize(), 3);
  EXPECT_EQ(slice.ysize(), 2);
  EXPECT_EQ(slice.zsize(), 1);
  EXPECT_EQ(slice.re(1, 1, 0), 7.0f);
  EXPECT_EQ(slice.im(1, 1, 0), -7.0f);
  EXPECT_FLOAT_EQ(slice.xdim(), 1.0f);
  // Slices are numbered 0 to 3 here. An index outside that gives a slice of zeros of the usual x
  // and y size, with no error.
  const complexvolume outside = v.extract_slice(4);
  EXPECT_EQ(valuesOf(outside.re()), std::vector<float>(6, 0.0f));

  complexvolume target(3, 2, 4);
  // Setting the order to 3 makes the mark visible: overwriting a slice must turn it into -3.
  target.re().splineorder = 3;
  target.overwrite_slice(slice, 0);
  EXPECT_EQ(target.re(1, 1, 0), 7.0f);
  EXPECT_EQ(target.im(1, 1, 0), -7.0f);
  EXPECT_EQ(target.re().getsplineorder(), -3);
  const std::vector<float> before = valuesOf(target.re());
  // Writing to a slice that does not exist is silently ignored at both ends of the range.
  target.overwrite_slice(slice, -1);
  target.overwrite_slice(slice, 4);
  EXPECT_EQ(valuesOf(target.re()), before);
}

TEST(ComplexFiles, ReadInterleavedPairsAndRealImages)
{
  TempDir dir;
  // Eight floats make four voxels, real and imaginary values taking turns. The reader must split
  // them into two volumes, and finds the file without its extension.
  writeImage<float>(dir / "pairs.nii", 32, 64, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 2, 1, 2.5f);
  volume<float> re, im;
  EXPECT_EQ(read_complexvolume(re, im, dir / "pairs"), 0);
  EXPECT_EQ(valuesOf(re), (std::vector<float>{1, 3, 5, 7}));
  EXPECT_EQ(valuesOf(im), (std::vector<float>{2, 4, 6, 8}));
  EXPECT_EQ(re.xsize(), 2);
  EXPECT_EQ(re.tsize(), 1);
  EXPECT_FLOAT_EQ(im.zdim(), 2.5f);

  writeImage<float>(dir / "real.nii", 16, 32, {1.5f, -2, 3}, 3, 1, 1);
  complexvolume c;
  EXPECT_EQ(read_complexvolume(c, dir / "real.nii"), 0);
  EXPECT_EQ(valuesOf(c.re()), (std::vector<float>{1.5f, -2, 3}));
  EXPECT_EQ(valuesOf(c.im()), std::vector<float>(3, 0.0f));

  // Another real datatype is converted, not taken as raw floats.
  writeImage<short>(dir / "shorts.nii", 4, 16, {1, -2, 300}, 3, 1, 1);
  EXPECT_EQ(read_complexvolume(c, dir / "shorts.nii"), 0);
  EXPECT_EQ(valuesOf(c.re()), (std::vector<float>{1, -2, 300}));

  // Header only: sizes and voxels stay, the voxel sizes come from the file.
  volume<float> keepRe = filled({9}, 1, 1, 1), keepIm = filled({8}, 1, 1, 1);
  // The final false asks for the header only. The volumes keep their one voxel although the file
  // has four.
  EXPECT_EQ(read_complexvolume(keepRe, keepIm, dir / "pairs", false), 0);
  EXPECT_EQ(valuesOf(keepRe), (std::vector<float>{9}));
  EXPECT_FLOAT_EQ(keepIm.xdim(), 2.5f);

  // An empty name is answered with -1, while a name that matches no file raises an error.
  EXPECT_EQ(read_complexvolume(keepRe, keepIm, ""), -1);
  testing::internal::CaptureStderr();
  try {
    read_complexvolume(keepRe, keepIm, dir / "missing");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // Searching from position 0 and expecting 0 tests for a prefix, so the cause that follows may
    // have any wording.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to read volume " + (dir / "missing") + "\nError : ", 0), 0u);
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Image Exception : #22 :: Failed to read volume"), std::string::npos);
  EXPECT_EQ(valuesOf(keepRe), (std::vector<float>{9}));
}

TEST(ComplexFiles, SavedImagesReadBackAndLeaveThePartsUnchanged)
{
  TempDir dir;
  // The output type decides the file written, not the name: "out.nii.gz" is saved as "out.nii".
  OutputType type("NIFTI");
  volume<float> re = filled({1, 2, 3, 4, 5, 6}, 3, 2, 1);
  volume<float> im = filled({-1, -2, -3, -4, -5, -6}, 3, 2, 1);
  re.setdims(2, 3, 4);
  EXPECT_EQ(save_complexvolume(re, im, dir / "out.nii.gz"), 0);
  ASSERT_TRUE(exists(dir / "out.nii"));
  const NiftiIO::NiftiHeader h = NiftiIO::loadHeader(dir / "out.nii");
  EXPECT_EQ(h.datatype, 32);
  EXPECT_EQ(h.bitsPerVoxel, 64);
  EXPECT_EQ(h.dim[1], 3);
  complexvolume back;
  read_complexvolume(back, dir / "out");
  EXPECT_EQ(valuesOf(back.re()), valuesOf(re));
  EXPECT_EQ(valuesOf(back.im()), valuesOf(im));
  EXPECT_FLOAT_EQ(back.ydim(), 3.0f);

  // Parts of a neurological file: written flipped, and the memory order restored.
  re.RadiologicalFile = false;
  im.RadiologicalFile = false;
  EXPECT_EQ(save_complexvolume(complexvolume(re, im), dir / "neuro"), 0);
  EXPECT_EQ(save_complexvolume(re, im, dir / "neuro2"), 0);
  EXPECT_EQ(valuesOf(re), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(re.RadiologicalFile);
  volume<float> rawRe, rawIm;
  // The volumes have no sform or qform set, so reading does not flip again and the order in the
  // file shows: 1, 2, 3 was written as 3, 2, 1.
  read_complexvolume(rawRe, rawIm, dir / "neuro2");
  EXPECT_EQ(valuesOf(rawRe), (std::vector<float>{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(valuesOf(rawIm), (std::vector<float>{-3, -2, -1, -6, -5, -4}));

  // A failed write leaves the parts as they were.
  EXPECT_THROW(save_complexvolume(re, im, dir / "no/such/dir/x"), std::exception);
  EXPECT_EQ(valuesOf(re), (std::vector<float>{1, 2, 3, 4, 5, 6}));

  // No voxels means -1 and no file, without an error.
  EXPECT_EQ(save_complexvolume(volume<float>(), volume<float>(), dir / "empty"), -1);
  EXPECT_FALSE(exists(dir / "empty.nii"));
  expectImageError([&] { save_complexvolume(re, filled({1}, 2, 1, 1), dir / "bad"); }, 2,
                   "Attempted to save complex volume with non-matching sizes");
  // The sizes are checked before a file is created, so nothing is left on disk.
  EXPECT_FALSE(exists(dir / "bad.nii"));
}

TEST(ComplexFiles, NeurologicalFileRoundTripKeepsVoxelsAndForms)
{
  TempDir dir;
  OutputType type("NIFTI");
  // A complex file whose sform has a positive determinant (neurological order).
  NiftiIO::NiftiHeader h;
  h.setNiftiVersion(1, true);
  h.datatype = 32;
  h.bitsPerVoxel = 64;
  h.dim[0] = 3;
  h.dim[1] = 3;
  h.dim[2] = 2;
  h.dim[3] = 1;
  h.dim[4] = 1;
  for (int i = 1; i <= 7; ++i) h.pixdim[i] = 2;
  // The x, y and z rows form a diagonal of 2, 2, 2 with determinant 8, and x = -3 at voxel 0.
  h.sformCode = 2;
  h.sX[0] = 2;
  h.sY[1] = 2;
  h.sZ[2] = 2;
  h.sX[3] = -3;
  // Each imaginary value is the negative of its real one, so a flip that separated the pairs would
  // show.
  const std::vector<float> pairs{1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
  NiftiIO::saveImage(dir / "neuro.nii", reinterpret_cast<const char*>(pairs.data()), {}, h, false);

  complexvolume c;
  ASSERT_EQ(read_complexvolume(c, dir / "neuro"), 0);
  EXPECT_FALSE(c.re().RadiologicalFile);
  EXPECT_EQ(valuesOf(c.re()), (std::vector<float>{3, 2, 1, 6, 5, 4}));  // radiological in memory
  ASSERT_EQ(save_complexvolume(c, dir / "again"), 0);
  EXPECT_EQ(valuesOf(c.re()), (std::vector<float>{3, 2, 1, 6, 5, 4}));

  char* raw = nullptr;
  std::vector<NiftiIO::NiftiExtension> ext;
  // The raw loader does not reorder anything, so the bytes on disk can be compared. The -1 limits
  // request the full extent, and the caller owns the buffer, which is why it goes straight into a
  // unique_ptr.
  const NiftiIO::NiftiHeader back = NiftiIO::loadImageROI(dir / "again.nii", raw, ext, -1, -1, -1, -1, -1, -1, -1,
                                                         -1, -1, -1, -1, -1, -1, -1);
  std::unique_ptr<char[]> owned(raw);
  const float* written = reinterpret_cast<const float*>(raw);
  // Reading flipped the rows and saving flipped them back, so the file equals the input. The
  // origin must follow: flipping in memory moves it to -3 + 2 * 2 = 1, and the save has to return
  // it to -3.
  EXPECT_EQ(std::vector<float>(written, written + pairs.size()), pairs);
  EXPECT_EQ(back.sformCode, 2);
  EXPECT_FLOAT_EQ(static_cast<float>(back.sX[0]), 2.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(back.sX[3]), -3.0f);
}

TEST(ComplexFiles, FrameViewsCanBeFilled)
{
  volume<float> v = filled({1}, 2, 2, 1, 2);
  // v[1] is a temporary view of the second frame. Assigning to it must write into the parent's
  // buffer, not rebind or fill a copy.
  v[1] = 7.0f;
  EXPECT_EQ(valuesOf(v), (std::vector<float>{1, 1, 1, 1, 7, 7, 7, 7}));
}

