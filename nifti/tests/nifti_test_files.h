// What the NIfTI reader tests share: a temporary folder, whole files as bytes, loads into one struct,
// and the text of a reader's error.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "nifti/NiftiZen.h"

namespace NiftiTest {

// Gives tests a scratch folder that lives as long as its TempDir, and turns files, images and
// failures into plain values they can compare. The two loaders copy the voxels into a Loaded and
// free the library's buffer, so a result outlives both buffer and file.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the string must be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "nifti_test_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failed deletion without throwing filesystem_error,
    // which would end the program if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<NiftiIO::NiftiExtension> twoExtensions() {
  // Each size counts 8 bytes of size and code plus the data: 8 + 24 = 32 and 8 + 40 = 48, both
  // multiples of 16 as NIfTI requires.
  return {NiftiIO::NiftiExtension(32, 6, std::vector<char>(24, 'a')),
          NiftiIO::NiftiExtension(48, 4, std::vector<char>(40, 'b'))};
}

struct Loaded {
  NiftiIO::NiftiHeader header;
  std::vector<char> data;
  std::vector<NiftiIO::NiftiExtension> extensions;
};

inline Loaded loadWhole(const std::string& name) {
  Loaded l;
  char* buffer = nullptr;
  l.header = NiftiIO::loadImage(name, buffer, l.extensions, true);
  std::unique_ptr<char[]> owned(buffer);
  l.data.assign(buffer, buffer + l.header.nElements() * NiftiIO::bytesPerVoxel(l.header));
  return l;
}

// A region (14 bounds as loadImageROI takes them; all -1 is the whole image).
inline Loaded loadRegion(const std::string& name, const std::vector<int64_t>& b) {
  Loaded l;
  char* buffer = nullptr;
  l.header = NiftiIO::loadImageROI(name, buffer, l.extensions, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8],
                                   b[9], b[10], b[11], b[12], b[13]);
  std::unique_ptr<char[]> owned(buffer);
  size_t n = NiftiIO::bytesPerVoxel(l.header);
  for (int i = 1; i <= 7; ++i) n *= static_cast<size_t>(l.header.dim[i]);
  l.data.assign(buffer, buffer + n);
  return l;
}

const std::vector<int64_t> kWhole(14, -1);

// Only NiftiException becomes text; any other exception passes on to the caller.
inline std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const NiftiIO::NiftiException& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace NiftiTest
