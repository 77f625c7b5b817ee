// Removing a parts directory once its results are merged, without touching anything the study
// programs did not put there.
//
//   Tools::CleanupReport report = Tools::removePartsDirectory("parts", nParts, "out");
//   for (const std::string& kept : report.kept) Tools::warn("Kept " + kept + ...);
#pragma once

#include <string>
#include <vector>

namespace Tools {

// True for the names of the files the study programs write into a part directory: "data",
// "ParamInit_<k>", "FixParam_<k>", "Param_<k>_samples", "Tau_samples", "PredictedSignal", "BIC",
// "AIC" (k plain decimal digits).
bool isPartFileName(const std::string& name);

// True for the names of the fitting program's results among them: "Param_<k>_samples",
// "Tau_samples", "PredictedSignal", "BIC", "AIC".
bool isResultFileName(const std::string& name);

// Removes the results of an earlier fit from one part directory, before its data is rewritten, so
// that they can never be merged with the new data. Regular files and symbolic links of those names
// go (a link, never what it points to); everything else stays. Returns the names removed, sorted.
// Throws StudyError (status -1) naming a result that cannot be removed.
std::vector<std::string> removeFitResults(const std::string& partDirectory);

struct CleanupReport {
  // Why nothing was removed (empty when the cleanup ran).
  std::string skipped;
  // Paths left in place because the programs did not write them (or could not be removed).
  std::vector<std::string> kept;
  bool partsDirectoryRemoved = false;
};

// Removes, for each part_<i> (i = 0 .. nParts-1) that is a real directory under partsdir, its regular
// files of the names above, then the emptied part_<i> directory, then partsdir when nothing is left
// in it. Symbolic links are never followed nor removed, and anything else stays (listed in `kept`).
// When outputdir is partsdir or lies inside it, nothing at all is removed. Never throws for a file
// that cannot be removed: it is listed in `kept`.
CleanupReport removePartsDirectory(const std::string& partsdir, int nParts, const std::string& outputdir);

}  // namespace Tools
