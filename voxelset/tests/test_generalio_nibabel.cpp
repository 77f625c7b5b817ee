// Volumes read from nibabel-written files and saved again keep, in nibabel, their affine and
// voxel values, for both left-right orders and for a scaled integer file. The inputs are made by
// nibabel_volumes.py at test time; without a python3 that has nibabel the test is skipped.
#include "voxelset/generalio.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace VOXELSET;

namespace {

std::string scriptPath() {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/') + 1) + "nibabel_volumes.py";
}

std::string pythonWithNibabel() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import nibabel, numpy' > /dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

std::vector<double> readDoubles(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<double> values;
  double v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof(v))) values.push_back(v);
  return values;
}

}  // namespace

TEST(NibabelVolumes, SavedVolumesKeepAffineAndValues) {
  const std::string python = pythonWithNibabel();
  if (python.empty()) GTEST_SKIP() << "skipped: no python3 with nibabel and numpy (install python3-nibabel)";
  std::string pattern = (std::filesystem::temp_directory_path() / "nibabel_volumes_XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  ASSERT_EQ(std::system((python + " " + scriptPath() + " make " + dir).c_str()), 0);

  for (const std::string name : {"neuro", "radio"}) {
    SCOPED_TRACE(name);
    volume<double> v;
    read_volume(v, dir + "/" + name);
    ASSERT_EQ(v.xsize(), 6);
    ASSERT_EQ(v.tsize(), 3);
    const bool neurological = name == "neuro";
    EXPECT_EQ(v.RadiologicalFile, !neurological);
    // nibabel's values in file order; memory is radiological, so a neurological file is flipped in x
    const std::vector<double> expected = readDoubles(dir + "/" + name + ".values");
    ASSERT_EQ(expected.size(), static_cast<size_t>(v.totalElements()));
    double worst = 0;
    for (int64_t t = 0; t < v.tsize(); ++t)
      for (int64_t z = 0; z < v.zsize(); ++z)
        for (int64_t y = 0; y < v.ysize(); ++y)
          for (int64_t x = 0; x < v.xsize(); ++x) {
            const int64_t fx = neurological ? v.xsize() - 1 - x : x;
            const double e = expected[static_cast<size_t>(fx + 6 * (y + 5 * (z + 4 * t)))];
            worst = std::max(worst, std::fabs(v(x, y, z, t) - e) / std::max(1.0, std::fabs(e)));
          }
    EXPECT_LT(worst, 1e-6) << "values as nibabel scales them";
    ASSERT_EQ(save_basic_volume(v, dir + "/" + name + "_out", 101), 0);
  }
  EXPECT_EQ(std::system((python + " " + scriptPath() + " check " + dir).c_str()), 0);
  std::filesystem::remove_all(dir);
}
