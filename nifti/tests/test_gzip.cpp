// Gzip files: what the writer makes is what zlib and gzip read; what other compressors make
// (gzip -9, zlib, several members) reads as the plain file; broken files are refused naming the file.
#include <gtest/gtest.h>
#include <omp.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nifti/NiftiZen.h"
#include "nifti/tests/nifti_test_files.h"
#include "voxelset/generalio.h"

using namespace NiftiIO;
using namespace NiftiTest;
using Bytes = std::vector<char>;

namespace {

constexpr size_t kMiB = size_t(1) << 20;

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// One gzip member of `content` made by zlib at `level` (0 stores).
Bytes zlibGzip(const Bytes& content, int level) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&zs, content.size()) + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The content of a file through zlib's gzread, which also checks every CRC and length.
Bytes gzreadAll(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  Bytes out;
  char chunk[65536];
  int got;
  while ((got = gzread(f, chunk, sizeof(chunk))) > 0) out.insert(out.end(), chunk, chunk + got);
  EXPECT_EQ(got, 0) << path << ": " << gzerror(f, &got);
  gzclose(f);
  return out;
}

// Number of gzip members zlib's inflate finds in `file` (each checked); -1 when it fails.
int memberCount(const Bytes& file) {
  size_t at = 0;
  int members = 0;
  std::vector<unsigned char> sink(1 << 16);
  while (at < file.size()) {
    z_stream zs{};
    inflateInit2(&zs, 31);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
    zs.avail_in = static_cast<uInt>(file.size() - at);
    int status;
    do {
      zs.next_out = sink.data();
      zs.avail_out = static_cast<uInt>(sink.size());
      status = inflate(&zs, Z_NO_FLUSH);
    } while (status == Z_OK);
    at = file.size() - zs.avail_in;
    inflateEnd(&zs);
    if (status != Z_STREAM_END) return -1;
    ++members;
  }
  return members;
}

bool haveGzipCommand() { return std::system("gzip --version >/dev/null 2>&1") == 0; }

// Quantised noise: realistic for images, compressible but not trivially.
Bytes noiseBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(100.0, 12.0);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>(std::lround(noise(rng)) & 0xff);
  return b;
}

// An image of the given form and voxel type; dims[0] is the number of dimensions.
NiftiHeader makeHeader(char version, bool single, short datatype, int bits, std::vector<int64_t> dims) {
  NiftiHeader h;
  h.setNiftiVersion(version, single);
  h.datatype = datatype;
  h.bitsPerVoxel = bits;
  for (int i = 0; i < 8; ++i) {
    h.dim[i] = i < static_cast<int>(dims.size()) ? dims[i] : 1;
    h.pixdim[i] = 1.0 + 0.25 * i;
  }
  return h;
}

struct Image {
  NiftiHeader header;
  std::vector<NiftiExtension> extensions;
  Bytes data;
};

// The images the writer is checked on; a name ends in .nii for a single file, .hdr for a pair.
struct WriteCase {
  const char* name;
  Image image;
};

std::vector<WriteCase> writeCases() {
  const size_t block = GzipWriter::kBlockBytes;
  std::vector<WriteCase> cases;
  auto add = [&](const char* name, NiftiHeader h, std::vector<NiftiExtension> ext, unsigned seed) {
    const size_t bytes = h.nElements() * bytesPerVoxel(h);
    cases.push_back({name, {h, std::move(ext), noiseBytes(bytes, seed)}});
  };
  add("tiny", makeHeader(1, true, 2, 8, {3, 1, 1, 1}), {}, 1);
  add("tiny_pair", makeHeader(1, false, 2, 8, {1, 1}), twoExtensions(), 2);
  add("analyze_pair", makeHeader(0, false, 4, 16, {3, 7, 5, 3}), {}, 3);
  // data of exactly 1 MiB: the data file's content ends on a block boundary
  add("mib_pair", makeHeader(1, false, 8, 32, {3, 64, 64, 64}), twoExtensions(), 4);
  // data one byte over 1 MiB
  add("mib_plus_one", makeHeader(2, true, 2, 8, {1, int64_t(kMiB) + 1}), twoExtensions(), 5);
  // header, extensions and data together exactly four blocks and exactly 4 MiB (the last block is empty)
  add("blocks_exact", makeHeader(2, true, 2, 8, {1, int64_t(4 * kMiB - 544 - 80)}), twoExtensions(), 6);
  add("blocks_exact_small", makeHeader(2, true, 2, 8, {1, int64_t(4 * block - 544 - 4)}), {}, 7);
  // several MiB: many blocks compressed side by side
  add("several", makeHeader(1, true, 16, 32, {4, 96, 96, 40, 5}), twoExtensions(), 8);
  return cases;
}

