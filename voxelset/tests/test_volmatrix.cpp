// Time-by-voxel matrices on a mask and their inverse, keys, flattened frames, time
// series, rows and columns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"
#include "voxelset/maskedfill.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::expectImageError;

namespace {

struct Voxel {
  int64_t x, y, z;
};

// Inside voxels of the mask's first frame, z outermost and x innermost, written out
// independently of the library's walk.
template <class T>
std::vector<Voxel> insideVoxels(const volume<T>& mask)
{
  // Entry k is the voxel expected in matrix column k + 1, so the order of the loops matters. The
  // comparison is strict: a value equal to the threshold is outside, and so is a NaN, for which it
  // is false.
  std::vector<Voxel> inside;
  for (int64_t z = 0; z < mask.zsize(); ++z)
    for (int64_t y = 0; y < mask.ysize(); ++y)
      for (int64_t x = 0; x < mask.xsize(); ++x)
        if (static_cast<double>(mask.value(x, y, z)) > mask.maskThreshold()) inside.push_back({x, y, z});
  return inside;
}

// 4x3x2 volume of 3 frames with distinct values in every element type's range.
template <class T>
volume<T> data()
{
  // The 72 elements hold -36 to 35, which fits even a signed char. The dimensions differ from
  // those in maskFrom, so a result shows whether it took them from the volume or the mask.
  volume<T> v(4, 3, 2, 3);
  for (int64_t i = 0; i < v.totalElements(); ++i) v.nsfbegin()[i] = static_cast<T>(static_cast<int>(i) - 36);
  v.setdims(2, 2, 3, 0.5);
  return v;
}

// The values repeat along the buffer, x fastest, and are converted to T, so fractions are cut off
// for integer types.
template <class T>
volume<T> maskFrom(const std::vector<double>& values, int64_t x = 4, int64_t y = 3, int64_t z = 2)
{
  volume<T> mask(x, y, z);
  mask.setdims(1.5, 2.5, 3.5);
  for (int64_t i = 0; i < mask.totalElements(); ++i) mask.nsfbegin()[i] = static_cast<T>(values[i % values.size()]);
  return mask;
}

// Carries no state; it exists to run each typed test once per element type.
template <class T>
class VolumeMatrix : public testing::Test
{
};
TYPED_TEST_SUITE(VolumeMatrix, voxelset_test::ElementTypes);

}  // namespace

