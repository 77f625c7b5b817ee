// Reading a 4D diffusion series (100 x 100 x 60 x 66, int16) as volume<double>, against a
// baseline measured in the same run: reading the file's bytes and converting them to double.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/timing.h"
#include "voxelset/generalio.h"

namespace {

// 39,600,000 voxels, or 79.2 MB as int16; baseline spells out the same product and has to change
// with it.
const int64_t kDims[4] = {100, 100, 60, 66};


// Both files store identical values in the same order and differ only in the sign of the x axis in
// the sform.
void writeSeries(const std::string& name, bool radiological) {
  NiftiIO::NiftiHeader h;
  h.setNiftiVersion(1, true);
  // NIfTI code for signed 16-bit integers; bitsPerVoxel and the element type of values have to
  // agree with it.
  h.datatype = 4;
  h.bitsPerVoxel = 16;
  h.dim[0] = 4;
  for (int i = 0; i < 4; ++i) {
    h.dim[i + 1] = kDims[i];
    h.pixdim[i + 1] = 2;
  }
  h.sformCode = 1;
  NiftiIO::mat44 s = {{{radiological ? -2.0f : 2.0f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
  h.setSForm(s);
  std::vector<int16_t> values(static_cast<size_t>(h.nElements()));
  // A repeatable pattern over the int16 range: i = 1 gives 2531, while i = 13 gives 32909, which
  // wraps to -32627.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int16_t>((i * 2654435761u) >> 20);
  NiftiIO::saveImage(name, reinterpret_cast<const char*>(values.data()), {}, h, false);
}

// The plain read: the file's bytes in one fread, then one conversion pass into a new double buffer.
double baseline(const std::string& name, double& checksum) {
  const auto start = bench::Clock::now();
  const size_t n = 100 * 100 * 60 * 66;
  FILE* f = std::fopen(name.c_str(), "rb");
  // The voxels start at byte 352 of the file and take 2 bytes each. Plain new[] leaves the block
  // unfilled, so no zeroing pass is timed.
  std::unique_ptr<char[]> raw(new char[352 + n * 2]);
  if (std::fread(raw.get(), 1, 352 + n * 2, f) != 352 + n * 2) std::abort();
  std::fclose(f);
  std::unique_ptr<double[]> values(new double[n]);
  const int16_t* src = reinterpret_cast<const int16_t*>(raw.get() + 352);
  for (size_t i = 0; i < n; ++i) values[i] = src[i];
  const double t = bench::secondsSince(start);
  // Taken after the clock stops; it makes the converted values count as used.
  checksum = values[n / 2];
  return t;
}

// The clock covers constructing the volume and reading it, but not its destruction, matching how
// baseline treats its buffers.
double readVolume(const std::string& name, double& checksum) {
  const auto start = bench::Clock::now();
  VOXELSET::volume<double> v;
  VOXELSET::read_volume(v, name);
  const double t = bench::secondsSince(start);
  checksum = v.Data[v.totalElements() / 2];
  return t;
}

}  // namespace

int main() {
  // The process id keeps simultaneous runs from sharing files.
  const std::string base = "/tmp/bench_voxelset_io_" + std::to_string(getpid());
  const std::string radiological = base + "_radio.nii", neurological = base + "_neuro.nii";
  writeSeries(radiological, true);
  writeSeries(neurological, false);
  double sink = 0, c;
  double best[3] = {1e9, 1e9, 1e9};
  for (int repeat = 0; repeat < 5; ++repeat) {
    // The three reads alternate within a repeat, so slow spells of the machine tend to hit all of
    // them; the minimum then drops disturbed runs.
    best[0] = std::min(best[0], baseline(radiological, c));
    sink += c;
    best[1] = std::min(best[1], readVolume(radiological, c));
    sink += c;
    best[2] = std::min(best[2], readVolume(neurological, c));
    sink += c;
  }
  std::remove(radiological.c_str());
  std::remove(neurological.c_str());
  std::printf("100x100x60x66 int16 as volume<double> (best of 5)\n");
  std::printf("  baseline (fread + convert):        %8.1f ms\n", best[0] * 1e3);
  // The limit is only printed and does not affect the exit status.
  std::printf("  read_volume, radiological file:    %8.1f ms  ratio %.2f (limit 2)\n", best[1] * 1e3, best[1] / best[0]);
  std::printf("  read_volume, neurological file:    %8.1f ms  ratio %.2f (includes the flip to radiological)\n",
              best[2] * 1e3, best[2] / best[0]);
  // Testing sink keeps the reads from being optimised away; sums of whole voxel values cannot
  // equal 12345.678, so the status is 0.
  return sink == 12345.678 ? 1 : 0;
}
