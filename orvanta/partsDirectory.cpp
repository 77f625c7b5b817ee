#include "orvanta/partsDirectory.h"

#include <filesystem>

namespace Orvanta {

std::string partDirectory(const std::string& partsdir, int idPart) {
  return partsdir + "/part_" + std::to_string(idPart);
}

std::string partDataPath(const std::string& partDir) { return partDir + "/data"; }
std::string paramInitPath(const std::string& partDir, int k) { return partDir + "/ParamInit_" + std::to_string(k); }
std::string fixParamPath(const std::string& partDir, int k) { return partDir + "/FixParam_" + std::to_string(k); }
std::string paramSamplesPath(const std::string& partDir, int k) {
  return partDir + "/Param_" + std::to_string(k) + "_samples";
}
std::string tauSamplesPath(const std::string& partDir) { return partDir + "/Tau_samples"; }
std::string predictedSignalPath(const std::string& partDir) { return partDir + "/PredictedSignal"; }
std::string bicPath(const std::string& partDir) { return partDir + "/BIC"; }
std::string aicPath(const std::string& partDir) { return partDir + "/AIC"; }

std::string missingPartMessage(const std::string& partsdir, int idPart, int nParts) {
  const std::string start = "part " + std::to_string(idPart) + " does not exist in " + partsdir + ": ";
  if (nParts < 1) return start + "--nParts must be at least 1, not " + std::to_string(nParts);
  if (idPart < 0 || idPart >= nParts)
    return start + "--idPart must lie between 0 and " + std::to_string(nParts - 1) + " with --nParts=" +
           std::to_string(nParts);
  const std::string dir = partDirectory(partsdir, idPart);
  std::error_code ignored;
  if (!std::filesystem::is_directory(dir, ignored)) return start + "there is no directory " + dir;
  if (!std::filesystem::is_regular_file(partDataPath(dir), ignored)) return start + "there is no file " + partDataPath(dir);
  return std::string();
}

}  // namespace Orvanta
