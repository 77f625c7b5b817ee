// Names of the parts directory and of the part matrix files inside it. Numbers are plain decimal.
//
//   const std::string dir = Orvanta::partDirectory(opts.partsdir.value(), opts.idPart.value());
//   Orvanta::writePartMatrix(Orvanta::paramSamplesPath(dir, 3), nsamples, nvox, samples);
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Orvanta {

// partsdir + "/part_" + idPart  ("parts/part_10" for the eleventh part).
std::string partDirectory(const std::string& partsdir, int idPart);

// Files of one part directory `partDir`.
std::string partDataPath(const std::string& partDir);                // "data": measurements x voxels
std::string paramInitPath(const std::string& partDir, int k);        // "ParamInit_<k>": 1 x voxels
std::string fixParamPath(const std::string& partDir, int k);         // "FixParam_<k>": size of k x voxels
std::string paramSamplesPath(const std::string& partDir, int k);     // "Param_<k>_samples": samples x voxels
std::string tauSamplesPath(const std::string& partDir);              // "Tau_samples": samples x voxels
std::string predictedSignalPath(const std::string& partDir);         // "PredictedSignal": measurements x voxels
std::string bicPath(const std::string& partDir);                     // "BIC": 1 x voxels
std::string aicPath(const std::string& partDir);                     // "AIC": 1 x voxels

// True for the names of the files the study programs write into a part directory: "data",
// "SplitId", "ParamInit_<k>", "FixParam_<k>" and the results below (k plain decimal digits).
bool isPartFileName(const std::string& name);

// True for the names of the fitting program's results: "Param_<k>_samples", "Tau_samples",
// "PredictedSignal", "BIC", "AIC", and "FittedSplitId", the split they were fitted to.
bool isResultFileName(const std::string& name);

// Removes the regular files and links of directory `partDir` whose names `chosen` picks (never what
// a link points to) and returns their names, sorted. Throws PartMatrixError naming `what` and the
// file that cannot be removed, or the directory that cannot be listed.
std::vector<std::string> removeFilesNamed(const std::string& partDir, const std::function<bool(const std::string&)>& chosen,
                                          const std::string& what);

// Removes every result of an earlier fit from part directory `partDir` (removeFilesNamed with
// isResultFileName).
std::vector<std::string> removeResultFiles(const std::string& partDir);

// Why part `idPart` of `partsdir` cannot be fitted: "part 7 does not exist in DIR: " and the reason
// (an id outside 0..nParts-1, no part directory, no data file). Empty when the part is there.
std::string missingPartMessage(const std::string& partsdir, int idPart, int nParts);

}  // namespace Orvanta
