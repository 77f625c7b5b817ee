// Test support for the study programs: a scratch folder per test, running a program and capturing
// its output, and a minimal NIfTI-1 writer and reader (single uncompressed file, float64 voxels) so
// that fixtures and checks do not go through the image library under test.
#pragma once

#include <sys/wait.h>

#include <array>
#include <boost/filesystem.hpp>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace studytest {

namespace fs = boost::filesystem;

// A fresh folder named after the running test, below the test's working directory.
inline fs::path scratchDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path dir = fs::absolute(fs::path("scratch") / name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string readText(const fs::path& p) {
  std::ifstream in(p.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const fs::path& p, const std::string& text) { std::ofstream(p.string()) << text; }

// The lines of `text` that begin with `prefix`.
inline std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// Standard normal numbers from a fixed sequence (an LCG and Box-Muller), the same on every run.
class SeededNormal {
 public:
  explicit SeededNormal(std::uint64_t seed) : state_(seed) {}
  double operator()() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }

 private:
  double uniform() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
  }
  std::uint64_t state_;
};

struct RunResult {
  int status = -1;  // exit status as the shell sees it (0..255)
  std::string out;
  std::string err;
};

// Runs `command` through the shell in `dir`, capturing standard output and error.
inline RunResult run(const fs::path& dir, const std::string& command, const std::string& env = "") {
  const fs::path out = dir / "run.out", err = dir / "run.err";
  const std::string full = "cd '" + dir.string() + "' && " + env + " " + command + " >'" + out.string() + "' 2>'" +
                           err.string() + "'";
  const int raw = std::system(full.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000;
  r.out = readText(out);
  r.err = readText(err);
  return r;
}

inline std::string program(const std::string& name) { return std::string(TOOLS_BIN_DIR) + "/" + name; }

// Splits the study in `dir` with the programs of `model` into `nParts` parts under dir/parts, fits
// every part and merges into dir/out_<name>, each program given `options` and a log folder of its
// own; returns the fits' standard error streams.
inline std::vector<std::string> splitFitMerge(const fs::path& dir, const std::string& model, const std::string& name,
                                              int nParts, const std::string& options) {
  fs::remove_all(dir / "parts");
  fs::create_directories(dir / "parts");
  fs::create_directories(dir / ("out_" + name));
  const std::string common = " --data=data --maskfile=mask --partsdir=parts --outputdir=out_" + name +
                             " --nParts=" + std::to_string(nParts) + " --forcedir " + options;
  std::vector<std::string> errors;
  RunResult r = run(dir, program("dicer_" + model) + common + " --idPart=0 --logdir=log/dicer");
  EXPECT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < nParts; i++) {
    r = run(dir, program(model) + common + " --idPart=" + std::to_string(i) + " --logdir=log/part_" +
                     std::to_string(i));
    EXPECT_EQ(r.status, 0) << "part " << i << "\n" << r.err;
    errors.push_back(r.err);
  }
  r = run(dir, program("joiner_" + model) + common + " --idPart=0 --logdir=log/joiner", "VYROUTPUTTYPE=NIFTI");
  EXPECT_EQ(r.status, 0) << r.err;
  return errors;
}

// The bit patterns of two values are equal (NaN included).
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The number that the line begins with after `prefix`.
inline long countAfter(const std::string& line, const std::string& prefix) {
  return std::stol(line.substr(prefix.size()));
}

// The one warning in a fit's standard error `err`, which must be that for voxels whose model is not
// finite where a fitting method starts; `voxels` gets the number it counts. Empty (and the test
// failed) when there is not exactly one such warning.
inline std::string notFiniteStartWarning(const std::string& err, long& voxels) {
  const std::string head = "ORVANTA Warning: ";
  const std::vector<std::string> warnings = linesStarting(err, head);
  voxels = 0;
  EXPECT_EQ(warnings.size(), 1u) << err;
  if (warnings.size() != 1) return std::string();
  const std::string& w = warnings[0];
  const std::size_t says = w.find(" voxels of this part have a model signal or cost that is not finite (NaN or "
                                  "infinite) where a fitting method starts: all their results are NaN. The first is "
                                  "the part's voxel ");
  EXPECT_NE(says, std::string::npos) << w;
  if (says == std::string::npos) return std::string();
  voxels = countAfter(w, head);
  return w;
}

