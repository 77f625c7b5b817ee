// The data-splitting program: divides a study's masked voxels into parts for the fitting program.
//
//   dicer_<model> --data=DATA --maskfile=MASK --partsdir=DIR --outputdir=OUT --idPart=0 --nParts=N
//                 [--init_params=LIST] [--FixP=LIST] [methods]
//
// Writes DIR/part_<i>/data for i = 0 .. N-1 (the part's measurements, one column per voxel), and,
// when the list files are given, one "ParamInit_<k>" and "FixParam_<k>" file per parameter and part.
// DIR must exist. Every file is written under a temporary name beside its final one and put in place
// only once the whole split is written; a split that fails or is stopped leaves DIR as it was (but for
// temporaries after SIGKILL, which the next split removes). One dicer at a time splits into DIR: a
// second one, one started while joiner merges DIR, or one that finds another run writing into a part,
// fails at once and changes nothing. Every part also gets the split's identity, "SplitId", a new
// random name, which the fitting program records beside its results. Putting the split in place
// removes the part directories' results of an earlier fit, so that they are never merged with the
// new data, the earlier split's inputs that this one does not write, and the part directories of an
// earlier split into more parts that hold nothing else. A mask whose voxel sizes or voxel-to-world
// matrices differ from the data's gets a warning: the outputs take the mask's.
// The model description is <model>_priors beside the program, or --priors.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvanta/Model.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/partMatrixFile.h"
#include "orvanta/splitIdentity.h"
#include "orvanta/stagedFiles.h"
#include "orvanta/textLines.h"
#include "tools/partslock.h"
#include "tools/splitplacement.h"
#include "tools/studygeometry.h"
#include "tools/studyparts.h"
#include "tools/studyprogram.h"
#include "utils/log.h"
#include "voxelset/generalio.h"
#include "voxelset/imthrow.h"
#include "voxelset/slabqueue.h"
#include "voxelset/voxelset.h"

namespace {

using Tools::kDataErrorStatus;
using Tools::kInputErrorStatus;
using Tools::StudyError;
using VOXELSET::volume;

std::string number(std::int64_t n) { return std::to_string(n); }

// One line of a list file, without a trailing carriage return or a byte order mark.
bool readLine(std::istream& in, std::string& line) { return Orvanta::readTextLine(in, line); }

// The volume named in line `listLine` of the list file `listFile` (`what`: "parameter 1 of
// --init_params"). One that cannot be read is named in quotes, so that blanks around it show.
void readListedVolume(volume<double>& vol, const std::string& name, const std::string& what,
                      const std::string& listFile, int listLine) {
  try {
    VOXELSET::read_volume(vol, name, false);
  } catch (const std::runtime_error& e) {
    std::string cause = e.what();  // "Failed to read volume <name>\nError : <reason>"
    const std::string head = "\nError : ";
    const std::size_t at = cause.find(head);
    if (at == std::string::npos) throw;
    cause.erase(0, at + head.size());
    if (cause.compare(0, 7, "Error: ") == 0) cause.erase(0, 7);
    throw StudyError("Failed to read volume " + Orvanta::quotedName(name) + " (" + what + "), named in line " +
                         std::to_string(listLine) + " of the list " + listFile + ": " + cause,
                     kInputErrorStatus);
  }
}

// Where a listed volume stands, for messages: ", named in line 2 of the list /data/fixp.txt".
std::string listedAt(const std::string& listFile, int listLine) {
  return ", named in line " + std::to_string(listLine) + " of the list " + listFile;
}

// Opens a list file; one that is a folder or cannot be opened ends the split with `cannotOpen`, the
// list and the reason.
void openList(std::ifstream& list, const std::string& listFile, const std::string& cannotOpen) {
  std::string why;
  if (!Orvanta::openTextFile(list, listFile, why)) throw StudyError(cannotOpen + listFile + why, kInputErrorStatus);
}

bool sameSpatialSize(const volume<double>& a, const volume<double>& b) {
  return a.xsize() == b.xsize() && a.ysize() == b.ysize() && a.zsize() == b.zsize();
}

// The split of one study: its mask, its voxel count, where the parts go and the files written so far,
// under temporary names until the split is put in place.
struct Study {
  volume<double> mask;
  std::int64_t nvoxels = 0;
  int nParts = 0;
  std::string partsdir;
  std::string path;  // --partsdir + "/part_"
  Orvanta::StagedFiles staged;
  std::vector<std::string> inputs;  // names written into every part beside "data", in order