TYPED_TEST(VolumeMatrix, MaskedRoundTripRestoresInsideVoxels)
{
  using T = TypeParam;
  const volume<T> vol = data<T>();
  std::vector<double> oneVoxel(24, 0.0);
  // Linear index x + nx * (y + ny * z) of voxel (2,1,1): 2 + 4 * (1 + 3 * 1) = 18.
  oneVoxel[2 + 4 * (1 + 3 * 1)] = 1.0;
  struct Case {
    std::string name;
    volume<T> mask;
    long columns;
  };
  // The column counts are worked out by hand. For "alternate", four full rounds of the five values
  // give 4 * 3 = 12 and the remaining 0, 1, 1, 0 give 2, so 14 of the 24 voxels are inside.
  std::vector<Case> cases = {
      {"alternate", maskFrom<T>({0, 1, 1, 0, 2}), 14},
      {"one voxel", maskFrom<T>(oneVoxel), 1},
      {"empty", maskFrom<T>({0}), 0},
      {"all", maskFrom<T>({1}), 24},
      {"negative values", maskFrom<T>({-1, 3}), 12},
  };
  // These masks need a floating type: 0.5 and 0.5000001 would both become 0 as integers, and
  // converting a NaN to an integer is undefined.
  if (std::is_floating_point<T>::value) {
    cases.push_back({"threshold", maskFrom<T>({0.5, 0.5000001, 0.3}), 8});
    cases.push_back({"nan", maskFrom<T>({std::numeric_limits<double>::quiet_NaN(), 1.0}), 12});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Voxel> inside = insideVoxels(c.mask);
    // Checks the reference walk against the hand count first. It must stop the test on a mismatch,
    // because the loops below index inside up to c.columns.
    ASSERT_EQ(static_cast<long>(inside.size()), c.columns);
    // Rows are time points and columns are inside voxels. Matrix indices start at 1 and voxel and
    // frame indices at 0, hence the + 1 in the comparisons.
    const Matrix m = vol.matrix(c.mask, true);
    ASSERT_EQ(m.Nrows(), 3);
    ASSERT_EQ(m.Ncols(), c.columns);
    for (long k = 0; k < c.columns; ++k)
      for (int t = 0; t < 3; ++t)
        EXPECT_EQ(m(t + 1, k + 1), static_cast<double>(vol.value(inside[k].x, inside[k].y, inside[k].z, t)));

    // Labels give each column's linear voxel index within one frame, counted from 0 and without a
    // time part; the "one voxel" mask yields the single label 18.
    std::vector<long> labels;
    const Matrix labelled = vol.matrix(c.mask, labels);
    ASSERT_EQ(labelled.Ncols(), c.columns);
    ASSERT_EQ(static_cast<long>(labels.size()), c.columns);
    for (long k = 0; k < c.columns; ++k) EXPECT_EQ(labels[k], inside[k].x + 4 * (inside[k].y + 3 * inside[k].z));

    // Into a new volume, as the merging program does.
    volume<T> restored;
    // The target starts empty, so its grid and voxel size must come from the mask and its frame
    // count from the matrix rows. Voxels outside the mask get the pad value 9.
    restored.setmatrix(m, c.mask, T(9), true);
    ASSERT_EQ(restored.xsize(), 4);
    ASSERT_EQ(restored.tsize(), 3);
    EXPECT_EQ(restored.zdim(), c.mask.zdim());
    // A target of another grid takes the mask's grid and gives the same result.
    volume<T> reshaped(2, 2, 2, 5);
    reshaped.setmatrix(m, c.mask, T(9), true);
    ASSERT_EQ(reshaped.totalElements(), restored.totalElements());
    for (int64_t i = 0; i < restored.totalElements(); ++i) EXPECT_EQ(reshaped.fbegin()[i], restored.fbegin()[i]);
    volume<T> key = c.mask;
    // The two keys are inverse lookups. The first gives each voxel its column number from 1, or 0
    // outside the mask; the second gives each column a row with its x, y and z, counted from 0.
    const volume<int> keys = vol.vol2matrixkey(c.mask);
    const Matrix coordinates = vol.matrix2volkey(key);
    ASSERT_EQ(coordinates.Nrows(), c.columns);
    // Number of inside voxels passed so far. It grows in the same z, y, x order as the matrix
    // columns, so it must be raised only after the current voxel has been checked.
    long column = 0;
    for (int64_t z = 0; z < 2; ++z)
      for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 4; ++x) {
          const bool in = static_cast<double>(c.mask.value(x, y, z)) > 0.5;
          for (int t = 0; t < 3; ++t)
            EXPECT_EQ(restored.value(x, y, z, t), in ? vol.value(x, y, z, t) : T(9));
          EXPECT_EQ(keys.value(x, y, z), in ? column + 1 : 0);
          if (in) {
            EXPECT_EQ(coordinates(column + 1, 1), x);
            EXPECT_EQ(coordinates(column + 1, 2), y);
            EXPECT_EQ(coordinates(column + 1, 3), z);
            ++column;
          }
        }
  }
}