// Names of a case's files; the compressed ones end in .gz.
std::vector<std::string> caseFiles(const std::string& dir, const WriteCase& c, bool gz) {
  const std::string suffix = gz ? ".gz" : "";
  const std::string base = dir + "/" + c.name;
  if (c.image.header.singleFile() && !c.image.header.isAnalyze())
    return {base + ".nii" + suffix};
  return {base + ".hdr" + suffix, base + ".img" + suffix};
}

// Writes a case compressed and plain.
void writeCase(const std::string& dir, const WriteCase& c) {
  for (bool gz : {true, false})
    saveImage(caseFiles(dir, c, gz)[0], c.image.data.data(), c.image.extensions, c.image.header, gz);
}

// Every voxel through ImageStream in uneven pieces, then the check to the end of the file.
Loaded loadStreamed(const std::string& name) {
  ImageStream stream(name);
  Loaded l;
  l.header = stream.header();
  l.extensions = stream.extensions();
  const size_t bpv = bytesPerVoxel(l.header);
  uint64_t piece = 1;
  while (stream.voxelsLeft() > 0) {
    const uint64_t n = std::min<uint64_t>(piece, stream.voxelsLeft());
    const size_t at = l.data.size();
    l.data.resize(at + n * bpv);
    stream.read(l.data.data() + at, n);
    piece = piece * 3 + 1;
  }
  stream.finish();
  return l;
}

void expectSameImage(const Loaded& got, const Loaded& want, const std::string& what) {
  EXPECT_EQ(got.data == want.data, true) << what << ": voxel bytes differ";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got.header.dim[i], want.header.dim[i]) << what << " dim " << i;
  ASSERT_EQ(got.extensions.size(), want.extensions.size()) << what;
  for (size_t i = 0; i < got.extensions.size(); ++i) {
    EXPECT_EQ(got.extensions[i].ecode, want.extensions[i].ecode) << what;
    EXPECT_EQ(got.extensions[i].edata, want.extensions[i].edata) << what;
  }
}

// Whole, whole as a region, a region and streamed reads of `name` equal those of `plain`.
void expectReadsAsPlain(const std::string& name, const std::string& plain, const std::vector<int64_t>& region) {
  expectSameImage(loadWhole(name), loadWhole(plain), name + " (whole)");
  expectSameImage(loadRegion(name, kWhole), loadRegion(plain, kWhole), name + " (whole region)");
  expectSameImage(loadRegion(name, region), loadRegion(plain, region), name + " (region)");
  expectSameImage(loadStreamed(name), loadStreamed(plain), name + " (stream)");
}

// ---------------------------------------------------------------- writing

