#include "tools/partscleanup.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <functional>

#include "orvanta/partMatrixFile.h"
#include "orvanta/stagedFiles.h"
#include "tools/studyprogram.h"

namespace Tools {

namespace fs = boost::filesystem;

namespace {

// True when `inner` is `outer` or lies below it (both resolved through links).
bool isWithin(const fs::path& inner, const fs::path& outer) {
  boost::system::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
    if (*ib == ".") continue;
    if (ia == a.end() || *ia != *ib) return false;
  }
  return true;
}

bool isRealDirectory(const fs::path& p) {
  boost::system::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::directory_file;
}

bool isEmptyDirectory(const fs::path& p) {
  boost::system::error_code ec;
  fs::directory_iterator it(p, ec);
  return !ec && it == fs::directory_iterator();
}

// Removes an empty directory; false (with `kept` extended) when it is not empty or cannot be removed.
bool removeIfEmpty(const fs::path& dir, CleanupReport& report) {
  if (!isEmptyDirectory(dir)) return false;
  boost::system::error_code ec;
  fs::remove(dir, ec);
  if (ec) {
    report.kept.push_back(dir.string());
    return false;
  }
  return true;
}

void cleanPartDirectory(const fs::path& dir, CleanupReport& report) {
  boost::system::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) {
    report.kept.push_back(dir.string());
    return;
  }
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    const bool ours = (isPartFileName(name) || isTemporaryPartFileName(name)) &&
                      fs::symlink_status(entry, ec).type() == fs::regular_file;
    if (ours) {
      fs::remove(entry, ec);
      if (!ec) continue;
    }
    report.kept.push_back(entry.string());
  }
  removeIfEmpty(dir, report);
}

}  // namespace

namespace {

// Orvanta::removeFilesNamed, its errors as StudyError (status -1).
std::vector<std::string> removeChosen(const std::string& partDirectory,
                                      const std::function<bool(const std::string&)>& chosen, const std::string& what) {
  try {
    return Orvanta::removeFilesNamed(partDirectory, chosen, what);
  } catch (const Orvanta::PartMatrixError& e) {
    throw StudyError(e.what(), kInputErrorStatus);
  }
}

}  // namespace

std::vector<std::string> removeFitResults(const std::string& partDirectory) {
  return removeChosen(partDirectory, isResultFileName, "the result of an earlier fit");
}

std::vector<std::string> removeSplitInputs(const std::string& partDirectory, const std::vector<std::string>& kept) {
  const auto earlierInput = [&](const std::string& name) {
    return isPartFileName(name) && name != "data" && !isResultFileName(name) &&
           std::find(kept.begin(), kept.end(), name) == kept.end();
  };
  return removeChosen(partDirectory, earlierInput, "the input of an earlier split");
}

bool isTemporaryPartFileName(const std::string& name) {
  std::string finalName;
  return Orvanta::isTemporaryName(name, &finalName) && isPartFileName(finalName);
}

void removeTemporaryPartFiles(const std::string& partDirectory) {
  try {
    removeChosen(partDirectory, isTemporaryPartFileName, "the temporary file");
  } catch (const StudyError&) {
  }
}

std::vector<std::string> directoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  boost::system::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

CleanupReport removePartsDirectory(const std::string& partsdir, int nParts, const std::string& outputdir) {
  CleanupReport report;
  const fs::path parts(partsdir);
  boost::system::error_code ec;
  if (!fs::is_directory(parts, ec)) {
    report.skipped = "the parts directory " + partsdir + " is not a directory";
    return report;
  }
  if (isWithin(fs::path(outputdir), parts)) {
    report.skipped = "the output directory " + outputdir + " lies inside the parts directory " + partsdir;
    return report;
  }
  for (int i = 0; i < nParts; i++) {
    const fs::path dir = parts / ("part_" + std::to_string(i));
    const fs::file_type type = fs::symlink_status(dir, ec).type();
    if (type == fs::file_not_found || type == fs::status_error) continue;
    if (type != fs::directory_file) {
      report.kept.push_back(dir.string());
      continue;
    }
    cleanPartDirectory(dir, report);
  }
  // Whatever else is left is listed, one level deep, and keeps the parts directory in place.
  std::vector<std::string> others;
  for (fs::directory_iterator it(parts, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string p = it->path().string();
    bool listed = false;
    for (const std::string& k : report.kept)
      if (k == p || k.compare(0, p.size() + 1, p + "/") == 0) listed = true;
    if (!listed) others.push_back(p);
  }
  report.kept.insert(report.kept.end(), others.begin(), others.end());
  if (isRealDirectory(parts))
    report.partsDirectoryRemoved = removeIfEmpty(parts, report);
  else if (report.kept.empty())
    report.kept.push_back(partsdir);  // a link to the parts: the link stays, emptied behind it
  return report;
}

}  // namespace Tools