  // Writes part i's file `name` with write(temporary path) until it is put in place.
  void stage(int i, const std::string& name, const std::function<void(const std::string&)>& write) {
    if (i == 0) inputs.push_back(name);
    staged.create(Tools::partFilePath(path, i, name), write);
  }

  void saveColumns(const Matrix& m, const std::string& name) {
    for (int i = 0; i < nParts; i++)
      stage(i, name, [&](const std::string& file) { Tools::save_part(m, Tools::partColumns(nvoxels, nParts, i), file); });
  }
};

// How many part files can be mapped at once: the mappings a process may hold, less those in use and
// room for the rest of the run; -1 when the system does not tell.
std::int64_t mappableParts() {
  std::ifstream limit("/proc/sys/vm/max_map_count");
  std::int64_t allowed = -1;
  if (!(limit >> allowed) || allowed < 0) return -1;
  std::ifstream maps("/proc/self/maps");
  std::int64_t used = 0;
  for (std::string line; std::getline(maps, line);) used++;
  constexpr std::int64_t kRoom = 1024;  // threads, buffers and libraries of the rest of the run
  return std::max<std::int64_t>(0, allowed - used - kRoom);
}

// The warning for the `count` voxels under the mask whose value of parameter k in the initial-value
// volume `name` is not finite: the fitting program starts them as without --init_params.
void warnNonFiniteStarts(std::int64_t count, std::int64_t nvoxels, const std::string& name, int k,
                         bool descriptionStarts) {
  Tools::warn(number(count) + " of the " + number(nvoxels) +
              " voxels under the mask have starting values that are not finite (NaN or infinite) in " + name +
              " (parameter " + std::to_string(k) + " of --init_params): the fitting program starts them from " +
              (descriptionStarts ? "the model description's starting value instead"
                                 : "0 instead, as the model description gives no starting values"));
}

void splitInitialValues(Study& study, const Orvanta::Model<double>& model, const std::string& listFile) {
  std::ifstream list;
  openList(list, listFile, "Unable to open Initialization Parameter file: ");
  const int nparams = model.getNparams();
  std::string name;
  int k = 0;
  for (; readLine(list, name); k++) {
    if (k >= nparams)
      throw StudyError("Too many lines for specifying the initialization of the parameters in the file: " + listFile +
                           ". The number of lines must match the number of parameters in this model: " +
                           number(nparams),
                       kDataErrorStatus);
    const std::string fileName = "ParamInit_" + std::to_string(k);
    if (name.empty()) {
      const double value = model.initProvided() ? model.getParam_init(k) : 0.0;
      for (int i = 0; i < study.nParts; i++)
        study.stage(i, fileName, [&](const std::string& file) {
          Tools::save_constant_part(value, Tools::partColumns(study.nvoxels, study.nParts, i).count, file);
        });
      continue;
    }
    volume<double> vol;
    readListedVolume(vol, name, "parameter " + std::to_string(k) + " of --init_params", listFile, k + 1);
    const std::string where = listedAt(listFile, k + 1);
    if (!sameSpatialSize(vol, study.mask))
      throw StudyError("The size of the mask and the volume used for initilizing the parameters: " + name +
                           " does not match" + where,
                       kDataErrorStatus);
    const Matrix m = vol.matrix(study.mask);
    if (m.Nrows() != 1)
      throw StudyError("The volume used for initilize the parameters: " + name + " must be a 3D volume" + where,
                       kDataErrorStatus);
    if (m.Ncols() != study.nvoxels)
      throw StudyError("The number of voxels in the data and the volume used for initilizing the parameters: " +
                           name + " does not match" + where,
                       kDataErrorStatus);
    std::int64_t nonFinite = 0;
    for (int v = 1; v <= m.Ncols(); v++) nonFinite += std::isfinite(m(1, v)) ? 0 : 1;
    if (nonFinite > 0) warnNonFiniteStarts(nonFinite, study.nvoxels, name, k, model.initProvided());
    study.saveColumns(m, fileName);
  }
  if (list.bad()) throw StudyError("Unable to read Initialization Parameter file: " + listFile, kInputErrorStatus);
  if (k != nparams)
    throw StudyError("The number of volumes (lines) provided for initializing the parameters in: " + listFile +
                         " does not match the number of parameters of this model: " + number(nparams) +
                         ". If a parameter does not need initialization, its line can be empty.\n",
                     kInputErrorStatus);
}

void splitFixedParameters(Study& study, const Orvanta::Model<double>& model, const std::string& listFile) {
  std::ifstream list;
  openList(list, listFile, "Unable to open Fixed Parameter file: ");
  const int nFixP = model.getNFixP();
  std::string name;
  int k = 0;
  for (; k < nFixP && readLine(list, name); k++) {
    if (name.empty())
      throw StudyError("Please remove the empty lines in the file used for specifying the Fixed Parameters: " +
                           listFile,
                       kInputErrorStatus);
    volume<double> vol;
    readListedVolume(vol, name, "Fixed Parameters number " + std::to_string(k) + " of --FixP", listFile, k + 1);
    const std::string where = listedAt(listFile, k + 1);
    if (!sameSpatialSize(vol, study.mask))
      throw StudyError("The size of the mask and the volume used for specifying the Fixed Parameters: " + name +
                           " does not match" + where,
                       kDataErrorStatus);
    const Matrix m = vol.matrix(study.mask);
    if (m.Nrows() != model.getNFixP_size(k))
      throw StudyError("The NIfTI file used for specifying the Fixed Parameters: " + name + " must have " +
                           number(model.getNFixP_size(k)) + " volumes" + where,
                       kDataErrorStatus);
    if (m.Ncols() != study.nvoxels)
      throw StudyError("The number of voxels in the data and the volume used for specifying the Fixed Parameters: " +
                           name + " does not match" + where,
                       kDataErrorStatus);
    study.saveColumns(m, "FixParam_" + std::to_string(k));
  }
  // Lines past the model's fixed parameters are not read; blank ones aside, they are named.
  std::vector<int> unread;
  for (int line = k + 1; k == nFixP && readLine(list, name); line++)
    if (name.find_first_not_of(" \t") != std::string::npos) unread.push_back(line);
  if (list.bad()) throw StudyError("Unable to read Fixed Parameter file: " + listFile, kInputErrorStatus);
  if (!unread.empty()) {
    std::string lines;
    for (std::size_t i = 0; i < unread.size(); i++)
      lines += (i == 0 ? "" : i + 1 == unread.size() ? " and " : ", ") + std::to_string(unread[i]);
    Tools::warn("The list " + listFile + " (--FixP) has more lines than the " + number(nFixP) + " fixed parameter" +
                (nFixP == 1 ? "" : "s") + " of this model: line" + (unread.size() == 1 ? " " : "s ") + lines +
                (unread.size() == 1 ? " is" : " are") + " not read");
  }
  if (k < nFixP)
    throw StudyError("The number of NIfTI files (lines) provided in the file for specifying the Fixed Parameters: " +
                         listFile + " does not match the number of parameters of this model: " + number(nFixP),
                     kInputErrorStatus);
}

// Whether every value of the image file is exactly a float once read (then the data is held as floats,
// half the memory of doubles, giving the same doubles when widened).
bool readsExactlyAsFloat(const std::string& file) {
  try {
    switch (VOXELSET::dtype(file)) {
      case 2: case 4: case 16: case 256: case 512: return true;
      default: return false;
    }
  } catch (...) {
    return false;  // reading the file itself reports what is wrong with it
  }
}

// The study's measurements, one column of nmeas values per masked voxel, gathered from the series a
// few frames at a time while the rest is still being read, straight into the parts' data files.
template <typename T>
struct MaskedData {
  std::vector<std::int64_t> source;  // each masked voxel (in the mask's order) where it lies in the file's order
  std::int64_t nmeas = 0;
  std::vector<Orvanta::PartMatrixMapping> parts;
  std::vector<double*> columns;      // each masked voxel's column in its part's file