TEST(GzipWrite, EveryCaseIsOneMemberThatZlibReadsAsThePlainFile) {
  TempDir dir;
  for (const WriteCase& c : writeCases()) {
    SCOPED_TRACE(c.name);
    writeCase(dir / "", c);
    const auto gzNames = caseFiles(dir / "", c, true), plainNames = caseFiles(dir / "", c, false);
    for (size_t f = 0; f < gzNames.size(); ++f) {
      const Bytes file = readFile(gzNames[f]);
      ASSERT_GE(file.size(), 18u);
      EXPECT_EQ(gzreadAll(gzNames[f]) == readFile(plainNames[f]), true) << gzNames[f];
      EXPECT_EQ(memberCount(file), 1) << gzNames[f];
    }
    expectSameImage(loadWhole(gzNames[0]), loadWhole(plainNames[0]), gzNames[0]);
  }
  if (haveGzipCommand()) {
    // every file passes gzip's own test
    const std::string command = "gzip -t " + (dir / "*.gz") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // empty content: a member of nothing
  {
    GzipWriter out(dir / "empty.gz");
    ASSERT_TRUE(out.close());
  }
  EXPECT_TRUE(gzreadAll(dir / "empty.gz").empty());
  EXPECT_EQ(memberCount(readFile(dir / "empty.gz")), 1);
  GzipReader in(dir / "empty.gz");
  char byte;
  EXPECT_EQ(in.read(&byte, 1), 0u);
  in.finish();
}

TEST(GzipWrite, SameBytesWhateverTheThreadsAndTheWayTheContentArrives) {
  TempDir dir;
  const Image image{makeHeader(1, true, 4, 16, {4, 128, 128, 60, 4}), twoExtensions(),
                    noiseBytes(128 * 128 * 60 * 4 * 2, 9)};
  const int before = omp_get_max_threads();
  std::vector<Bytes> files;
  for (int threads : {1, 3, 4}) {
    omp_set_num_threads(threads);
    const std::string name = dir / ("t" + std::to_string(threads) + ".nii.gz");
    saveImage(name, image.data.data(), image.extensions, image.header, true);
    files.push_back(readFile(name));
  }
  omp_set_num_threads(before);
  EXPECT_EQ(files[1] == files[0], true) << "3 threads";
  EXPECT_EQ(files[2] == files[0], true) << "4 threads";

  // the same content through GzipWriter directly: in one write, and in pieces of many sizes
  saveImage(dir / "plain.nii", image.data.data(), image.extensions, image.header, false);
  const Bytes content = readFile(dir / "plain.nii");
  const size_t block = GzipWriter::kBlockBytes;
  ASSERT_GT(content.size(), 7 * block);  // more blocks than one wave of 3 threads
  const std::vector<std::vector<size_t>> splits = {
      {content.size()},
      {1, 1, 350, block - 352, block, 3 * block + 17},  // exactly on, then across block boundaries
      {block - 1, 2, 2 * block - 2, 5, 7, 1000003},
      {7}, // the whole content seven bytes at a time
  };
  for (size_t s = 0; s < splits.size(); ++s) {
    const std::string name = dir / ("w" + std::to_string(s) + ".gz");
    GzipWriter out(name);
    size_t at = 0, piece = 0;
    while (at < content.size()) {
      const std::vector<size_t>& sizes = splits[s];
      const size_t n = std::min(content.size() - at, sizes[std::min(piece++, sizes.size() - 1)]);
      out.write(content.data() + at, n);
      at += n;
    }
    ASSERT_TRUE(out.close());
    EXPECT_EQ(readFile(name) == files[0], true) << "split " << s;
  }
}

TEST(GzipWrite, CompressedSizeIsNearZlibDefault) {
  // what the merging program writes: fitted values in double precision inside an ellipsoid, 0 around it
  const int nx = 96, ny = 96, nz = 50, nt = 3;
  std::mt19937 rng(17);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<double> values(size_t(nx) * ny * nz * nt);
  size_t i = 0;
  for (int t = 0; t < nt; ++t)
    for (int z = 0; z < nz; ++z)
      for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x, ++i) {
          const double r = std::pow((x - 48) / 40.0, 2) + std::pow((y - 48) / 44.0, 2) + std::pow((z - 25) / 22.0, 2);
          values[i] = r < 1 ? (0.8 + 0.2 * t) * (1.0 + 0.3 * std::sin(0.2 * x + 0.1 * y)) + noise(rng) : 0.0;
        }
  TempDir dir;
  const NiftiHeader h = makeHeader(1, true, 64, 64, {4, nx, ny, nz, nt});
  saveImage(dir / "dwi.nii.gz", reinterpret_cast<const char*>(values.data()), {}, h, true);
  saveImage(dir / "dwi.nii", reinterpret_cast<const char*>(values.data()), {}, h, false);
  const Bytes content = readFile(dir / "dwi.nii");
  const double ours = static_cast<double>(readFile(dir / "dwi.nii.gz").size());
  const double zlib6 = static_cast<double>(zlibGzip(content, 6).size());
  RecordProperty("ratio_to_zlib6", std::to_string(ours / zlib6));
  EXPECT_LE(ours, 1.05 * zlib6) << "ours " << ours << " bytes, zlib level 6 " << zlib6 << " bytes, content "
                                << content.size();
}

