// The data-splitting program: divides a study's masked voxels into parts for the fitting program.
//
//   dicer_<model> --data=DATA --maskfile=MASK --partsdir=DIR --outputdir=OUT --idPart=0 --nParts=N
//                 [--init_params=LIST] [--FixP=LIST] [methods]
//
// Writes DIR/part_<i>/data for i = 0 .. N-1 (the part's measurements, one column per voxel), and,
// when the list files are given, one "ParamInit_<k>" and "FixParam_<k>" file per parameter and part.
// DIR must exist. A part directory's results of an earlier fit are removed before its data is
// rewritten, so that they are never merged with the new data. A mask whose voxel sizes or
// voxel-to-world matrices differ from the data's gets a warning: the outputs take the mask's.
// The model description is <model>_priors beside the program, or --priors.
#include <boost/filesystem.hpp>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "orvanta/Model.h"
#include "orvanta/orvantaoptions.h"
#include "tools/partscleanup.h"
#include "tools/studygeometry.h"
#include "tools/studyparts.h"
#include "tools/studyprogram.h"
#include "utils/log.h"
#include "voxelset/generalio.h"
#include "voxelset/voxelset.h"

namespace {

using Tools::kDataErrorStatus;
using Tools::kInputErrorStatus;
using Tools::StudyError;
using VOXELSET::volume;

std::string number(std::int64_t n) { return std::to_string(n); }

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// One line of a list file, without a trailing carriage return.
bool readLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool sameSpatialSize(const volume<double>& a, const volume<double>& b) {
  return a.xsize() == b.xsize() && a.ysize() == b.ysize() && a.zsize() == b.zsize();
}

// The split of one study: its mask, its voxel count and where the parts go.
struct Study {
  volume<double> mask;
  std::int64_t nvoxels = 0;
  int nParts = 0;
  std::string path;  // --partsdir + "/part_"

  void saveColumns(const Matrix& m, const std::string& name) const {
    for (int i = 0; i < nParts; i++) Tools::save_part(m, Tools::partColumns(nvoxels, nParts, i), path, name, i);
  }
};

void createPartDirectories(const std::string& partsdir, int nParts) {
  namespace fs = boost::filesystem;
  for (int i = 0; i < nParts; i++) {
    const fs::path dir = fs::path(partsdir) / ("part_" + std::to_string(i));
    boost::system::error_code ec;
    fs::create_directory(dir, ec);
    if (ec)
      throw StudyError("Unable to create the directory " + dir.string() + ": " + ec.message() +
                           (fs::is_directory(partsdir) ? std::string()
                                                       : " (the parts directory " + partsdir + " must exist)"),
                       kInputErrorStatus);
    // Results of an earlier fit belong to the earlier data: they must not outlive it.
    const std::vector<std::string> removed = Tools::removeFitResults(dir.string());
    if (!removed.empty())
      Tools::warn("The directory " + dir.string() + " held the results of an earlier fit, removed now that its " +
                  "data is rewritten: " + joined(removed));
    if (!fs::is_empty(dir, ec) && !ec)
      Tools::warn("The directory " + dir.string() +
                  " already holds files from an earlier run: files of the same names are overwritten, the others "
                  "are left as they are");
  }
}

void splitInitialValues(const Study& study, const Orvanta::Model<double>& model, const std::string& listFile) {
  std::ifstream list(listFile);
  if (!list) throw StudyError("Unable to open Initialization Parameter file: " + listFile, kInputErrorStatus);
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
        Tools::save_constant_part(value, Tools::partColumns(study.nvoxels, study.nParts, i).count, study.path,
                                  fileName, i);
      continue;
    }
    volume<double> vol;
    VOXELSET::read_volume(vol, name, false);
    if (!sameSpatialSize(vol, study.mask))
      throw StudyError("The size of the mask and the volume used for initilizing the parameters: " + name +
                           " does not match\n",
                       kDataErrorStatus);
    const Matrix m = vol.matrix(study.mask);
    if (m.Nrows() != 1)
      throw StudyError("The volume used for initilize the parameters: " + name + " must be a 3D volume \n",
                       kDataErrorStatus);
    if (m.Ncols() != study.nvoxels)
      throw StudyError("The number of voxels in the data and the volume used for initilizing the parameters: " +
                           name + " does not match\n",
                       kDataErrorStatus);
    study.saveColumns(m, fileName);
  }
  if (k != nparams)
    throw StudyError("The number of volumes (lines) provided for initializing the parameters in: " + listFile +
                         " does not match the number of parameters of this model: " + number(nparams) +
                         ". If a parameter does not need initialization, its line can be empty.\n",
                     kInputErrorStatus);
}