TYPED_TEST(VolumeMatrix, MismatchedSizesAreRefusedBeforeAnyWrite)
{
  using T = TypeParam;
  const volume<T> vol = data<T>();
  const volume<T> mask = maskFrom<T>({0, 1});
  // Same x and y sizes but a third slice, so a check limited to the plane would miss the
  // difference.
  const volume<T> other = maskFrom<T>({0, 1}, 4, 3, 3);
  expectImageError([&] { vol.matrix(other, true); }, 3, "Mask of different size used in matrix()");
  expectImageError([&] { vol.vol2matrixkey(other); }, 3, "Mask of different size used in vol2matrixkey");
  volume<T> otherKey(other);
  expectImageError([&] { vol.matrix2volkey(otherKey); }, 3, "Mask of different size used in matrix2volkey");

  volume<T> target = data<T>();
  // A marker unlike the volume's 2 and the mask's 1.5: if a refused call had already taken over
  // the mask's dimensions, the check at the end would see it.
  target.setxdim(7);
  // The mask selects 12 of 24 voxels, so 11 columns is one short.
  const Matrix wrongColumns(3, 11);
  expectImageError([&] { target.setmatrix(wrongColumns, mask, T(0), true); }, 4,
                   "Incompatible number of valid voxels and matrix columns in setmatrix()");
  // Without a mask, the matrix has to match the target itself: 3 rows for its frames and 24
  // columns for its voxels. Each call breaks one of the two.
  expectImageError([&] { target.setmatrix(Matrix(2, 24)); }, 4, "Mismatch in number of timepoints in setmatrix()");
  expectImageError([&] { target.setmatrix(Matrix(3, 23)); }, 4,
                   "Incompatible number of valid voxels and matrix columns in setmatrix()");
  // The 24 columns would fit the first frame, yet setmatrix() refuses a mask with a time axis.
  // matrix() accepts one, as a later test shows.
  volume<T> twoFrames(4, 3, 2, 2);
  for (int64_t i = 0; i < twoFrames.totalElements(); ++i) twoFrames.nsfbegin()[i] = T(1);
  expectImageError([&] { target.setmatrix(Matrix(3, 24), twoFrames, T(0), true); }, 77,
                   "Cannot use setmatrix() with masks with more than 3 dimensions");
  // Nothing was written or re-shaped.
  EXPECT_EQ(target.xdim(), 7.0f);
  for (int64_t i = 0; i < target.totalElements(); ++i) EXPECT_EQ(target.fbegin()[i], vol.fbegin()[i]);

  // Zero rows are not taken as a match for an empty volume; the call is refused as a mismatch in
  // time points.
  volume<T> empty;
  expectImageError([&] { empty.setmatrix(Matrix(0, 0)); }, 4, "Mismatch in number of timepoints in setmatrix()");
}

TYPED_TEST(VolumeMatrix, UnmaskedMatrixAndStoredConversions)
{
  using T = TypeParam;
  volume<T> vol = data<T>();
  Matrix m = vol.matrix();
  ASSERT_EQ(m.Nrows(), 3);
  ASSERT_EQ(m.Ncols(), 24);
  // Row 2 is frame 1 and column 5 is linear index 4, voxel (0,1,0) in a grid 4 wide; the value is
  // 24 + 4 - 36 = -8.
  EXPECT_EQ(m(2, 5), static_cast<double>(vol.value(0, 1, 0, 1)));
  volume<T> copy = data<T>();
  copy.setmatrix(m);
  for (int64_t i = 0; i < vol.totalElements(); ++i) EXPECT_EQ(copy.fbegin()[i], vol.fbegin()[i]);

  // Values an integer type cannot hold exactly: two fractions of either sign, one beyond the
  // largest int, and a NaN.
  m(1, 1) = 2.7;
  m(1, 2) = -2.7;
  m(1, 3) = 1e12;
  m(1, 4) = std::numeric_limits<double>::quiet_NaN();
  copy.setmatrix(m);
  // Storing into integers cuts toward zero (2.7 gives 2, -2.7 gives -2), clamps 1e12 to the type's
  // maximum and turns NaN into 0. Floating types keep the fraction and the NaN.
  if (std::is_integral<T>::value) {
    EXPECT_EQ(copy.value(0, 0, 0), T(2));
    EXPECT_EQ(copy.value(1, 0, 0), T(-2));
    EXPECT_EQ(copy.value(2, 0, 0), std::numeric_limits<T>::max());
    EXPECT_EQ(copy.value(3, 0, 0), T(0));
  } else {
    EXPECT_EQ(copy.value(0, 0, 0), static_cast<T>(2.7));
    EXPECT_TRUE(std::isnan(static_cast<double>(copy.value(3, 0, 0))));
  }
}