  // Picks the voxels of `mask` (checked against the series as a time-by-voxel matrix would be).
  void select(const NiftiIO::NiftiHeader& header, const volume<double>& mask) {
    if (header.nElements() == 0) return;
    if (header.dim[0] > 4 && (header.dim[5] > 1 || header.dim[6] > 1 || header.dim[7] > 1))
      VOXELSET::imthrow("Cannot use matrix() with images higher than 4D", 77);
    if (header.dim[1] != mask.xsize() || header.dim[2] != mask.ysize() || header.dim[3] != mask.zsize())
      throw StudyError("The mask (" + number(mask.xsize()) + " x " + number(mask.ysize()) + " x " +
                           number(mask.zsize()) + " voxels) and the data (" + number(header.dim[1]) + " x " +
                           number(header.dim[2]) + " x " + number(header.dim[3]) + " voxels) differ in size",
                       kDataErrorStatus);
    if (header.dim[4] > INT_MAX) VOXELSET::imthrow("Too many frames for matrix()", 3);
    // A neurological file is read flipped along x into the radiological order of the mask's voxels.
    const bool flipped = VOXELSET::NiftiGetLeftRightOrder(header) == 1;
    const std::int64_t nx = header.dim[1];
    const double* inside = mask.totalElements() > 0 ? mask.fbegin() : nullptr;
    for (std::int64_t v = 0; inside && v < mask.nvoxels(); v++) {
      if (!VOXELSET::inside_mask(inside[v], mask.maskThreshold())) continue;
      const std::int64_t x = v % nx;
      source.push_back(flipped ? v - x + (nx - 1 - x) : v);
    }
    if (static_cast<std::int64_t>(source.size()) > INT_MAX) VOXELSET::imthrow("Too many voxels for matrix()", 3);
    nmeas = header.dim[4];
  }

