// Sampling and voxel-to-world matrices, left-right order and axis permutations.
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cstdlib>
#include <vector>

#include "test_support.h"
#include "voxelset/voxelset.h"

using namespace VOXELSET;
using voxelset_test::affine;
using voxelset_test::expectImageError;

namespace {

arma::vec world(const Matrix& form, double x, double y, double z)
{
  return static_cast<const arma::mat&>(form) * arma::vec{x, y, z, 1.0};
}

// 4x3x2 volume of 2 frames; each element holds its own linear index, so a moved
// voxel tells where it came from.
volume<double> labelled()
{
  volume<double> v(4, 3, 2, 2);
  for (int64_t i = 0; i < v.totalElements(); ++i) v.nsfbegin()[i] = static_cast<double>(i);
  v.setdims(2.0f, 3.0f, 4.0f, 1.5f);
  v.set_sform(2, affine({{0.0, -3.0, 0.5, 10.0}, {2.0, 0.0, 0.2, -4.0}, {0.1, 0.3, 4.0, 7.0}}));
  v.set_qform(1, affine({{-2.0, 0.0, 0.0, 30.0}, {0.0, 3.0, 0.0, -5.0}, {0.0, 0.0, 4.0, 2.0}}));
  return v;
}

}  // namespace

TEST(Geometry, EveryAxisPermutationKeepsWorldPositions)
{
  const volume<double> original = labelled();
  const int perms[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
  const int64_t oldSizes[3] = {4, 3, 2};
  const float oldDims[3] = {2.0f, 3.0f, 4.0f};
  for (const auto& perm : perms)
    for (int signs = 0; signs < 8; ++signs)
      for (bool keepLR : {false, true}) {
        const int codes[3] = {(signs & 1) ? -perm[0] : perm[0], (signs & 2) ? -perm[1] : perm[1],
                              (signs & 4) ? -perm[2] : perm[2]};
        volume<double> v(original);
        v.swapdimensions(codes[0], codes[1], codes[2], keepLR);
        SCOPED_TRACE(testing::Message() << codes[0] << "," << codes[1] << "," << codes[2] << " keep " << keepLR);
        for (int r = 0; r < 3; ++r) {
          EXPECT_EQ(v.size(r + 1), oldSizes[perm[r] - 1]);
        }
        EXPECT_EQ(v.xdim(), oldDims[perm[0] - 1]);
        EXPECT_EQ(v.ydim(), oldDims[perm[1] - 1]);
        EXPECT_EQ(v.zdim(), oldDims[perm[2] - 1]);
        EXPECT_EQ(v.tsize(), 2);
        EXPECT_EQ(v.sform_code(), 2);
        EXPECT_EQ(v.qform_code(), 1);
        if (keepLR) {
          EXPECT_EQ(arma::det(static_cast<const arma::mat&>(v.StandardSpaceCoordMat)) < 0,
                    arma::det(static_cast<const arma::mat&>(original.StandardSpaceCoordMat)) < 0);
        }
        for (int64_t t = 0; t < 2; ++t)
          for (int64_t k = 0; k < v.zsize(); ++k)
            for (int64_t j = 0; j < v.ysize(); ++j)
              for (int64_t i = 0; i < v.xsize(); ++i) {
                const auto from = original.ptrToCoord(static_cast<uint64_t>(v.value(i, j, k, t)));
                ASSERT_EQ(from[3], t);
                for (bool useSform : {true, false}) {
                  const Matrix& before = useSform ? original.StandardSpaceCoordMat : original.RigidBodyCoordMat;
                  const Matrix& after = useSform ? v.StandardSpaceCoordMat : v.RigidBodyCoordMat;
                  const arma::vec expected = world(before, from[0], from[1], from[2]);
                  const arma::vec actual = world(after, i, j, k);
                  ASSERT_LT(arma::abs(expected - actual).max(), 1e-9) << "voxel " << i << "," << j << "," << k;
                }
              }
      }
}

TEST(Geometry, SwapLRorderExchangesColumnsAndShiftsTheForms)
{
  volume<double> v = labelled();
  const Matrix oldSform = v.sform_mat();
  const Matrix flip = v.swapmat(-1, 2, 3);
  EXPECT_EQ(flip(1, 4), 6.0);
  EXPECT_EQ(flip(1, 1), -1.0);
  v.swapLRorder();
  for (int t = 0; t < 2; ++t)
    for (int z = 0; z < 2; ++z)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          EXPECT_EQ(v.value(x, y, z, t), (3 - x) + 4 * (y + 3 * (z + 2 * t)));
          EXPECT_LT(arma::abs(world(v.sform_mat(), x, y, z) - world(oldSform, 3 - x, y, z)).max(), 1e-12);
        }

  volume<double> header = labelled();
  header.swapLRorder(true);
  EXPECT_EQ(header.value(0, 0, 0), 0.0);
  EXPECT_LT(arma::abs(world(header.sform_mat(), 0, 0, 0) - world(oldSform, 3, 0, 0)).max(), 1e-12);
}