void splitFixedParameters(const Study& study, const Orvanta::Model<double>& model, const std::string& listFile) {
  std::ifstream list(listFile);
  if (!list) throw StudyError("Unable to open Fixed Parameter file: " + listFile, kInputErrorStatus);
  const int nFixP = model.getNFixP();
  std::string name;
  int k = 0;
  for (; k < nFixP && readLine(list, name); k++) {
    if (name.empty())
      throw StudyError("Please remove the empty lines in the file used for specifying the Fixed Parameters: " +
                           listFile,
                       kInputErrorStatus);
    volume<double> vol;
    VOXELSET::read_volume(vol, name, false);
    if (!sameSpatialSize(vol, study.mask))
      throw StudyError("The size of the mask and the volume used for specifying the Fixed Parameters: " + name +
                           " does not match",
                       kDataErrorStatus);
    const Matrix m = vol.matrix(study.mask);
    if (m.Nrows() != model.getNFixP_size(k))
      throw StudyError("The NIfTI file used for specifying the Fixed Parameters: " + name + " must have " +
                           number(model.getNFixP_size(k)) + " volumes",
                       kDataErrorStatus);
    if (m.Ncols() != study.nvoxels)
      throw StudyError("The number of voxels in the data and the volume used for specifying the Fixed Parameters: " +
                           name + " does not match\n",
                       kDataErrorStatus);
    study.saveColumns(m, "FixParam_" + std::to_string(k));
  }
  if (k < nFixP)
    throw StudyError("The number of NIfTI files (lines) provided in the file for specifying the Fixed Parameters: " +
                         listFile + " does not match the number of parameters of this model: " + number(nFixP),
                     kInputErrorStatus);
}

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

  Study study;
  study.nParts = opts.nParts.value();
  study.path = opts.partsdir.value() + "/part_";
  volume<double> data;
  VOXELSET::read_volume(data, opts.datafile.value(), false);
  VOXELSET::read_volume(study.mask, opts.maskfile.value(), true);
  for (const std::string& difference : Tools::geometryDifferences(study.mask, data)) Tools::warn(difference);

  const Matrix dataM = data.matrix(study.mask);
  data = volume<double>();  // only the masked voxels are needed from here on
  const std::int64_t nmeas = dataM.Nrows();
  study.nvoxels = dataM.Ncols();
  if (nmeas < 1)
    throw StudyError(
        "The number of diffusion-weighted measurements must be greater than 0 in the input volume\n",
        kDataErrorStatus);
  if (study.nvoxels < 1) throw StudyError("The number of voxels must be greater than 0", kDataErrorStatus);
  if (study.nParts >= study.nvoxels)
    throw StudyError("The number of parts/jobs must be lower than number of voxels", kDataErrorStatus);

  createPartDirectories(opts.partsdir.value(), study.nParts);
  study.saveColumns(dataM, "data");

  const Orvanta::Model<double> model(Tools::modelDescriptionFor("dicer_", opts.priorsfile.value()));

  if (!opts.init_params.unset()) splitInitialValues(study, model, opts.init_params.value());

  if (model.getNFixP() == 0) {
    if (!opts.FixP.unset())
      throw StudyError(
          "This model does not need any Fixed Parameter, however the user has provided a Fixed Parameter file.",
          kInputErrorStatus);
    return 0;
  }
  if (opts.FixP.unset())
    throw StudyError("Expected a list with " + number(model.getNFixP()) +
                         " NIfTI files for specifying the Fixed Parameters of the model: Use option --FixP",
                     kInputErrorStatus);
  splitFixedParameters(study, model, opts.FixP.value());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return Tools::runGuarded([&] { return dicer(argc, argv); });
}
