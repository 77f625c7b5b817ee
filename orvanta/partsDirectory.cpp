/*
 * Builds the paths of a part's files, recognizes those files by name and clears old results out of
 * a part directory. The path functions only join strings, so they neither touch the disk nor check
 * that anything exists. The name tests take bare file names without a directory; removeResultFiles
 * hands one of them to removeFilesNamed, which lists the directory first and deletes afterwards.
 * The removals report failure by throwing PartMatrixError, whereas missingPartMessage returns its
 * finding as text.
 */
#include "orvanta/partsDirectory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "orvanta/partMatrixFile.h"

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

namespace {

bool allDigits(const std::string& text) {
  // The empty check is needed because all_of is true for an empty range; the cast keeps isdigit
  // defined for negative char values.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool hasPrefixThenDigits(const std::string& name, const std::string& prefix, const std::string& suffix = "") {
  // Requires at least one character between prefix and suffix, and keeps the subtractions below
  // from wrapping. "Param_3_samples" has 15 characters against 6 + 8, leaving "3";
  // "Param__samples" has exactly 14 and is refused.
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return allDigits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

}  // namespace

bool isResultFileName(const std::string& name) {
  return name == "Tau_samples" || name == "PredictedSignal" || name == "BIC" || name == "AIC" ||
         name == "FittedSplitId" || hasPrefixThenDigits(name, "Param_", "_samples");
}

bool isPartFileName(const std::string& name) {
  return name == "data" || name == "SplitId" || isResultFileName(name) || hasPrefixThenDigits(name, "ParamInit_") ||
         hasPrefixThenDigits(name, "FixParam_");
}

std::vector<std::string> removeFilesNamed(const std::string& partDir, const std::function<bool(const std::string&)>& chosen,
                                          const std::string& what) {
  namespace fs = std::filesystem;
  // Matches are collected before the first removal, so the directory does not change under the
  // iterator.
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(partDir, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status does not follow links, so a link counts as a link even when it points to a
    // directory; real directories are skipped.
    const fs::file_type type = it->symlink_status(ec).type();
    if ((type == fs::file_type::regular || type == fs::file_type::symlink) && chosen(it->path().filename().string()))
      found.push_back(it->path());
  }
  if (ec) throw PartMatrixError("Unable to list the directory " + partDir + ": " + ec.message());
  std::vector<std::string> removed;
  for (const fs::path& file : found) {
    // A file that has vanished meanwhile is no error here and is still listed as removed. When a
    // removal fails, the files before it are already gone.
    fs::remove(file, ec);
    if (ec) throw PartMatrixError("Unable to remove " + what + " " + file.string() + ": " + ec.message());
    removed.push_back(file.filename().string());
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

std::vector<std::string> removeResultFiles(const std::string& partDir) {
  return removeFilesNamed(partDir, isResultFileName, "the result of an earlier fit");
}

std::string missingPartMessage(const std::string& partsdir, int idPart, int nParts) {
  const std::string start = "part " + std::to_string(idPart) + " does not exist in " + partsdir + ": ";
  // Checked first, so that the upper bound nParts - 1 printed below is never negative: with nParts
  // 4, idPart 4 is refused as outside 0 to 3.
  if (nParts < 1) return start + "--nParts must be at least 1, not " + std::to_string(nParts);
  if (idPart < 0 || idPart >= nParts)
    return start + "--idPart must lie between 0 and " + std::to_string(nParts - 1) + " with --nParts=" +
           std::to_string(nParts);
  const std::string dir = partDirectory(partsdir, idPart);
  // Taking an error code keeps the two checks from throwing; a path whose status cannot be read is
  // reported as absent.
  std::error_code ignored;
  if (!std::filesystem::is_directory(dir, ignored)) return start + "there is no directory " + dir;
  if (!std::filesystem::is_regular_file(partDataPath(dir), ignored)) return start + "there is no file " + partDataPath(dir);
  return std::string();
}

}  // namespace Orvanta