  // Creates every part's data file under its temporary name, ready to be filled.
  void open(Study& study) {
    columns.resize(source.size());
    parts.reserve(static_cast<std::size_t>(study.nParts));
    for (int i = 0; i < study.nParts; i++) {
      const Tools::PartRange range = Tools::partColumns(study.nvoxels, study.nParts, i);
      study.staged.create(Tools::partFilePath(study.path, i, "data"), [&](const std::string& file) {
        parts.emplace_back(file, static_cast<int>(nmeas), static_cast<int>(range.count));
      });
      for (std::int64_t c = 0; c < range.count; c++) columns[range.first + c] = parts.back().values() + c * nmeas;
    }
  }

  // Frames [first, first + slab.tsize()) of every masked voxel; the slab is in the file's order.
  void gather(const volume<T>& slab, std::int64_t first) {
    const std::int64_t n = slab.tsize(), count = static_cast<std::int64_t>(source.size());
    const T* data = slab.fbegin();
    const std::int64_t frameVoxels = slab.nvoxels();
#pragma omp parallel for schedule(static)
    for (std::int64_t j = 0; j < count; j++) {
      double* column = columns[j] + first;
      const T* voxel = data + source[j];
      for (std::int64_t f = 0; f < n; f++) column[f] = static_cast<double>(voxel[f * frameVoxels]);
    }
  }

