// The result-merging program: joins every part's results into one image per output quantity.
//
//   joiner_<model> --data=DATA --maskfile=MASK --partsdir=DIR --outputdir=OUT --idPart=0 --nParts=N
//                  [--runMCMC --nj=J --se=S] [--rician] [--getPredictedSignal] [--BIC_AIC] [--keepTmp]
//
// Writes OUT/Param_<p>_samples for every parameter p, then OUT/PredictedSignal, OUT/BIC, OUT/AIC and
// OUT/Tau_samples when those were computed, as double-precision images on the mask's grid, in the
// file type named by VYROUTPUTTYPE. OUT must exist. Every part file of every output is checked (its
// header against its size), and the parts checked to come from one split and to hold results fitted
// to it, before anything is written. Each image is written under temporary names, and all are put in
// place in one last step, with stops held off, once every part file read is checked to be still the
// one checked at the start and every part to hold the same split identities: a part split or
// fitted again meanwhile fails the merge, and the output directory stays as it was. Afterwards
// (unless --keepTmp) the part files are removed, those still as they were merged, and with them DIR
// when nothing else is left in it. One merge at a time: joiner holds DIR's lock for its whole run
// (which keeps dicer out too) and OUT's while it puts its images in place; one that finds either
// held fails at once. It removes the temporaries that killed merges left in OUT, and names the
// images of outputs it does not write that stand there.
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvanta/Model.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/stagedFiles.h"
#include "tools/joineroutput.h"
#include "tools/outputsave.h"
#include "tools/partscleanup.h"
#include "tools/partslock.h"
#include "tools/studyparts.h"
#include "tools/studyprogram.h"
#include "utils/log.h"
#include "voxelset/generalio.h"
#include "voxelset/maskedfill.h"
#include "voxelset/voxelset.h"

