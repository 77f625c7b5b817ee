// Voxel-wise functions, kernels, masks, scalar helpers and the labelling building blocks.
#include "voxelset/voxelsetfns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "test_support.h"

using namespace VOXELSET;
using voxelset_test::expectImageError;
using voxelset_test::filled;
using voxelset_test::valuesOf;

namespace {

double kernelSum(const volume<float>& k)
{
  double s = 0;
  for (const float* p = k.fbegin(); p != k.fend(); ++p) s += *p;
  return s;
}

}  // namespace

TEST(VoxelFunctions, SquareRootOfEveryElementOrOfTheFirstFrame)
{
  // The expected six values show that filled repeats a short list, here once per frame. Negative
  // input gives 0, not NaN.
  volume<short> s = filled<short>({-4, 0, 9}, 3, 1, 1, 2);
  s.setdims(2, 3, 4, 5);
  const volume<float> rs = sqrt(s);
  EXPECT_EQ(valuesOf(rs), (std::vector<double>{0, 0, 3, 0, 0, 3}));
  EXPECT_FLOAT_EQ(rs.ydim(), 3.0f);
  EXPECT_EQ(rs.tsize(), 2);
  EXPECT_EQ(valuesOf(sqrt(filled<char>({100, -1}, 2, 1, 1))), (std::vector<double>{10, 0}));
  EXPECT_EQ(valuesOf(sqrt(filled<int>({1000000}, 1, 1, 1))), (std::vector<double>{1000}));
  EXPECT_EQ(valuesOf(sqrt(filled<float>({2.25, std::nan("")}, 2, 1, 1))), (std::vector<double>{1.5, 0}));

  // For double only the first frame is rooted: 16 and -1 become 4 and 0, while 4 and 9 in the
  // second frame pass through as they are.
  const volume<double> rd = sqrt(filled<double>({16, -1, 4, 9}, 2, 1, 1, 2));
  EXPECT_EQ(valuesOf(rd), (std::vector<double>{4, 0, 4, 9}));
  EXPECT_EQ(sqrt(volume<double>()).totalElements(), 0);
}

TEST(VoxelFunctions, MagnitudePhaseAndBackOverTheFirstFrame)
{
  volume<float> re = filled<float>({3, 0, -1, 7}, 2, 1, 1, 2);
  re.setdims(2, 2, 2);
  const volume<float> im = filled<float>({4, 1, 0, 7}, 2, 1, 1, 2);
  // abs combines the first frame and takes later frames from its first argument: 3 and 4 give 5, 0
  // and 1 give 1, and the second frame stays -1 and 7.
  const volume<float> magnitude = abs(re, im);
  const volume<float> angle = phase(re, im);
  EXPECT_EQ(valuesOf(magnitude), (std::vector<double>{5, 1, -1, 7}));
  EXPECT_FLOAT_EQ(magnitude.xdim(), 2.0f);
  EXPECT_FLOAT_EQ(angle.fbegin()[1], static_cast<float>(M_PI / 2));
  EXPECT_FLOAT_EQ(angle.fbegin()[0], std::atan2(4.0f, 3.0f));
  const volume<float> backRe = real(magnitude, angle);
  const volume<float> backIm = imag(magnitude, angle);
  EXPECT_NEAR(backRe.fbegin()[0], 3, 1e-5);
  EXPECT_NEAR(backIm.fbegin()[0], 4, 1e-5);
  EXPECT_NEAR(backRe.fbegin()[1], 0, 1e-6);
  EXPECT_NEAR(backIm.fbegin()[1], 1, 1e-6);

  // A smaller second volume is read through its extrapolation.
  const volume<float> small = filled<float>({4}, 1, 1, 1);
  // Voxel 1 does not exist in the one-voxel volume and reads as 0 there, so the second result is
  // sqrt(9 + 0) = 3 instead of 5.
  EXPECT_EQ(valuesOf(abs(filled<float>({3, 3}, 2, 1, 1), small)), (std::vector<double>{5, 3}));
  small.setextrapolationmethod(boundsexception);
  testing::internal::CaptureStderr();
  EXPECT_THROW(abs(filled<float>({3, 3}, 2, 1, 1), small), std::runtime_error);
  testing::internal::GetCapturedStderr();
}