TEST(VolumeMatrixShapes, EmptyHighAndMultiFrameCases)
{
  const volume<float> empty;
  const volume<float> mask(5, 5, 5);
  // Filled beforehand so that the test can tell a cleared list from one that was never touched.
  std::vector<long> labels{1, 2, 3};
  // An empty volume gives an empty matrix, even though the mask's grid differs from its own; no
  // size error is raised.
  EXPECT_EQ(empty.matrix(mask, true).Ncols(), 0);
  EXPECT_EQ(empty.matrix(mask, labels).Nrows(), 0);
  EXPECT_TRUE(labels.empty());

  // The mask has another grid too, so the error code shows that the dimension count is tested
  // before the sizes.
  volume<float> fiveD(2, 2, 2, 1, 2, 1, 1);
  expectImageError([&] { fiveD.matrix(mask, true); }, 77, "Cannot use matrix() with images higher than 4D");

  // A mask of two frames: only its first frame selects columns.
  volume<float> vol(2, 2, 1, 4);
  for (int64_t i = 0; i < vol.totalElements(); ++i) vol.nsfbegin()[i] = static_cast<float>(i);
  volume<float> frames(2, 2, 1, 2);
  const float maskValues[8] = {1, 0, 0, 1, 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) frames.nsfbegin()[i] = maskValues[i];
  // Frame one of the mask selects voxels 0 and 3. Row 4, column 2 is voxel 3 at t = 3: 3 * 4 + 3 =
  // 15. Counting both mask frames would give 6 columns.
  const Matrix m = vol.matrix(frames, true);
  EXPECT_EQ(m.Ncols(), 2);
  EXPECT_EQ(m(4, 2), 15.0);
  volume<float> key(frames);
  EXPECT_EQ(vol.matrix2volkey(key).Nrows(), 2);

  // A 2-D mask against a 2-D volume: the labelled walk cannot reach past the volume.
  volume<float> plane(2, 2, 1);
  const volume<float> deeper(2, 2, 3);
  expectImageError([&] { plane.matrix(deeper, labels); }, 3, "Mask of different size used in matrix()");
}

// A volume large enough to be filled on the thread pool, in many blocks of voxels, into a target
// that still holds an earlier fill: every element is the mask's column value or the pad.
TEST(VolumeMatrixShapes, LargeMaskedFillIntoAReusedTarget)
{
  // One frame has 70 * 61 * 50 = 213500 voxels, so the six frames hold 1281000 elements.
  const int64_t nx = 70, ny = 61, nz = 50, frames = 6;
  volume<double> mask(nx, ny, nz);
  for (int64_t z = 0; z < nz; ++z)
    for (int64_t y = 0; y < ny; ++y)
      for (int64_t x = 0; x < nx; ++x) {
        // The condition on x + y breaks each row of the ball into runs of at most six inside
        // voxels, so the fill keeps switching between column values and pad.
        const double r = std::hypot(x - 35.0, y - 30.0, 1.3 * (z - 25.0));
        mask.value(x, y, z) = (r < 28 && (x + y) % 7 != 0) ? 1.0 : 0.0;  // a ball with holes
      }
  const std::vector<Voxel> inside = insideVoxels(mask);
  Matrix m(static_cast<int>(frames), static_cast<int>(inside.size()));
  // Values are 10 * column + time with time at most 6, so each is unique and a value put in the
  // wrong voxel or frame is detected.
  for (int c = 1; c <= m.Ncols(); ++c)
    for (int t = 1; t <= frames; ++t) m(t, c) = 10.0 * c + t;
  volume<double> target;
  // Doubled values and a pad of -1 differ everywhere from what the second fill must write, so an
  // element it skipped shows up as wrong.
  target.setmatrix(m * 2.0, mask, -1.0, true);  // an earlier output of the same grid
  target.setmatrix(m, mask, 0.0, true);
  ASSERT_EQ(target.tsize(), frames);
  // Built from the reference walk alone: zeros as pad, then inside voxel k at frame t gets 10 * (k
  // + 1) + t + 1, the matrix value with both indices moved to start at 0.
  std::vector<double> expected(static_cast<size_t>(nx * ny * nz * frames), 0.0);
  for (size_t k = 0; k < inside.size(); ++k)
    for (int64_t t = 0; t < frames; ++t)
      expected[static_cast<size_t>(inside[k].x + nx * (inside[k].y + ny * (inside[k].z + nz * t)))] =
          10.0 * (k + 1) + t + 1;
  // Mismatches are counted and checked once, which keeps a failure to one message instead of
  // possibly more than a million.
  int64_t wrong = 0;
  for (int64_t i = 0; i < target.totalElements(); ++i) wrong += target.fbegin()[i] != expected[i] ? 1 : 0;
  EXPECT_EQ(wrong, 0);

  // The same from columns given a piece at a time; a piece that cannot be had ends the fill with its error.
  volume<double> pieces;
  // The callback receives the first column, counted from 0, and a column count, and returns a
  // pointer to count * frames values, one whole column after another. Column 10 thus starts at
  // offset 60. Here the pointer leads into scratch, so scratch must stay unchanged until the piece
  // has been used.
  set_masked_columns<std::vector<double>>(
      pieces, frames, m.Ncols(), mask, 0.0, [&](int64_t first, int64_t count, std::vector<double>& scratch) {
        scratch.assign(m.Store() + first * frames, m.Store() + (first + count) * frames);
        return static_cast<const double*>(scratch.data());
      });
  wrong = 0;
  for (int64_t i = 0; i < pieces.totalElements(); ++i) wrong += pieces.fbegin()[i] != expected[i] ? 1 : 0;
  EXPECT_EQ(wrong, 0);
  const int64_t columns = m.Ncols();
  // However the columns are divided, the piece holding the last one ends at columns, beyond
  // columns / 2, so the error is certain to occur. The scratch type is a mere placeholder, since
  // the pointer leads straight into the matrix.
  EXPECT_THROW(set_masked_columns<char>(pieces, frames, columns, mask, 0.0,
                                        [&](int64_t first, int64_t count, char&) -> const double* {
                                          if (first + count > columns / 2) throw std::runtime_error("unreadable");
                                          return m.Store() + first * frames;
                                        }),
               std::runtime_error);
}