// The names of the entries of `folder`.
inline std::set<std::string> entryNames(const fs::path& folder) {
  std::set<std::string> names;
  for (fs::directory_iterator it(folder), end; it != end; ++it) names.insert(it->path().filename().string());
  return names;
}

// A 3-D or 4-D image: sizes, voxels (x fastest, then y, z, t) and the sform rows.
struct Image {
  std::array<std::int64_t, 4> dim{{1, 1, 1, 1}};
  std::vector<double> values;
  std::array<std::array<float, 4>, 3> sform{{{{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}}};
  short sformCode = 1;
  short qformCode = 0;
  std::array<float, 6> quatern{{0, 0, 0, 0, 0, 0}};  // quatern_b, c, d and qoffset_x, y, z
  std::array<float, 4> pixdim{{1, 1, 1, 1}};
  float calMax = 0, calMin = 0;  // display range

  Image() = default;
  Image(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t t = 1)
      : dim{{x, y, z, t}}, values(static_cast<std::size_t>(x * y * z * t), 0.0) {}
  std::int64_t voxels3d() const { return dim[0] * dim[1] * dim[2]; }
  double& at(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t t = 0) {
    return values[static_cast<std::size_t>(x + dim[0] * (y + dim[1] * (z + dim[2] * t)))];
  }
  double at(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t t = 0) const {
    return values[static_cast<std::size_t>(x + dim[0] * (y + dim[1] * (z + dim[2] * t)))];
  }
  // Voxel sizes and sform diag(sx, sy, sz) with an origin; a negative sx gives a radiological file.
  void setDiagonalForm(float sx, float sy, float sz, float ox, float oy, float oz) {
    sform = {{{{sx, 0, 0, ox}}, {{0, sy, 0, oy}}, {{0, 0, sz, oz}}}};
    pixdim = {{std::abs(sx), std::abs(sy), std::abs(sz), 1}};
  }
};

template <typename T>
void put(std::vector<char>& h, std::size_t offset, T value) {
  std::memcpy(h.data() + offset, &value, sizeof(T));
}
template <typename T>
T get(const std::vector<char>& h, std::size_t offset) {
  T value;
  std::memcpy(&value, h.data() + offset, sizeof(T));
  return value;
}

// Writes `image` as a NIfTI-1 single file of float64 voxels.
inline void writeNifti(const fs::path& path, const Image& image) {
  std::vector<char> h(352, 0);
  put<int>(h, 0, 348);
  const short ndim = image.dim[3] > 1 ? 4 : 3;
  put<short>(h, 40, ndim);
  for (int i = 0; i < 4; i++) put<short>(h, 42 + 2 * i, static_cast<short>(image.dim[i]));
  for (int i = 4; i < 7; i++) put<short>(h, 42 + 2 * i, 1);
  put<short>(h, 70, 64);  // float64
  put<short>(h, 72, 64);
  put<float>(h, 76, 1.0f);
  for (int i = 0; i < 4; i++) put<float>(h, 80 + 4 * i, image.pixdim[i]);
  put<float>(h, 108, 352.0f);
  put<float>(h, 112, 1.0f);
  put<char>(h, 123, 10);  // mm, s
  put<short>(h, 252, image.qformCode);
  put<short>(h, 254, image.sformCode);
  for (int i = 0; i < 6; i++) put<float>(h, 256 + 4 * i, image.quatern[i]);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) put<float>(h, 280 + 16 * r + 4 * c, image.sform[r][c]);
  std::memcpy(h.data() + 344, "n+1\0", 4);
  std::ofstream out(path.string(), std::ios::binary);
  out.write(h.data(), static_cast<std::streamsize>(h.size()));
  out.write(reinterpret_cast<const char*>(image.values.data()),
            static_cast<std::streamsize>(image.values.size() * sizeof(double)));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Writes a study of one b-value table into dir: mask.nii (1 where inMask(x, y)), data.nii of
// signal(x, b) at each b-value under Rician noise of sigma 4 from `seed`, bvals and cfp.txt naming it.
template <typename InMask, typename Signal>
void writeRicianStudy(const fs::path& dir, int nx, int ny, int nz, const std::vector<double>& b, std::uint64_t seed,
                      InMask inMask, Signal signal) {
  Image mask(nx, ny, nz), data(nx, ny, nz, static_cast<std::int64_t>(b.size()));
  SeededNormal normal(seed);
  for (int z = 0; z < nz; z++)
    for (int y = 0; y < ny; y++)
      for (int x = 0; x < nx; x++) {
        mask.at(x, y, z) = inMask(x, y) ? 1 : 0;
        for (std::size_t m = 0; m < b.size(); m++) {
          const double re = signal(x, b[m]) + 4 * normal(), im = 4 * normal();
          data.at(x, y, z, static_cast<std::int64_t>(m)) = std::sqrt(re * re + im * im);
        }
      }
  writeNifti(dir / "mask.nii", mask);
  writeNifti(dir / "data.nii", data);
  std::ostringstream bvals;
  for (double v : b) bvals << v << " ";
  writeText(dir / "bvals", bvals.str() + "\n");
  writeText(dir / "cfp.txt", (dir / "bvals").string() + "\n");
}

// Reads a NIfTI-1 single file, plain or gzip-compressed, of uint8, int16, float32 or float64 voxels.
inline Image readNifti(const fs::path& path) {
  gzFile file = gzopen(path.string().c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  std::vector<char> bytes;
  char chunk[1 << 16];
  for (int n; (n = gzread(file, chunk, sizeof(chunk))) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  gzclose(file);
  if (bytes.size() < 352 || get<int>(bytes, 0) != 348) throw std::runtime_error("not a NIfTI-1 file: " + path.string());
  Image image;
  const short ndim = get<short>(bytes, 40);
  for (int i = 0; i < 4; i++) image.dim[i] = i < ndim ? get<short>(bytes, 42 + 2 * i) : 1;
  for (int i = 0; i < 4; i++) image.pixdim[i] = get<float>(bytes, 80 + 4 * i);
  image.calMax = get<float>(bytes, 124);
  image.calMin = get<float>(bytes, 128);
  image.qformCode = get<short>(bytes, 252);
  image.sformCode = get<short>(bytes, 254);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) image.sform[r][c] = get<float>(bytes, 280 + 16 * r + 4 * c);
  const auto offset = static_cast<std::size_t>(get<float>(bytes, 108));
  const short datatype = get<short>(bytes, 70);
  const std::size_t size = datatype == 2 ? 1 : datatype == 4 ? 2 : datatype == 16 ? 4 : datatype == 64 ? 8 : 0;
  if (size == 0) throw std::runtime_error("unexpected datatype in " + path.string());
  const std::size_t n = static_cast<std::size_t>(image.voxels3d() * image.dim[3]);
  if (bytes.size() < offset + n * size) throw std::runtime_error("short image " + path.string());
  image.values.resize(n);
  for (std::size_t i = 0; i < n; i++) {
    const std::size_t at = offset + i * size;
    image.values[i] = datatype == 2    ? static_cast<unsigned char>(bytes[at])
                      : datatype == 4  ? get<std::int16_t>(bytes, at)
                      : datatype == 16 ? get<float>(bytes, at)
                                       : get<double>(bytes, at);
  }
  if (datatype != 64 && get<float>(bytes, 112) != 0 && get<float>(bytes, 112) != 1)
    throw std::runtime_error("scaled image " + path.string());
  return image;
}

// Part matrix files written by a test (header as the programs write it).
inline void writePartFile(const fs::path& path, std::int32_t rows, std::int32_t cols, const std::vector<double>& v,
                          std::int64_t byteCount = -1) {
  std::ofstream out(path.string(), std::ios::binary);
  if (byteCount < 0) byteCount = std::int64_t(8) * rows * cols;
  out.write(reinterpret_cast<const char*>(&cols), 4);
  out.write(reinterpret_cast<const char*>(&rows), 4);
  out.write(reinterpret_cast<const char*>(&byteCount), 8);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}

struct PartFile {
  std::int32_t cols = 0, rows = 0;
  std::int64_t byteCount = 0;
  std::vector<double> values;
};

inline PartFile readPartFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  PartFile p;
  in.read(reinterpret_cast<char*>(&p.cols), 4);
  in.read(reinterpret_cast<char*>(&p.rows), 4);
  in.read(reinterpret_cast<char*>(&p.byteCount), 8);
  if (!in) throw std::runtime_error("no part file header in " + path.string());
  p.values.resize(static_cast<std::size_t>(p.rows) * static_cast<std::size_t>(p.cols));
  in.read(reinterpret_cast<char*>(p.values.data()), static_cast<std::streamsize>(p.values.size() * 8));
  if (!in) throw std::runtime_error("short part file " + path.string());
  return p;
}

}  // namespace studytest