TEST(Kernels, GaussiansSumToOneOrAreImpulses)
{
  // A radius of 2 gives 2*2 + 1 = 5 entries with the peak at entry 3. With sigma 1 the ends lie
  // two steps out, hence the ratio exp(-4/2).
  const ColumnVector g = gaussian_kernel1D(1, 2);
  ASSERT_EQ(g.Nrows(), 5);
  EXPECT_NEAR(g.Sum(), 1.0, 1e-7);
  EXPECT_NEAR(g(1) / g(3), std::exp(-2.0), 1e-7);
  EXPECT_NEAR(g(2) / g(3), std::exp(-0.5), 1e-7);
  EXPECT_EQ(g(1), g(5));
  const ColumnVector impulse = gaussian_kernel1D(0, 3);
  ASSERT_EQ(impulse.Nrows(), 7);
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(impulse(i), i == 4 ? 1.0 : 0.0);
  EXPECT_EQ(gaussian_kernel1D(1, -2).Nrows(), 1);
  expectImageError([] { gaussian_kernel1D(1, std::numeric_limits<int>::max()); }, 30, "Kernel size out of range");

  const volume<float> g2 = gaussian_kernel2D(1.5, 3);
  EXPECT_EQ(g2.xsize(), 7);
  EXPECT_EQ(g2.zsize(), 1);
  EXPECT_NEAR(kernelSum(g2), 1.0, 1e-5);
  EXPECT_NEAR(g2(4, 3, 0) / g2(3, 3, 0), std::exp(-1.0 / 4.5), 1e-5);
  EXPECT_EQ(valuesOf(gaussian_kernel2D(2, 0)), (std::vector<double>{1}));

  const volume<float> g3 = gaussian_kernel3D(1, 1);
  EXPECT_EQ(g3.zsize(), 3);
  EXPECT_NEAR(kernelSum(g3), 1.0, 1e-5);
  EXPECT_NEAR(g3(0, 0, 0) / g3(1, 1, 1), std::exp(-1.5), 1e-5);
  const volume<float> i3 = gaussian_kernel3D(0, 1);
  EXPECT_EQ(kernelSum(i3), 1.0);
  EXPECT_EQ(i3(1, 1, 1), 1.0f);
}

TEST(Kernels, MillimetreKernelsFollowTheVoxelSizes)
{
  // Sigma is in millimetres and the peak stays 1, with no scaling to unit sum. The neighbour is 2
  // mm away, so its weight is exp(-4/2).
  const volume<float> g = gaussian_kernel3D(1, 2, 2, 2, 3);
  EXPECT_EQ(g.xsize(), 5);
  EXPECT_EQ(g.zsize(), 5);
  EXPECT_EQ(g(2, 2, 2), 1.0f);
  EXPECT_FLOAT_EQ(g(3, 2, 2), std::exp(-2.0f));
  // The reach is 2 sigmas of 2 mm, so 4 mm: 4, 2 and 1 voxels along x, y and z, and sizes of 9, 5
  // and 3.
  const volume<float> anisotropic = gaussian_kernel3D(2, 1, 2, 4, 2);
  EXPECT_EQ(anisotropic.xsize(), 9);
  EXPECT_EQ(anisotropic.ysize(), 5);
  EXPECT_EQ(anisotropic.zsize(), 3);

  const volume<float> sphere = spherical_kernel(2, 1, 1, 1);
  EXPECT_EQ(sphere.xsize(), 5);
  // 33 is the number of whole-number offsets with squared length at most 4: 1 + 6 + 12 + 8 + 6 for
  // squared lengths 0 to 4. The surface itself counts, as (2, 2, 0) shows.
  EXPECT_EQ(kernelSum(sphere), 33.0);
  EXPECT_EQ(sphere(2, 2, 0), 1.0f);
  EXPECT_EQ(sphere(1, 1, 0), 0.0f);
  const volume<float> flat = spherical_kernel(2, 1, 1, 3);
  EXPECT_EQ(flat.zsize(), 3);

  EXPECT_EQ(valuesOf(box_kernel(3, 1, 1, 1)), std::vector<double>(27, 1.0));
  EXPECT_EQ(box_kernel(1.9f, 1, 1, 1).totalElements(), 1);
  const volume<float> box = box_kernel(2, 3, 4);
  EXPECT_EQ(box.zsize(), 4);
  EXPECT_EQ(valuesOf(box), std::vector<double>(24, 1.0));

  expectImageError([] { gaussian_kernel3D(1, 0, 1, 1, 3); }, 30, "Kernel voxel sizes must be positive");
  expectImageError([] { spherical_kernel(2, 1, -1, 1); }, 30, "Kernel voxel sizes must be positive");
  // NaN is false in every ordered comparison, so a check written as size <= 0 would let it pass;
  // this case holds the check to the stricter form.
  expectImageError([] { box_kernel(3, 1, 1, std::nanf("")); }, 30, "Kernel voxel sizes must be positive");
  expectImageError([] { box_kernel(1e30f, 1e-30f, 1, 1); }, 30, "Kernel size out of range");
}