// ---------------------------------------------------------------- reading

TEST(GzipRead, FilesOfOtherCompressorsAndSeveralMembersReadAsThePlainFile) {
  TempDir dir;
  const Image single{makeHeader(1, true, 4, 16, {4, 40, 30, 20, 12}), twoExtensions(), noiseBytes(40 * 30 * 20 * 12 * 2, 21)};
  NiftiHeader pairHeader = single.header;
  pairHeader.setNiftiVersion(2, false);
  saveImage(dir / "s.nii", single.data.data(), single.extensions, single.header, false);
  saveImage(dir / "p.hdr", single.data.data(), single.extensions, pairHeader, false);
  const std::vector<int64_t> region = {3, 17, 0, 29, 5, 6, 2, 10, -1, -1, -1, -1, -1, -1};
  const bool gzipCommand = haveGzipCommand();

  for (const std::string form : {"s.nii", "p.hdr", "p.img"}) {
    const Bytes content = readFile(dir / form);
    // where a second member starts: inside the data (inside the extensions for the header file)
    const size_t inData = form == "s.nii" ? 348 + 4 + 80 + 777 : form == "p.img" ? content.size() / 2 : 600;
    // variants of the same content
    std::vector<std::pair<std::string, Bytes>> variants = {
        {"zlib1", zlibGzip(content, 1)},  // nibabel's level
        {"zlib9", zlibGzip(content, 9)},
        {"stored", zlibGzip(content, 0)},
        {"two_in_header", concat(zlibGzip(slice(content, 0, 100), 6), zlibGzip(slice(content, 100, content.size()), 6))},
        {"two_in_data", concat(zlibGzip(slice(content, 0, inData), 6), zlibGzip(slice(content, inData, content.size()), 1))},
        {"empty_between", concat(concat(zlibGzip(slice(content, 0, 1), 6), zlibGzip({}, 6)),
                                 concat(zlibGzip(slice(content, 1, content.size()), 6), zlibGzip({}, 6)))},
    };
    if (gzipCommand) {
      // gzip -9 of the file (its header names the file) and `cat a.gz b.gz` of two gzip -9 files
      writeFile(dir / "a", slice(content, 0, inData + 5));
      writeFile(dir / "b", slice(content, inData + 5, content.size()));
      const std::string command = "cd " + (dir / "") + " && gzip -9 -k -f a b " + form + " && cat a.gz b.gz > ab.gz";
      ASSERT_EQ(std::system(command.c_str()), 0);
      variants.push_back({"gzip9", readFile(dir / (form + ".gz"))});
      variants.push_back({"cat", readFile(dir / "ab.gz")});
    }
    for (const auto& v : variants) {
      SCOPED_TRACE(form + " " + v.first);
      EXPECT_EQ(memberCount(v.second), v.first.rfind("two", 0) == 0 || v.first == "cat" ? 2
                                         : v.first == "empty_between"                    ? 4
                                                                                          : 1);
      if (form == "p.hdr") {
        // the header compressed this way, the data file plain under its .gz name
        writeFile(dir / "v.hdr.gz", v.second);
        writeFile(dir / "v.img.gz", readFile(dir / "p.img"));
        expectReadsAsPlain(dir / "v.hdr.gz", dir / "p.hdr", region);
      } else if (form == "p.img") {
        writeFile(dir / "v.hdr.gz", zlibGzip(readFile(dir / "p.hdr"), 6));
        writeFile(dir / "v.img.gz", v.second);
        expectReadsAsPlain(dir / "v.hdr.gz", dir / "p.hdr", region);
      } else {
        writeFile(dir / "v.nii.gz", v.second);
        expectReadsAsPlain(dir / "v.nii.gz", dir / "s.nii", region);
      }
    }
  }
}

