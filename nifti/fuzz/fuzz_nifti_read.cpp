// libFuzzer harness for the header and image readers.
// Input: one flag byte (bit 0 gzip, bit 1 header/image pair, bits 2-3 region choice,
// bit 4 raw gzip), two bytes giving the header file's length for a pair, then the file bytes.
// With bit 0 the harness compresses the bytes, so only whole gzip streams reach the decoder; with
// bit 4 the bytes are written as they are under a .gz name, so the decoder sees them as they come
// (broken members, bad trailers, bytes after the last member).
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nifti/NiftiZen.h"
#include "utils/fuzz/fuzzInput.h"

namespace {

enum class Form { plain, compressed, raw };

void writeFile(const std::string& name, const uint8_t* data, size_t size, Form form) {
  if (form == Form::compressed) {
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
  try {
    // the streaming reader: a few small uneven pieces, the rest in large ones, then the check to the end
    NiftiIO::ImageStream stream(name);
    const uint64_t bpv = std::max<uint64_t>(1, NiftiIO::bytesPerVoxel(stream.header()));
    std::vector<char> piece(65536);
    const uint64_t large = piece.size() / bpv;
    for (uint64_t n : {uint64_t(1), uint64_t(3), uint64_t(2)})
      if (n <= large) stream.read(piece.data(), std::min(n, stream.voxelsLeft()));
    while (stream.voxelsLeft() > 0 && large > 0) stream.read(piece.data(), std::min(large, stream.voxelsLeft()));
    if (stream.voxelsLeft() == 0) stream.finish();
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
  const Form form = (data[0] & 16) ? Form::raw : (data[0] & 1) ? Form::compressed : Form::plain;
  const bool gz = form != Form::plain;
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
    writeFile(hdr, data, split, form);
    writeFile(img, data + split, size - split, form);
    tryRead(hdr, regionChoice);
    std::remove(hdr.c_str());
    std::remove(img.c_str());
  } else {
    const std::string nii = base + (gz ? ".nii.gz" : ".nii");
    writeFile(nii, data, size, form);
    tryRead(nii, regionChoice);
    std::remove(nii.c_str());
  }
  return 0;
}