TEST(Geometry, SwapXYOnFourByThreeByTwo)
{
  volume<double> v = labelled();
  const volume<double> before(v);
  v.swapdimensions(2, 1, 3, false);
  EXPECT_EQ(v.xsize(), 3);
  EXPECT_EQ(v.ysize(), 4);
  EXPECT_EQ(v.xdim(), 3.0f);
  EXPECT_EQ(v.ydim(), 2.0f);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(v.value(j, i, k, 1), before.value(i, j, k, 1));
  volume<double> texts = labelled();
  texts.swapdimensions("y", "x", "z");
  EXPECT_EQ(texts.value(2, 3, 1, 1), v.value(2, 3, 1, 1));
}

TEST(Geometry, InvalidPermutationsChangeNothing)
{
  volume<double> v = labelled();
  expectImageError([&] { v.swapdimensions(1, 1, 3, false); }, 8,
                   "Dimension numbers were not a permutation in swapdimensions");
  expectImageError([&] { v.swapdimensions("x", "q", "z", false); }, 8,
                   "Invalid dimension numbers entered to swapdimensions");
  expectImageError([&] { v.swapdimensions(1, 2, 4, false); }, 8,
                   "Invalid dimension numbers entered to swapdimensions");
  EXPECT_EQ(v.xsize(), 4);
  EXPECT_EQ(v.value(1, 0, 0), 1.0);
  EXPECT_EQ(dimarg("-y"), -2);
  EXPECT_EQ(dimarg("z-"), -3);
  EXPECT_EQ(dimarg("X"), 0);
}

TEST(Geometry, LeftRightOrder)
{
  const Matrix negative = affine({{-2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}});
  const Matrix positive = affine({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}});
  const Matrix degenerate = affine({{0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}});
  struct Case {
    int scode;
    const Matrix* sform;
    int qcode;
    const Matrix* qform;
    int expected;
  };
  const Case cases[] = {
      {0, &positive, 0, &positive, -1}, {0, &positive, 1, &positive, 1},  {0, &positive, 1, &negative, -1},
      {2, &negative, 0, &positive, -1}, {2, &positive, 1, &positive, 1},  {2, &positive, 1, &negative, 0},
      {2, &degenerate, 0, &positive, -101}, {0, &positive, 1, &degenerate, -101},
  };
  for (const Case& c : cases) {
    volume<float> v(2, 2, 2);
    v.set_sform(c.scode, *c.sform);
    v.set_qform(c.qcode, *c.qform);
    EXPECT_EQ(v.left_right_order(), c.expected) << c.scode << " " << c.qcode;
  }
}

TEST(Geometry, RadiologicalAndNeurologicalConversions)
{
  const Matrix positive = affine({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}});
  volume<int> v(3, 1, 1);
  for (int x = 0; x < 3; ++x) v.value(x, 0, 0) = x;
  v.set_qform(1, positive);
  v.set_sform(1, positive);
  EXPECT_EQ(v.left_right_order(), 1);
  v.makeradiological();
  EXPECT_EQ(v.left_right_order(), -1);
  EXPECT_EQ(v.value(0, 0, 0), 2);
  v.makeradiological();  // already radiological
  EXPECT_EQ(v.value(0, 0, 0), 2);
  v.makeneurological();
  EXPECT_EQ(v.left_right_order(), 1);
  EXPECT_EQ(v.value(0, 0, 0), 0);
  v.setLRorder(-1);
  EXPECT_EQ(v.value(0, 0, 0), 2);

  // Orders 0 and -101 are left alone.
  volume<int> mixed(v);
  mixed.set_sform(1, affine({{-2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}}));
  mixed.set_qform(1, positive);
  ASSERT_EQ(mixed.left_right_order(), 0);
  mixed.makeradiological();
  mixed.makeneurological();
  EXPECT_EQ(mixed.value(0, 0, 0), 2);
  EXPECT_EQ(mixed.sform_mat()(1, 1), -2.0);
}

TEST(Geometry, SamplingAndVoxelToWorldMatrices)
{
  volume<float> v(5, 2, 2);
  v.setdims(2, 3, 4);
  const Matrix sampling = v.sampling_mat();
  EXPECT_EQ(sampling(1, 1), 2.0);
  EXPECT_EQ(sampling(3, 3), 4.0);
  EXPECT_EQ(sampling(4, 4), 1.0);
  EXPECT_EQ(sampling(1, 4), 0.0);
  EXPECT_EQ(v.voxelsetvox2mm_mat()(2, 2), 3.0);
  const Matrix q = affine({{-1, 0, 0, 9}, {0, 1, 0, 0}, {0, 0, 1, 0}});
  v.set_qform(1, q);
  EXPECT_EQ(v.voxelsetvox2mm_mat()(1, 4), 9.0);
  v.set_sform(1, affine({{-1, 0, 0, 7}, {0, 1, 0, 0}, {0, 0, 1, 0}}));
  EXPECT_EQ(v.voxelsetvox2mm_mat()(1, 4), 7.0);

  EXPECT_EQ(v.niftivox2voxelsetvox_mat()(1, 1), 1.0);  // radiological file
  v.RadiologicalFile = false;
  const Matrix fileToMemory = v.niftivox2voxelsetvox_mat();
  EXPECT_EQ(fileToMemory(1, 1), -1.0);
  EXPECT_EQ(fileToMemory(1, 4), 4.0);
  EXPECT_EQ(fileToMemory(2, 2), 1.0);
}
