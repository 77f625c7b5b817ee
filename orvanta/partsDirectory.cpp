#include "orvanta/partsDirectory.h"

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

}  // namespace Orvanta