// Member boundaries and trailers around 4 MiB of compressed bytes, where the reader takes more input.
TEST(GzipRead, MemberEdgesWhereTheReaderRefills) {
  TempDir dir;
  const size_t voxels = 5 * kMiB;
  const NiftiHeader h = makeHeader(2, true, 2, 8, {1, int64_t(voxels)});
  saveImage(dir / "plain.nii", noiseBytes(voxels, 31).data(), {}, h, false);
  const Bytes content = readFile(dir / "plain.nii");
  const size_t target = 4 * kMiB;
  // first member's compressed length minus the refill point: in its trailer, on the signature, after it
  for (long offset : {-6L, -1L, 0L, 1L, 2L}) {
    SCOPED_TRACE(offset);
    // stored members grow with their content, so a few corrections land the first on the wanted length
    size_t cut = target - 1000;
    Bytes first;
    for (int round = 0; round < 8; ++round) {
      first = zlibGzip(slice(content, 0, cut), 0);
      const long miss = static_cast<long>(target) + offset - static_cast<long>(first.size());
      if (miss == 0) break;
      cut = static_cast<size_t>(static_cast<long>(cut) + miss);
    }
    ASSERT_EQ(static_cast<long>(first.size()), static_cast<long>(target) + offset);
    writeFile(dir / "m.nii.gz", concat(first, zlibGzip(slice(content, cut, content.size()), 1)));
    expectReadsAsPlain(dir / "m.nii.gz", dir / "plain.nii", {7, 4000000, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    // and the file cut there is refused
    const Bytes whole = readFile(dir / "m.nii.gz");
    writeFile(dir / "cut.nii.gz", slice(whole, 0, first.size() - 3));
    EXPECT_EQ(errorOf([&] { loadWhole(dir / "cut.nii.gz"); }).rfind("Error: corrupt gzip file " + (dir / "cut.nii.gz"), 0), 0u);
  }
}

struct Corruption {
  const char* what;
  std::function<Bytes(Bytes)> apply;
  bool smallOnly = false;  // a large image's file cut this short is refused before inflating, as too short
};

std::vector<Corruption> corruptions() {
  auto setTrailerByte = [](Bytes b, size_t fromEnd) {
    b[b.size() - fromEnd] = static_cast<char>(b[b.size() - fromEnd] ^ 0x10);
    return b;
  };
  return {
      {"cut inside the deflate data", [](Bytes b) { b.resize(b.size() * 3 / 5); return b; }},
      {"cut after the deflate data", [](Bytes b) { b.resize(b.size() - 8); return b; }},
      {"cut inside the trailer", [](Bytes b) { b.resize(b.size() - 3); return b; }},
      {"cut inside the gzip header", [](Bytes b) { b.resize(6); return b; }, true},
      {"bytes flipped in the middle",
       [](Bytes b) {
         for (size_t i = b.size() / 2; i < b.size() / 2 + 8; ++i) b[i] = static_cast<char>(~b[i]);
         return b;
       }},
      {"wrong CRC", [=](Bytes b) { return setTrailerByte(b, 7); }},
      {"wrong length", [=](Bytes b) { return setTrailerByte(b, 2); }},
      {"not deflate", [](Bytes b) { b[2] = 7; return b; }},
      {"garbage after the last member", [](Bytes b) { for (char c : std::string("garbage")) b.push_back(c); return b; }},
      {"a lone 0x1f after the last member", [](Bytes b) { b.push_back(0x1f); return b; }},
      {"zeros after the last member", [](Bytes b) { b.resize(b.size() + 512, 0); return b; }},
      {"a second member cut short",
       [](Bytes b) {
         const Bytes again = b;
         b.insert(b.end(), again.begin(), again.begin() + static_cast<std::ptrdiff_t>(again.size() / 2));
         return b;
       }},
      {"a second member's signature only", [](Bytes b) { b.push_back(0x1f); b.push_back(static_cast<char>(0x8b)); return b; }},
  };
}

TEST(GzipRead, BrokenFilesAreRefusedNamingTheFile) {
  TempDir dir;
  // small and beyond one refill of compressed input, single file and a pair's data file
  const Image small{makeHeader(1, true, 4, 16, {3, 9, 7, 5}), twoExtensions(), noiseBytes(9 * 7 * 5 * 2, 41)};
  const Image large{makeHeader(2, false, 2, 8, {3, 256, 256, 96}), {}, noiseBytes(256 * 256 * 96, 42)};
  saveImage(dir / "small.nii.gz", small.data.data(), small.extensions, small.header, true);
  saveImage(dir / "large.hdr", large.data.data(), large.extensions, large.header, false);
  saveImage(dir / "large.hdr.gz", large.data.data(), large.extensions, large.header, true);
  const Bytes smallFile = readFile(dir / "small.nii.gz"), largeData = readFile(dir / "large.img.gz");
  ASSERT_GT(largeData.size(), 4 * kMiB);

  for (const Corruption& c : corruptions()) {
    SCOPED_TRACE(c.what);
    for (int which = 0; which < (c.smallOnly ? 1 : 2); ++which) {
      std::string open, damaged;
      if (which == 0) {
        open = damaged = dir / "bad.nii.gz";
        writeFile(damaged, c.apply(smallFile));
      } else {
        open = dir / "bad.hdr.gz";
        damaged = dir / "bad.img.gz";
        std::filesystem::copy_file(dir / "large.hdr.gz", open, std::filesystem::copy_options::overwrite_existing);
        writeFile(damaged, c.apply(largeData));
      }
      const std::vector<std::function<void()>> readers = {
          [&] { loadWhole(open); },
          [&] { loadRegion(open, kWhole); },
          [&] { loadStreamed(open); },
      };
      for (size_t r = 0; r < readers.size(); ++r) {
        const std::string e = errorOf(readers[r]);
        EXPECT_EQ(e.rfind("Error: corrupt gzip file " + damaged + ": ", 0), 0u) << damaged << " reader " << r << ": " << e;
      }
    }
  }
}

TEST(GzipRead, ImageLayerReportsABrokenGzipFileAsAReadFailure) {
  TempDir dir;
  const Image image{makeHeader(1, true, 16, 32, {3, 8, 8, 8}), {}, noiseBytes(8 * 8 * 8 * 4, 51)};
  saveImage(dir / "v.nii.gz", image.data.data(), {}, image.header, true);
  Bytes file = readFile(dir / "v.nii.gz");
  file[file.size() - 6] = static_cast<char>(file[file.size() - 6] ^ 1);  // the CRC
  writeFile(dir / "v.nii.gz", file);
  VOXELSET::volume<float> v;
  testing::internal::CaptureStderr();
  std::string e = "(no error)";
  try {
    VOXELSET::read_volume(v, dir / "v.nii.gz");
  } catch (const std::runtime_error& error) {
    e = error.what();
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  const std::string start = "Failed to read volume " + (dir / "v.nii.gz") + "\nError : Error: corrupt gzip file " + (dir / "v.nii.gz") + ": ";
  EXPECT_EQ(e.rfind(start, 0), 0u) << e;
  EXPECT_NE(printed.find("Image Exception : #22 :: " + start), std::string::npos) << printed;
}

// ---------------------------------------------------------------- peer of gzip_interop.py

// With GZIP_INTEROP_WRITE=<folder>: writes every write case there, compressed and plain, for Python to read.
TEST(GzipInterop, WriteCases) {
  const char* folder = std::getenv("GZIP_INTEROP_WRITE");
  if (!folder) GTEST_SKIP() << "run by gzip_interop.py";
  for (const WriteCase& c : writeCases()) writeCase(folder, c);
}

// With GZIP_INTEROP_READ=<folder>: every X.nii.gz / X.hdr.gz there (made by Python) reads as its plain twin X.
TEST(GzipInterop, ReadPeerFiles) {
  const char* folder = std::getenv("GZIP_INTEROP_READ");
  if (!folder) GTEST_SKIP() << "run by gzip_interop.py";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().string();
    const bool single = name.size() > 7 && name.compare(name.size() - 7, 7, ".nii.gz") == 0;
    const bool pair = name.size() > 7 && name.compare(name.size() - 7, 7, ".hdr.gz") == 0;
    if (!single && !pair) continue;
    const std::string plain = name.substr(0, name.size() - 3);
    const NiftiHeader h = loadHeader(plain);
    std::vector<int64_t> region(14, -1);
    region[0] = h.dim[1] / 3;  // x from a third of the way
    region[4] = region[5] = h.dim[3] / 2;  // one slice
    expectReadsAsPlain(name, plain, region);
    ++checked;
  }
  EXPECT_GT(checked, 0);
  std::printf("checked %d files\n", checked);
}

}  // namespace