TEST(Masks, BlurMaskForAChangeOfVoxelSize)
{
  ColumnVector m;
  make_blur_mask(m, 2, 1);
  ASSERT_EQ(m.Nrows(), 3);
  EXPECT_NEAR(m(1), 0.2930, 1e-4);
  EXPECT_NEAR(m(2), 0.4141, 1e-4);
  EXPECT_NEAR(m(3), 0.2930, 1e-4);
  make_blur_mask(m, 4, 1);
  ASSERT_EQ(m.Nrows(), 5);
  EXPECT_NEAR(m.Sum(), 1.0, 1e-12);
  // These ratios ask for no blurring: close to 1, below 1, or with an initial size of 0 to divide
  // by. Each must give the single weight 1.
  const struct {
    float final_dim, init_dim;
  } unchanged[] = {{1.1f, 1}, {1.05f, 1}, {2, 0}, {0.5f, 1}};
  for (const auto& c : unchanged) {
    make_blur_mask(m, c.final_dim, c.init_dim);
    ASSERT_EQ(m.Nrows(), 1) << c.final_dim << " " << c.init_dim;
    EXPECT_EQ(m(1), 1.0);
  }
}

TEST(Masks, GradientMasksAlongEachAxis)
{
  volume<float> mx, my, mz;
  make_grad_masks(mx, my, mz);
  ASSERT_EQ(mx.totalElements(), 27);
  // The weight drops by a factor of 3 for each step off the axis: 3 at the face centre, 1 at the
  // edge, 1/3 at the corner, with the sign following the axis.
  EXPECT_EQ(mx(2, 1, 1), 3.0f);
  EXPECT_EQ(mx(0, 1, 1), -3.0f);
  EXPECT_EQ(mx(2, 0, 1), 1.0f);
  EXPECT_FLOAT_EQ(mx(0, 2, 2), -1.0f / 3.0f);
  EXPECT_EQ(mx(1, 2, 2), 0.0f);
  EXPECT_EQ(my(1, 2, 1), 3.0f);
  EXPECT_EQ(my(2, 0, 1), -1.0f);
  EXPECT_EQ(mz(1, 1, 0), -3.0f);
  EXPECT_FLOAT_EQ(mz(2, 2, 2), 1.0f / 3.0f);
  EXPECT_EQ(kernelSum(mx), 0.0);
}

TEST(ScalarFunctions, LengthAndBaseTwoLogarithm)
{
  EXPECT_EQ(length(3, 4), 5.0f);
  EXPECT_EQ(vyrlog2(8), 3.0f);
  EXPECT_EQ(vyrlog2(1), 0.0f);
  rowentry a{1, 2, 3, 1.0f}, b{0, 0, 0, 2.0f}, n{0, 0, 0, std::nanf("")};
  EXPECT_TRUE(rowentry_lessthan(a, b));
  EXPECT_FALSE(rowentry_lessthan(b, a));
  EXPECT_FALSE(rowentry_lessthan(a, n));
  EXPECT_FALSE(rowentry_lessthan(n, a));
}

TEST(Labelling, BackNeighboursOfARasterScan)
{
  // A raster scan has already visited half of the neighbours, so 6, 18 and 26 give 3, 9 and 13; a
  // number such as 8 gives an empty list.
  EXPECT_EQ(backConnectivity(6).size(), 3u);
  EXPECT_EQ(backConnectivity(18).size(), 9u);
  EXPECT_EQ(backConnectivity(8).size(), 0u);
  const std::vector<offset> all = backConnectivity(26);
  ASSERT_EQ(all.size(), 13u);
  // Every offset lies before the voxel in raster order, and none repeats.
  for (size_t i = 0; i < all.size(); ++i) {
    const offset& o = all[i];
    // Reads the offset as base-3 digits, so the sign follows z first, then y, then x: (1, -1, 0)
    // gives 1 - 3 = -2, which is before the voxel.
    EXPECT_LT(o.x + 3 * (o.y + 3 * o.z), 0) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(all[j].x == o.x && all[j].y == o.y && all[j].z == o.z);
  }
  EXPECT_EQ(all[3].x, -1);
  EXPECT_EQ(all[5].y, 1);
  EXPECT_EQ(all[12].x, 1);
  EXPECT_EQ(all[12].y, -1);
}

