// Peak resident memory of the fitting program (Levenberg-Marquardt only) on a part of 10^6 voxels
// with 66 measurements, against the size of the part's data file, and its fitting rate.
//
//   bench_orvanta_part_memory [voxels] [scratch directory]
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvanta/tests/tensor_phantom.h"

#include "bench/timing.h"

namespace {

// Writes a part matrix file column by column, so the whole part is never held here.
template <typename Column>
void writeColumns(const std::string& path, int rows, int cols, Column&& column) {
  std::ofstream out(path, std::ios::binary);
  // The header takes 16 bytes: columns, rows, then the byte count of the data. Columns go before
  // rows, the reverse of the parameter order.
  const std::int32_t c = cols, r = rows;
  // The cast comes first so the whole product is 64-bit: 66 rows by 5,000,000 columns make
  // 2,640,000,000 bytes, more than a 32-bit int holds.
  const std::int64_t bytes = static_cast<std::int64_t>(8) * rows * cols;
  out.write(reinterpret_cast<const char*>(&c), 4);
  out.write(reinterpret_cast<const char*>(&r), 4);
  out.write(reinterpret_cast<const char*>(&bytes), 8);
  std::vector<double> values(rows);
  for (int v = 0; v < cols; ++v) {
    column(v, values.data());
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(8 * rows));
  }
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int nvox = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const std::filesystem::path dir =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "orvanta_part_memory";
  // The scratch directory is wiped here and again after a successful run, so a path given in
  // argv[2] must hold nothing worth keeping.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "part_0");

  const std::vector<double> cfp = phantom::protocol();
  const std::vector<phantom::Params> kinds = phantom::variedTensors(1000);
  const double one = 1.0;
  // The tensors repeat every 1000 voxels and the noise is a fixed ripple, so no random generator
  // is needed here: (v + m) % 7 - 3 spans -3 to 3, a factor of 0.97 to 1.03. Voxel 5, measurement
  // 0 gets 1.02.
  writeColumns((dir / "part_0/data").string(), phantom::kMeasurements, nvox, [&](int v, double* y) {
    const phantom::Params& p = kinds[v % kinds.size()];
    for (int m = 0; m < phantom::kMeasurements; ++m)
      y[m] = MODEL::model_signal(p.data(), cfp.data() + m * phantom::kCFPSize, &one) * (1.0 + 0.01 * ((v + m) % 7 - 3));
  });
  writeColumns((dir / "part_0/FixParam_0").string(), 1, nvox, [](int, double* x) { x[0] = 1.0; });
  {
    // The enclosing braces close these streams, which flushes them before the fitting program
    // starts and reads them.
    std::ofstream bvecs(dir / "bvecs"), bvals(dir / "bvals"), list(dir / "cfp_list"), fixp(dir / "fixp_list");
    for (int r = 0; r < 3; ++r) {
      // Turns the table from one row per measurement into one line per component: measurement 2,
      // component 1 is cfp[9].
      for (int m = 0; m < phantom::kMeasurements; ++m) bvecs << cfp[m * 4 + r] << ' ';
      bvecs << '\n';
    }
    for (int m = 0; m < phantom::kMeasurements; ++m) bvals << cfp[m * 4 + 3] << ' ';
    bvals << '\n';
    list << (dir / "bvecs").string() << '\n' << (dir / "bvals").string() << '\n';
    fixp << "scale\n";
  }

  const std::string cmd = std::string(ORVANTA_PROGRAM) + " --data=data --maskfile=mask --partsdir=" + dir.string() +
                          " --outputdir=" + dir.string() + " --idPart=0 --nParts=1 --CFP=" +
                          (dir / "cfp_list").string() + " --FixP=" + (dir / "fixp_list").string() +
                          " --ld=" + (dir / "log").string() + " --forcedir > " + (dir / "stdout").string();
  const bench::Clock::time_point t0 = bench::Clock::now();
  const int status = std::system(cmd.c_str());
  const double seconds = bench::secondsSince(t0);
  // std::system returns a wait status, so the exit code has meaning only once WIFEXITED holds. A
  // failure returns before the clean-up, which leaves the scratch files for inspection.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the fitting program failed (status %d)\n", status);
    return 1;
  }
  struct rusage usage;
  // Covers children already waited for, as std::system has done. ru_maxrss is the largest single
  // process among them, not a sum, and Linux gives it in kilobytes, hence the 1024.
  getrusage(RUSAGE_CHILDREN, &usage);
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  const double data = static_cast<double>(std::filesystem::file_size(dir / "part_0/data"));
  std::printf("Part of %d voxels x %d measurements: data %.0f MB, peak resident memory %.0f MB, ratio %.2f\n", nvox,
              phantom::kMeasurements, data / 1e6, peak / 1e6, peak / data);
  std::printf("Whole run (read, fit, write) in %.2f s: %.0f voxels/s\n", seconds, nvox / seconds);
  std::filesystem::remove_all(dir);
  return 0;
}
