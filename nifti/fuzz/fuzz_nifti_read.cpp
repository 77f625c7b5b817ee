// libFuzzer harness for the header and image readers.
// Input: one flag byte (bit 0 gzip, bit 1 header/image pair, bits 2-3 region choice),
// two bytes giving the header file's length for a pair, then the file bytes.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nifti/NiftiZen.h"
#include "utils/fuzz/fuzzInput.h"

namespace {

void writeFile(const std::string& name, const uint8_t* data, size_t size, bool gz) {
  if (gz) {
    gzFile f = gzopen(name.c_str(), "wb");
    if (size) gzwrite(f, data, static_cast<unsigned>(size));
    gzclose(f);
  } else {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

void tryRead(const std::string& name, int regionChoice) {
  std::vector<NiftiIO::NiftiExtension> extensions;
  try {
    NiftiIO::NiftiHeader header = NiftiIO::loadHeader(name);
    (void)header.fileType();
  } catch (const NiftiIO::NiftiException&) {
  }
  try {
    NiftiIO::loadExtensions(name, extensions);
  } catch (const NiftiIO::NiftiException&) {
  }
  try {
    char* buffer = nullptr;
    NiftiIO::loadImage(name, buffer, extensions, true);
    delete[] buffer;
  } catch (const NiftiIO::NiftiException&) {
  }
  try {
    char* buffer = nullptr;
    static const int64_t regions[4][14] = {
        {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 1, -1, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
        {-1, -1, 1, 2, -1, -1, 0, 0, -1, -1, -1, -1, -1, -1},
    };
    const int64_t* r = regions[regionChoice];
    NiftiIO::loadImageROI(name, buffer, extensions, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9],
                          r[10], r[11], r[12], r[13]);
    delete[] buffer;
  } catch (const NiftiIO::NiftiException&) {
  }
}

}  // namespace

// Whole small images, with extensions, fit under the default limit.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzSupport::defaultMaxLen(argc, argv, 32768);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool gz = data[0] & 1;
  const bool pair = data[0] & 2;
  const int regionChoice = (data[0] >> 2) & 3;
  size_t split = static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8);
  data += 3;
  size -= 3;
  const std::string base = "/tmp/fuzz_nifti_" + std::to_string(getpid());
  if (pair) {
    if (split > size) split = size;
    const std::string hdr = base + (gz ? ".hdr.gz" : ".hdr");
    const std::string img = base + (gz ? ".img.gz" : ".img");
    writeFile(hdr, data, split, gz);
    writeFile(img, data + split, size - split, gz);
    tryRead(hdr, regionChoice);
    std::remove(hdr.c_str());
    std::remove(img.c_str());
  } else {
    const std::string nii = base + (gz ? ".nii.gz" : ".nii");
    writeFile(nii, data, size, gz);
    tryRead(nii, regionChoice);
    std::remove(nii.c_str());
  }
  return 0;
}