TEST(Labelling, RelabelJoinsEquivalentLabelsInOrder)
{
  volume<int> labels = filled<int>({1, 2, 0, 3, 4, 4, 2, 0}, 4, 2, 1, 2);
  std::vector<int> a, b;
  // Pairs 2-4 and 3-1 form the classes {1, 3} and {2, 4}, numbered 1 and 2 by their smallest
  // label. The first frame then holds two voxels of 1 and four of 2.
  addpair2set(2, 4, a, b);
  addpair2set(3, 1, a, b);
  EXPECT_EQ(a, (std::vector<int>{2, 3}));
  ColumnVector sizes;
  relabel_components_uniquely(labels, a, b, sizes);
  // First frame renumbered; the second keeps its values.
  EXPECT_EQ(valuesOf(labels), (std::vector<double>{1, 2, 0, 1, 2, 2, 2, 0, 1, 2, 0, 3, 4, 4, 2, 0}));
  ASSERT_EQ(sizes.Nrows(), 2);
  EXPECT_EQ(sizes(1), 2);
  EXPECT_EQ(sizes(2), 4);

  volume<int> unpaired = filled<int>({3, 1, 3, 2, 0}, 5, 1, 1);
  relabel_components_uniquely(unpaired, {}, {}, sizes);
  EXPECT_EQ(valuesOf(unpaired), (std::vector<double>{3, 1, 3, 2, 0}));
  ASSERT_EQ(sizes.Nrows(), 3);
  EXPECT_EQ(sizes(3), 2);

  // A chain joined from its far end: 5-4, 4-3, 3-1 all become 1.
  volume<int> chain = filled<int>({5, 4, 3, 2, 1}, 5, 1, 1);
  relabel_components_uniquely(chain, {5, 4, 3}, {4, 3, 1});
  // Label 2 is in no pair, so it stays a class of its own and takes the next number.
  EXPECT_EQ(valuesOf(chain), (std::vector<double>{1, 1, 1, 2, 1}));

  volume<int> background = filled<int>({0, -1}, 2, 1, 1);
  relabel_components_uniquely(background, {}, {}, sizes);
  EXPECT_EQ(sizes.Nrows(), 0);
  EXPECT_EQ(valuesOf(background), (std::vector<double>{0, -1}));

  volume<int> bad = filled<int>({1, 2}, 2, 1, 1);
  EXPECT_THROW(relabel_components_uniquely(bad, {1}, {7}), std::logic_error);
}

TEST(Labelling, ParentChainsAndFirstNonzeroRow)
{
  // Each row holds the parent of its label, 1-based, and -1 marks a root. Label 3 goes to 2 (2.2
  // counts as 2) and on to 1; a NaN parent ends the walk at once.
  Matrix map(4, 1);
  map(1, 1) = -1;
  map(2, 1) = 1;
  map(3, 1) = 2.2;
  map(4, 1) = std::nan("");
  int idx = 3;
  get_parent_label(idx, map);
  EXPECT_EQ(idx, 1);
  idx = 4;
  get_parent_label(idx, map);
  EXPECT_EQ(idx, 4);
  idx = 5;
  EXPECT_THROW(get_parent_label(idx, map), std::logic_error);

  Matrix column(4, 1);
  column(1, 1) = 0;
  column(2, 1) = 0;
  column(3, 1) = 5;
  column(4, 1) = 0;
  EXPECT_EQ(find_first_nonzero(column), 3);
  column(3, 1) = 0;
  EXPECT_EQ(find_first_nonzero(column), -1);
  // NaN differs from 0, so it counts as non-zero. The result is a 1-based row, or -1 when there is
  // none.
  column(2, 1) = std::nan("");
  EXPECT_EQ(find_first_nonzero(column), 2);
  EXPECT_EQ(find_first_nonzero(Matrix()), -1);
}