  void finish() {
    for (Orvanta::PartMatrixMapping& part : parts) part.finish();
  }
};

// Frames per slab: about 32 MB of voxels, at least one frame.
std::int64_t slabFrames(const NiftiIO::NiftiHeader& header) {
  const std::int64_t frameBytes = std::max<std::int64_t>(1, header.dim[1] * header.dim[2] * header.dim[3] * 8);
  return std::max<std::int64_t>(1, (std::int64_t(32) << 20) / frameBytes);
}

template <typename T>
int dicer(Study& study, const Orvanta::orvantaOptions& opts);

int dicer(int argc, char** argv) {
  Utilities::Log& log = Utilities::LogSingleton::getInstance();
  Orvanta::orvantaOptions& opts = Orvanta::orvantaOptions::getInstance();
  opts.parse_command_line(argc, argv, log);

  if (opts.gridSearch.value().empty() && opts.no_LevMar.value() && !opts.runMCMC.value())
    throw StudyError("You must select at least one method to fit the model: GridSearch, Levenberg_Marquardt or MCMC",
                     kInputErrorStatus);
  // The division below needs at least one part; refuse before reading any volume.
  if (opts.nParts.value() < 1)
    throw StudyError("The number of parts/jobs must be greater than 0", kDataErrorStatus);

  // One dicer at a time in the parts directory, from before anything in it changes until the last
  // of this run's files there is put in place or removed.
  const Tools::RunLock lock = Tools::RunLock::partsDirectory(opts.partsdir.value(), "dicer");
  Study study;
  study.nParts = opts.nParts.value();
  study.partsdir = opts.partsdir.value();
  study.path = study.partsdir + "/part_";
  return readsExactlyAsFloat(opts.datafile.value()) ? dicer<float>(study, opts) : dicer<double>(study, opts);
}

// Refuses sizes that no split can have, before anything is written.
void checkSizes(const Study& study, std::int64_t nmeas) {
  if (nmeas < 1)
    throw StudyError(
        "The number of diffusion-weighted measurements must be greater than 0 in the input volume\n",
        kDataErrorStatus);
  if (study.nvoxels < 1) throw StudyError("The number of voxels must be greater than 0", kDataErrorStatus);
  if (study.nParts >= study.nvoxels)
    throw StudyError("The number of parts/jobs must be lower than number of voxels", kDataErrorStatus);
  // One mapping per part's data file is held while the series is read.
  const std::int64_t mappable = mappableParts();
  if (mappable >= 0 && study.nParts > mappable)
    throw StudyError("The number of parts/jobs (" + number(study.nParts) + ") is more than this machine can write at " +
                         "once: at most " + number(mappable) +
                         " (the memory mappings a process may hold, /proc/sys/vm/max_map_count, less those in use)",
                     kDataErrorStatus);
}

// Every part's identity and data, the series gathered slab by slab into the parts' data files.
template <typename T>
void splitSeries(Study& study, VOXELSET::SlabQueue<T>& slabs, MaskedData<T>& data) {
  try {
    // Every part carries the split's identity, so that results are merged only with the split they
    // were fitted to.
    const std::string identity = Orvanta::newSplitIdentity();
    for (int i = 0; i < study.nParts; i++)
      study.stage(i, "SplitId", [&](const std::string& file) { Orvanta::writeSplitIdentity(file, identity); });
    data.open(study);
    bool geometryChecked = false;
    slabs.forEach([&](volume<T>& slab, std::int64_t first) {
      if (!geometryChecked) {
        // the geometry the data takes once radiological, as read_volume gives it
        volume<T> geometry(slab);
        geometry.makeradiological(true);
        for (const std::string& difference : Tools::geometryDifferences(study.mask, geometry))
          Tools::warn(difference);
        geometryChecked = true;
      }
      data.gather(slab, first);
    });
    data.finish();
  } catch (const Orvanta::PartMatrixError& e) {
    throw StudyError(e.what(), kInputErrorStatus);
  }
}

// The starting values and fixed parameters that the options and the model description ask for.
void splitModelInputs(Study& study, const Orvanta::orvantaOptions& opts) {
  const Orvanta::Model<double> model(Tools::modelDescriptionFor("dicer_", opts.priorsfile.value()));

  if (!opts.init_params.unset()) splitInitialValues(study, model, opts.init_params.value());

  if (model.getNFixP() == 0) {
    if (!opts.FixP.unset())
      throw StudyError(
          "This model does not need any Fixed Parameter, however the user has provided a Fixed Parameter file.",
          kInputErrorStatus);
  } else {
    if (opts.FixP.unset())
      throw StudyError("Expected a list with " + number(model.getNFixP()) +
                           " NIfTI files for specifying the Fixed Parameters of the model: Use option --FixP",
                       kInputErrorStatus);
    splitFixedParameters(study, model, opts.FixP.value());
  }
}

template <typename T>
int dicer(Study& study, const Orvanta::orvantaOptions& opts) {
  VOXELSET::FrameReader<T> reader(opts.datafile.value());
  VOXELSET::SlabQueue<T> slabs(reader, slabFrames(reader.header()));  // reading from here on
  VOXELSET::read_volume(study.mask, opts.maskfile.value(), true);
  auto data = std::make_unique<MaskedData<T>>();
  data->select(reader.header(), study.mask);
  study.nvoxels = static_cast<std::int64_t>(data->source.size());
  checkSizes(study, data->nmeas);

  Tools::PartDirectories directories(study.partsdir, study.nParts);
  splitSeries(study, slabs, *data);
  data.reset();  // the parts hold the measurements from here on
  splitModelInputs(study, opts);
  Tools::putSplitInPlace(study.staged, study.partsdir, study.nParts, study.inputs);
  directories.keep();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Orvanta::StopSignals stops;
  return Tools::runGuarded([&] { return dicer(argc, argv); });
}
