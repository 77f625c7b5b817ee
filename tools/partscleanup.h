// Removing a parts directory once its results are merged, without touching anything the study
// programs did not put there.
//
//   const Tools::NotedPartFiles merged = Tools::notePartFiles("parts", nParts);   // before the merge ends
//   Tools::CleanupReport report = Tools::removePartsDirectory("parts", nParts, "out", merged);
//   for (const std::string& kept : report.kept) Tools::warn("Kept " + kept + ...);
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvanta/partsDirectory.h"
#include "orvanta/stagedFiles.h"
#include "tools/partslock.h"
#include "tools/studyparts.h"

namespace Tools {

// The names of the files the study programs write into a part directory, and of the fitting
// program's results among them.
using Orvanta::isPartFileName;
using Orvanta::isResultFileName;

// Removes the results of an earlier fit from one part directory, before its data is rewritten, so
// that they can never be merged with the new data. Regular files and symbolic links of those names
// go (a link, never what it points to); everything else stays. Returns the names removed, sorted.
// Throws StudyError (status -1) naming a result that cannot be removed.
std::vector<std::string> removeFitResults(const std::string& partDirectory);

// Removes the inputs of an earlier split from one part directory, "ParamInit_<k>" and "FixParam_<k>"
// but for the names in `kept` (regular files and links, as above). Returns the names removed, sorted;
// throws StudyError (status -1) naming one that cannot be removed.
std::vector<std::string> removeSplitInputs(const std::string& partDirectory, const std::vector<std::string>& kept);

// True for the temporary name of a file the study programs write into a part directory:
// "<part file name>.partial-<host>-<process id>" (or the earlier "<part file name>.partial-<process id>").
bool isTemporaryPartFileName(const std::string& name);

// A temporary that another run under way writes (Orvanta::isTemporaryInUse): its path and its writer.
struct TemporaryInUse {
  std::string path;
  Orvanta::TemporaryWriter writer;
};

// Removes the temporaries of part files that runs which have ended left in one part directory
// (Orvanta::isStaleTemporary; regular files and links) and returns, sorted, those of other runs under
// way (Orvanta::isTemporaryInUse), which stay, as do those that cannot be told either way. Never
// throws; what cannot be removed stays, and is never read.
std::vector<TemporaryInUse> removeTemporaryPartFiles(const std::string& partDirectory);

// The names in a directory (empty when it cannot be listed).
std::vector<std::string> directoryEntries(const std::string& directory);

struct CleanupReport {
  // Why nothing was removed (empty when the cleanup ran).
  std::string skipped;
  // Paths left in place because the programs did not write them (or could not be removed).
  std::vector<std::string> kept;
  // Files of the programs left in place because another run wrote them after they were noted (a new
  // split or fit, or its temporaries).
  std::vector<std::string> newer;
  // Temporaries of another run left in place that were there before the merge started.
  std::vector<std::string> earlier;
  bool partsDirectoryRemoved = false;
};

// The files of a parts directory that a cleanup may remove, by path, each with its identity when noted.
using NotedPartFiles = std::map<std::string, FileIdentity>;

// The regular files (links not followed) of the study programs' names in each part_<i> (i = 0 ..
// nParts-1) that is a real directory under partsdir, with their identities now. Never throws.
NotedPartFiles notePartFiles(const std::string& partsdir, int nParts);

// The part directory of the first file that is in only one of two notes, or another file in each;
// empty when they note the same files.
std::string changedPartDirectory(const NotedPartFiles& before, const NotedPartFiles& now);

// The part directories of an earlier split into more parts, part_<k> (k >= nParts, plain decimal) in
// partsdir, after removeEarlierParts.
struct EarlierParts {
  std::vector<std::string> removed;  // in part order
  // Left as they are: each with the names of what it holds besides the study programs' files.
  std::vector<std::pair<std::string, std::vector<std::string>>> kept;
};

// Removes every part_<k> of partsdir with k >= nParts (a real directory) that holds nothing but
// regular files of the study programs (isPartFileName) and temporaries of runs that have ended, with
// those files; a directory that holds anything else (another temporary, named "<name> (of a run that
// may still be under way)"), or whose files cannot be removed, is left as it is.
// Never throws.
EarlierParts removeEarlierParts(const std::string& partsdir, int nParts);

// The temporaries of part files in each part_<i> (i = 0 .. nParts-1) of partsdir now, by path.
std::set<std::string> temporaryPartFiles(const std::string& partsdir, int nParts);

// Removes, for each part_<i> (i = 0 .. nParts-1) that is a real directory under partsdir, the files of
// `merged` that are still the files noted there (same identity; each moved aside and checked before
// it goes, so that a file another run puts in place meanwhile stays) and the temporaries that ended
// runs left (removeTemporaryPartFiles), then the emptied part_<i> directory, then the lock file of
// partsdir (released when `lock` holds it), then partsdir when nothing is left in it. Other files of
// the programs' names stay: listed in `earlier` when they are temporaries of `earlierTemporaries`,
// else in `newer` (written since, by another run); symbolic links are never followed nor removed (but
// those named as temporaries), and anything else stays (listed in `kept`). When outputdir is partsdir
// or lies inside it, nothing at all is removed. Never throws for a file that cannot be removed: it is
// listed in `kept`.
CleanupReport removePartsDirectory(const std::string& partsdir, int nParts, const std::string& outputdir,
                                   const NotedPartFiles& merged, const std::set<std::string>& earlierTemporaries = {},
                                   RunLock* lock = nullptr);

// The one warning for the paths of `report.kept` (empty when there are none): every path when they
// lie in one entry of partsdir, else those of the first entry, "..." and the counts.
std::string keptWarning(const CleanupReport& report, const std::string& partsdir);
// Likewise for `report.newer`, and for `report.earlier`.
std::string newerWarning(const CleanupReport& report, const std::string& partsdir);
std::string earlierWarning(const CleanupReport& report, const std::string& partsdir);

}  // namespace Tools