namespace {

using Tools::kDataErrorStatus;
using Tools::kInputErrorStatus;
using Tools::StudyError;
using VOXELSET::volume;

// Marks a display limit that is taken from the joined volume itself.
constexpr float kFromVolume = -10;

// The largest and smallest values of vol as volume<T>::max() and min() give them (NaN passed over,
// the first of equal values kept), found chunk by chunk on the thread pool.
std::pair<double, double> extrema(const volume<double>& vol) {
  const std::int64_t n = vol.totalElements();
  if (n == 0) return {vol.max(), vol.min()};
  const double* v = vol.fbegin();
  constexpr std::int64_t kChunk = std::int64_t(1) << 18;
  const std::int64_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<double> largest(chunks), smallest(chunks);
  std::vector<char> found(chunks, 0);
#pragma omp parallel for schedule(static) if (chunks > 1)
  for (std::int64_t c = 0; c < chunks; c++) {
    const std::int64_t end = std::min(n, (c + 1) * kChunk);
    std::int64_t i = c * kChunk;
    while (i < end && std::isnan(v[i])) i++;
    if (i == end) continue;
    double hi = v[i], lo = v[i];
    for (++i; i < end; i++) {
      if (v[i] > hi)
        hi = v[i];
      else if (v[i] < lo)
        lo = v[i];
    }
    largest[c] = hi;
    smallest[c] = lo;
    found[c] = 1;
  }
  double hi = v[0], lo = v[0];  // all NaN: the first value
  bool any = false;
  for (std::int64_t c = 0; c < chunks; c++) {
    if (!found[c]) continue;
    if (!any) {
      hi = largest[c];
      lo = smallest[c];
      any = true;
      continue;
    }
    if (largest[c] > hi) hi = largest[c];
    if (smallest[c] < lo) lo = smallest[c];
  }
  return {hi, lo};
}

// Joins one output over all parts and saves it on the mask's grid as name_out, under temporary names
// until `images` are put in place. The parts' columns go straight into `output`, a piece at a time, as
// setmatrix would put their joined matrix; the volume is kept from output to output so that its
// memory is taken from the system once.
void join_Parts(const volume<double>& mask, const Tools::PartColumns& parts, const std::string& name_out,
                float max, float min, volume<double>& output, Tools::StagedImages& images) {
  struct Scratch {
    std::vector<double> values;
    Tools::PartColumns::Cursor cursor;
  };
  VOXELSET::set_masked_columns<Scratch>(output, parts.rows(), parts.columns(), mask, 0.0,
                                        [&](std::int64_t first, std::int64_t count, Scratch& scratch) {
                                          scratch.values.resize(static_cast<std::size_t>(count * parts.rows()));
                                          parts.read(first, count, scratch.values.data(), scratch.cursor);
                                          return static_cast<const double*>(scratch.values.data());
                                        });
  const std::pair<double, double> range = extrema(output);
  if (max == kFromVolume) max = static_cast<float>(range.first);
  if (min == kFromVolume) min = static_cast<float>(range.second);
  output.setDisplayMaximumMinimum(max, min);
  images.save(output, name_out);
}

struct Output {
  std::string name;
  int rows;  // -1: taken from part 0
};

// Results of as many samples as --runMCMC, --nj and --se give; otherwise they were fitted with other
// options, and the error says both counts.
void requireSampleCount(const std::string& directory_in, int nParts, int nsamples, const Orvanta::orvantaOptions& opts) {
  for (int i = 0; i < nParts; i++) {
    const Orvanta::PartMatrixReader reader(Tools::partFilePath(directory_in, i, "Param_0_samples"));
    if (!reader.hasHeader() || reader.rows() == nsamples) continue;
    const std::string asked =
        opts.runMCMC.value() ? "--runMCMC with --nj=" + std::to_string(opts.njumps.value()) + " and --se=" +
                                   std::to_string(opts.sampleevery.value()) + " ask for " + std::to_string(nsamples)
                             : "without --runMCMC there is 1 (the estimate)";
    throw StudyError("The results in " + reader.path() + " hold " + std::to_string(reader.rows()) +
                         (reader.rows() == 1 ? " sample" : " samples") + " of each voxel, but " + asked +
                         ": give joiner the --runMCMC, --nj and --se of the fit",
                     kInputErrorStatus);
  }
}

// The parts as checked before anything is joined: the split identities they hold, and the part
// files of every output, each file's identity noted.
struct CheckedParts {
  std::vector<Tools::PartSplit> splits;
  std::vector<Tools::PartColumns> outputs;
};

// Checks every part file of every output, and that the parts come from one split and hold results
// fitted to it. A check that fails because a part changed meanwhile (a fit putting its results in
// place, a new split) says that the part changed.
CheckedParts checkParts(const std::string& partsdir, int nParts, const std::vector<Output>& outputs, int nsamples,
                        std::int64_t maskVoxels, const Orvanta::orvantaOptions& opts) {
  const Tools::NotedPartFiles atStart = Tools::notePartFiles(partsdir, nParts);
  try {
    std::vector<std::string> names;
    for (const Output& out : outputs) names.push_back(out.name);
    Tools::requirePartFiles(partsdir, nParts, names);
    CheckedParts parts;
    parts.splits = Tools::readPartSplits(partsdir, nParts);
    if (!Tools::requireOneSplit(partsdir, parts.splits))
      Tools::warn("The parts hold no identity of their split (they were split by an earlier version of dicer): "
                  "joiner cannot check that they come from one split and that their results were fitted to them");
    const std::string directory_in = partsdir + "/part_";
    requireSampleCount(directory_in, nParts, nsamples, opts);
    for (const Output& out : outputs) {
      int rows = out.rows;
      parts.outputs.emplace_back(directory_in, out.name, rows, nParts, maskVoxels);
    }
    return parts;
  } catch (const StudyError&) {
    const std::string changed = Tools::changedPartDirectory(atStart, Tools::notePartFiles(partsdir, nParts));
    if (!changed.empty()) throw Tools::partChangedError(changed);
    throw;
  }
}

// The last step, with stops held off: when every part still holds the files read and the split
// identities checked, every image goes in place. Returns the part files as they are then, for their
// removal (none unless noteFiles).
Tools::NotedPartFiles putInPlace(const CheckedParts& parts, const std::string& partsdir, int nParts, bool noteFiles,
                                 Tools::StagedImages& images) {
  const std::string blocked = images.blockedPlace();
  if (!blocked.empty())
    throw StudyError("Unable to write the image " + blocked + ": something other than a file is in its place",
                     kInputErrorStatus);
  Tools::NotedPartFiles merged;
  const auto lastCheck = [&] {
    // noted first: a file that a later check finds as read was that file when noted
    if (noteFiles) merged = Tools::notePartFiles(partsdir, nParts);
    for (const Tools::PartColumns& output : parts.outputs) {
      const std::string changed = output.changedPart();
      if (!changed.empty()) throw Tools::partChangedError(changed);
    }
    const std::string changed = Tools::changedSplit(partsdir, parts.splits);
    if (!changed.empty()) throw Tools::partChangedError(changed);
  };
  try {
    Orvanta::putInPlace(images, lastCheck);
  } catch (const Orvanta::PartMatrixError& e) {  // from the checks before anything changed
    throw StudyError(std::string(e.what()) + ". Nothing is written: run joiner again", kInputErrorStatus);
  }
  return merged;
}

int joiner(int argc, char** argv) {
  Utilities::Log& log = Utilities::LogSingleton::getInstance();
  Orvanta::orvantaOptions& opts = Orvanta::orvantaOptions::getInstance();
  opts.parse_command_line(argc, argv, log);

  const int nParts = opts.nParts.value();
  if (nParts < 1) throw StudyError("The number of parts/jobs must be greater than 0", kDataErrorStatus);
  const std::string outputdir = opts.outputdir.value();
  if (!boost::filesystem::is_directory(outputdir))
    throw StudyError("The output directory does not exist: " + outputdir, kInputErrorStatus);

  volume<double> mask;
  VOXELSET::read_volume(mask, opts.maskfile.value(), true);

  int nsamples = 1;
  const bool mcmc = opts.runMCMC.value();
  if (mcmc) {
    if (opts.sampleevery.value() < 1)
      throw StudyError("The space between samples (--se) must be at least 1 when MCMC is run: " +
                           std::to_string(opts.sampleevery.value()),
                       kDataErrorStatus);
    nsamples = opts.njumps.value() / opts.sampleevery.value();
    if (nsamples < 1) throw StudyError("The number of samples must be greater than 0", kDataErrorStatus);
  }

  // One merge at a time of a parts directory, and no split while it merges: held to the end.
  const std::string partsdir = opts.partsdir.value();
  Tools::RunLock partsLock = Tools::RunLock::partsDirectory(partsdir, "joiner");
  const std::set<std::string> temporariesAtStart = Tools::temporaryPartFiles(partsdir, nParts);

  const Orvanta::Model<double> model(Tools::modelDescriptionFor("joiner_", opts.priorsfile.value()));

  std::vector<Output> outputs;
  for (int p = 0; p < model.getNparams(); p++) outputs.push_back({"Param_" + std::to_string(p) + "_samples", nsamples});
  if (opts.getPredictedSignal.value()) outputs.push_back({"PredictedSignal", -1});
  if (opts.BIC_AIC.value()) {
    outputs.push_back({"BIC", 1});
    outputs.push_back({"AIC", 1});
  }
  if (opts.rician.value() && mcmc) outputs.push_back({"Tau_samples", nsamples});

  const CheckedParts parts = checkParts(partsdir, nParts, outputs, nsamples, VOXELSET::mask_columns(mask), opts);
  // one output after another, each on the whole thread pool
  Tools::StagedImages images;
  volume<double> output;
  for (std::size_t k = 0; k < outputs.size(); k++)
    join_Parts(mask, parts.outputs[k], outputdir + "/" + outputs[k].name, kFromVolume, kFromVolume, output, images);

  // One merge at a time puts its images in place in the output directory. Once they are, a stop
  // waits until the parts are removed too, so that they are whole or gone.
  const bool removeParts = !opts.keepTmp.value();
  Tools::RunLock outputLock = Tools::RunLock::outputDirectory(outputdir);
  std::vector<std::string> written, others;
  for (const Output& out : outputs) written.push_back(out.name);
  Tools::CleanupReport report;
  Orvanta::withoutStops([&] {
    const Tools::NotedPartFiles merged = putInPlace(parts, partsdir, nParts, removeParts, images);
    Tools::removeLeftTemporaryImages(outputdir);
    others = Tools::otherOutputImages(outputdir, written);
    outputLock.release();
    if (removeParts)
      report = Tools::removePartsDirectory(partsdir, nParts, outputdir, merged, temporariesAtStart, &partsLock);
  });

  if (!others.empty()) {
    std::string names;
    for (const std::string& image : others) names += (names.empty() ? "" : ", ") + image;
    Tools::warn("The output directory " + outputdir + " also holds images of outputs that this merge does not " +
                "write (of a merge with other options), left as they are: " + names);
  }
  if (!report.skipped.empty()) Tools::warn("The parts directory was not removed: " + report.skipped);
  if (!report.newer.empty()) Tools::warn(Tools::newerWarning(report, partsdir));
  if (!report.earlier.empty()) Tools::warn(Tools::earlierWarning(report, partsdir));
  if (!report.kept.empty()) Tools::warn(Tools::keptWarning(report, partsdir));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Orvanta::StopSignals stops;
  return Tools::runGuarded([&] { return joiner(argc, argv); });
}