TEST(VolumeMatrixShapes, ZeroColumnMatrixFillsTheMaskGrid)
{
  volume<short> mask(3, 2, 1);
  for (int i = 0; i < 6; ++i) mask.nsfbegin()[i] = 0;
  mask.setdims(1.5, 2.5, 3.5, 4.5);
  volume<short> target;
  // No voxel is inside, which agrees with zero columns. The two rows still set the frame count,
  // the mask supplies the grid and all four dimensions, and every element becomes the pad value 4.
  target.setmatrix(Matrix(2, 0), mask, 4, true);
  EXPECT_EQ(target.xsize(), 3);
  EXPECT_EQ(target.tsize(), 2);
  EXPECT_EQ(target.xdim(), 1.5f);
  EXPECT_EQ(target.tdim(), 4.5f);
  for (int64_t i = 0; i < target.totalElements(); ++i) EXPECT_EQ(target.fbegin()[i], 4);
}

TEST(VolumeMatrixShapes, FlattenedFramesAndMaskedInsertion)
{
  volume<float> vol(3, 2, 1);
  for (int i = 0; i < 6; ++i) vol.nsfbegin()[i] = 10.0f + i;
  volume<float> mask(3, 2, 1);
  const float maskValues[6] = {0, 0.3f, 1, 0, 1, 0.5f};
  for (int i = 0; i < 6; ++i) mask.nsfbegin()[i] = maskValues[i];

  // Without a mask the result is one column with a row per voxel, in buffer order, so row 6 is the
  // last voxel, 10 + 5 = 15.
  const Matrix all = vol.vec();
  ASSERT_EQ(all.Nrows(), 6);
  EXPECT_EQ(all(6, 1), 15.0);
  // The masked form keeps one row per voxel and puts 0 where the mask is 0. A compacted result
  // would have 11 in its first row.
  const Matrix masked = vol.vec(mask);
  EXPECT_EQ(masked(1, 1), 0.0);
  EXPECT_EQ(masked(2, 1), 11.0);  // 0.3 counts here but not in matrix()
  EXPECT_EQ(vol.matrix(mask, true).Ncols(), 2);

  volume<float> back(3, 2, 1);
  back.insert_vec(ColumnVector(all));
  EXPECT_EQ(back.value(2, 1, 0), 15.0f);
  // Four values cannot fill six voxels.
  expectImageError([&] { back.insert_vec(ColumnVector(4)); }, 3,
                   "volume<T>::insert_vec: Size mismatch between ColumnVector and image volume");

  // Masked insertion takes one value per matrix column, in column order.
  ColumnVector compact(2);
  compact(1) = 7;
  compact(2) = 8;
  // Starts empty, so the insertion has to give it the mask's grid.
  volume<float> into;
  into.insert_vec(compact, mask);
  ASSERT_EQ(into.xsize(), 3);
  // Voxels 2 and 4 lie above the threshold and take 7 and 8 in turn; 0.3 and 0.5 do not count
  // here, and the rest is filled with 0.
  const float expected[6] = {0, 0, 7, 0, 8, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(into.fbegin()[i], expected[i]) << i;
  expectImageError([&] { into.insert_vec(ColumnVector(3), mask); }, 3,
                   "volume<T>::insert_vec: Size mismatch between ColumnVector and mask volume");

  volume<float> fourD(3, 2, 1, 2);
  expectImageError([&] { fourD.vec(); }, 7, "volume<T>::vec: input vol must be 3D");
  expectImageError([&] { vol.vec(volume<float>(2, 2, 1)); }, 3, "volume<T>::vec: Mask and volume of different size");
}

TEST(VolumeMatrixShapes, TimeSeriesRowsAndColumns)
{
  volume<int> vol(3, 2, 2, 4);
  for (int64_t i = 0; i < vol.totalElements(); ++i) vol.nsfbegin()[i] = static_cast<int>(i);
  const Matrix ts = vol.voxelts(1, 1, 1);
  ASSERT_EQ(ts.Nrows(), 4);
  // Voxel (1,1,1) is element 1 + 3 * (1 + 2 * 1) = 10 of a frame of 12, so its value at t = 2 is
  // 10 + 24 = 34.
  EXPECT_EQ(ts(3, 1), 10.0 + 2 * 12);
  ColumnVector series(4);
  // Stored into an int volume, 1.9 is cut to 1, not rounded to 2.
  series = 1.9;
  vol.setvoxelts(series, 2, 0, 1);
  EXPECT_EQ(vol.value(2, 0, 1, 3), 1);
  // A series needs one value per frame, four here. The next two calls use the first invalid x and
  // the first invalid y.
  expectImageError([&] { vol.setvoxelts(ColumnVector(3), 0, 0, 0); }, 3, "setvoxelts - incorrectly sized vector");
  expectImageError([&] { vol.setvoxelts(series, 3, 0, 0); }, 3, "setvoxelts: index out of range");
  expectImageError([&] { vol.voxelts(0, 2, 0); }, 3, "voxelts: index out of range");
  // An empty volume is an exception to the range check: it returns an empty series although no
  // voxel (0,0,0) exists.
  EXPECT_EQ(volume<int>().voxelts(0, 0, 0).Nrows(), 0);

  // A row runs along x at a given y and z, in the first frame: its third value is element 2 + 3 *
  // (1 + 2 * 1) = 11.
  const ColumnVector row = vol.ExtractRow(1, 1);
  ASSERT_EQ(row.Nrows(), 3);
  EXPECT_EQ(row(3), 11.0);
  // A column runs along y at a given x and z, so the second value is voxel (2,1,0), element 2 + 3
  // = 5.
  const ColumnVector column = vol.ExtractColumn(2, 0);
  ASSERT_EQ(column.Nrows(), 2);
  EXPECT_EQ(column(2), 5.0);
  ColumnVector newRow(3);
  newRow = -4.2;
  vol.SetRow(0, 1, newRow);
  EXPECT_EQ(vol.value(2, 0, 1), -4);
  ColumnVector newColumn(2);
  newColumn = 3.0;
  vol.SetColumn(0, 0, newColumn);
  EXPECT_EQ(vol.value(0, 1, 0), 3);

  // Range and length are separate checks with messages of their own: a row needs 3 values, a
  // column 2, and the indices start at 0.
  expectImageError([&] { vol.ExtractRow(2, 0); }, 3, "ExtractRow: index out of range");
  expectImageError([&] { vol.ExtractColumn(0, 2); }, 3, "ExtractColumn: index out of range");
  expectImageError([&] { vol.SetRow(2, 0, newRow); }, 3, "SetRow: index out of range");
  expectImageError([&] { vol.SetRow(0, 0, ColumnVector(4)); }, 3, "SetRow: mismatched row vector");
  expectImageError([&] { vol.SetColumn(3, 0, newColumn); }, 3, "SetColumn: index out of range");
  expectImageError([&] { vol.SetColumn(0, 0, ColumnVector(3)); }, 3, "SetColumn: mismatched column vector");
}

TEST(VolumeMatrixShapes, MaskCountRule)
{
  volume<double> mask(2, 2, 1, 2);
  const double values[8] = {0.5, 0.5000001, std::nan(""), 1, 0, 0, 2, -1};
  for (int i = 0; i < 8; ++i) mask.nsfbegin()[i] = values[i];
  // Every frame counts, and a NaN counts for the statistics.
  EXPECT_EQ(no_mask_voxels(mask), 4);
  EXPECT_EQ(no_mask_voxels(volume<double>()), 0);
}
