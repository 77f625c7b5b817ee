/*
 * Decides what may be deleted from the part directories and reports what stays. For the cleanup
 * after a merge, notePartFiles() and temporaryPartFiles() record what is there, and
 * removePartsDirectory() takes those records and deletes a part file only if it still has its
 * noted identity. What remains is sorted into the report's kept, newer and earlier lists, which
 * the warning functions turn into text. removeEarlierParts() works without such records: it goes
 * by names and file types and empties a directory only when nothing foreign is in it.
 */
#include "tools/partscleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <boost/filesystem.hpp>
#include <functional>

#include "orvanta/partMatrixFile.h"
#include "orvanta/stagedFiles.h"
#include "tools/partslock.h"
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
  // The paths are compared element by element, not as text: "/d/parts/out" matches all of
  // "/d/parts", while "/d/parts2" differs at its last element although the text begins alike.
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
    if (*ib == ".") continue;
    if (ia == a.end() || *ia != *ib) return false;
  }
  return true;
}

// symlink_status does not follow links, so a link to a directory gives false, and the cleanup does
// not reach through it into files kept elsewhere.
bool isRealDirectory(const fs::path& p) {
  boost::system::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::directory_file;
}

// A directory that cannot be opened counts as not empty and so is not removed.
bool isEmptyDirectory(const fs::path& p) {
  boost::system::error_code ec;
  fs::directory_iterator it(p, ec);
  return !ec && it == fs::directory_iterator();
}

// Removes an empty directory; false (with `kept` extended) when it is not empty or cannot be removed.
bool removeIfEmpty(const fs::path& dir, CleanupReport& report) {
  // Nothing is added to `kept` here, because the callers list the contents that hold the directory
  // in place.
  if (!isEmptyDirectory(dir)) return false;
  boost::system::error_code ec;
  fs::remove(dir, ec);
  if (ec) {
    report.kept.push_back(dir.string());
    return false;
  }
  return true;
}

// The regular files of the programs' names in one part directory, with their identities (lstat).
void notePartDirectory(const fs::path& dir, NotedPartFiles& noted) {
  // If the listing fails, the files not reached get no note; the cleanup then takes them for newer
  // ones and leaves them.
  boost::system::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isPartFileName(it->path().filename().string())) continue;
    struct stat info;
    if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
      noted.emplace(it->path().string(), FileIdentity(info));
  }
}

// True when `file` is still the regular file noted in `merged`.
bool stillNoted(const fs::path& file, const NotedPartFiles& merged) {
  // The lookup goes by the path's text, so partsdir must be spelled the same for notePartFiles()
  // and removePartsDirectory(): a note for "parts/part_0/data" is not found as
  // "./parts/part_0/data".
  const auto found = merged.find(file.string());
  struct stat info;
  return found != merged.end() && ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         FileIdentity(info) == found->second;
}

// Renames `from` to `to` unless something stands at `to`; false (errno EEXIST) when it does.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors say that the flag or the call is not supported; with any other, EEXIST among
  // them, the answer is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // a file system without such renames: a second link, which never replaces, then the first goes
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  // Reached when hard links fail as well. errno is set by hand so that the caller can recognise a
  // taken name just as in the two ways above.
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// Removed also covers a file that was already gone, Newer means that another file had come under
// the name, and Failed that the merged file could not be deleted.
enum class Removal { Removed, Newer, Failed };

// Removes `file` when it is the file merged, with no moment in which another run's file put in place
// under its name could go instead: the file is moved aside under this run's temporary name, checked,
// and then removed, or moved back, replacing nothing (should yet another file have taken the name
// meanwhile, the one moved aside is older than it and goes).
Removal removeIfMerged(const fs::path& file, const FileIdentity& merged) {
  const std::string path = file.string(), aside = Orvanta::temporaryPath(path);
  Orvanta::stopForTest("remove", path);
  if (std::rename(path.c_str(), aside.c_str()) != 0) return errno == ENOENT ? Removal::Removed : Removal::Failed;
  Orvanta::stopForTest("aside", path);
  struct stat info;
  // The check comes after the move because the name could change hands before it. If a fit
  // replaces "data" just before the rename, the new file is the one moved aside, its identity
  // differs from the note, and it is moved back and reported as Newer. FileIdentity therefore has
  // to compare equal across a rename.
  const bool isMerged = ::lstat(aside.c_str(), &info) == 0 && S_ISREG(info.st_mode) && FileIdentity(info) == merged;
  if (isMerged && ::unlink(aside.c_str()) == 0) return Removal::Removed;
  // Reached with a file that is not the merged one, or with the merged one when its unlink failed;
  // either goes back under its own name.
  if (renameWithoutReplacing(aside, path)) return isMerged ? Removal::Failed : Removal::Newer;
  if (errno == EEXIST) {
    ::unlink(aside.c_str());
    return Removal::Newer;
  }
  std::rename(aside.c_str(), path.c_str());
  return isMerged ? Removal::Failed : Removal::Newer;
}

void cleanPartDirectory(const fs::path& dir, const NotedPartFiles& merged, const std::set<std::string>& earlier,
                        CleanupReport& report) {
  // Stale temporaries go first, so that a temporary met in the loop below is one that could not be
  // shown to be left over.
  removeTemporaryPartFiles(dir.string());
  boost::system::error_code ec;
  // The whole listing is taken before the first removal, since deleting entries during a directory
  // iteration leaves it open which ones the iterator still returns.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) {
    report.kept.push_back(dir.string());
    return;
  }
  std::sort(entries.begin(), entries.end());  // in name order, "data" last
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    // The name alone is not enough: a directory or a link called like a part file is kept.
    const bool programs = (isPartFileName(name) || isTemporaryPartFileName(name)) &&
                          fs::symlink_status(entry, ec).type() == fs::regular_file;
    if (!programs) {
      report.kept.push_back(entry.string());
    } else if (isTemporaryPartFileName(name)) {  // those left are another run's
      (earlier.count(entry.string()) ? report.earlier : report.newer).push_back(entry.string());
    } else if (!stillNoted(entry, merged)) {
      report.newer.push_back(entry.string());
    } else {
      switch (removeIfMerged(entry, merged.at(entry.string()))) {
        case Removal::Removed: break;
        case Removal::Newer: report.newer.push_back(entry.string()); break;
        case Removal::Failed: report.kept.push_back(entry.string()); break;
      }
    }
  }
  if (removeIfEmpty(dir, report)) return;
  // What another run put in place meanwhile, under a name already passed
  for (const std::string& name : directoryEntries(dir.string())) {
    const std::string path = (dir / name).string();
    const auto listed = [&](const std::vector<std::string>& paths) {
      return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    // Paths already reported are passed over, so none is listed twice. A file that arrived after
    // the first listing counts as newer if its name is one of the programs', otherwise as kept.
    if (listed(report.kept) || listed(report.newer) || listed(report.earlier)) continue;
    (isPartFileName(name) || isTemporaryPartFileName(name) ? report.newer : report.kept).push_back(path);
  }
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
    // "data", fit results and the names in `kept` are not chosen, nor is a name that
    // isPartFileName() does not know.
    return isPartFileName(name) && name != "data" && !isResultFileName(name) &&
           std::find(kept.begin(), kept.end(), name) == kept.end();
  };
  return removeChosen(partDirectory, earlierInput, "the input of an earlier split");
}

bool isTemporaryPartFileName(const std::string& name) {
  std::string finalName;
  return Orvanta::isTemporaryName(name, &finalName) && isPartFileName(finalName);
}

std::vector<TemporaryInUse> removeTemporaryPartFiles(const std::string& partDirectory) {
  std::vector<TemporaryInUse> inUse;
  // The predicate also collects: a stale temporary gives true and is removed, one in use is noted
  // in inUse and stays, and one that is neither stays without a note.
  const auto stale = [&](const std::string& name) {
    Orvanta::TemporaryWriter writer;
    std::string finalName;
    if (!Orvanta::isTemporaryName(name, &finalName, &writer) || !isPartFileName(finalName)) return false;
    const std::string path = partDirectory + "/" + name;
    if (Orvanta::isStaleTemporary(path)) return true;
    if (Orvanta::isTemporaryInUse(path)) inUse.push_back({path, writer});
    return false;
  };
  // A failed removal does not stop the caller; the temporaries in use noted up to then are still
  // returned.
  try {
    removeChosen(partDirectory, stale, "the temporary file");
  } catch (const StudyError&) {
  }
  std::sort(inUse.begin(), inUse.end(), [](const TemporaryInUse& a, const TemporaryInUse& b) { return a.path < b.path; });
  return inUse;
}

// Errors are not reported: a missing or unreadable directory gives an empty list, and a listing
// that breaks off gives the names read so far. The order is whatever the file system returns.
std::vector<std::string> directoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  boost::system::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

EarlierParts removeEarlierParts(const std::string& partsdir, int nParts) {
  EarlierParts found;
  std::vector<std::pair<long long, fs::path>> earlier;
  boost::system::error_code ec;
  for (fs::directory_iterator it(partsdir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string number = name.compare(0, 5, "part_") == 0 ? name.substr(5) : std::string();
    // Only numbers in plain form pass: "part_0" and "part_12" do, "part_007" and "part_1a" do not.
    // The limit of 12 digits keeps std::stoll within range, so it cannot throw.
    if (number.empty() || number.size() > 12 || (number[0] == '0' && number.size() > 1) ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const long long k = std::stoll(number);
    // With nParts 4, "part_4" and "part_10" are earlier parts, while "part_3" belongs to the
    // present split.
    if (k >= nParts && isRealDirectory(it->path())) earlier.emplace_back(k, it->path());
  }
  // Sorting by number puts part_9 before part_10, which sorting by name would reverse.
  std::sort(earlier.begin(), earlier.end());
  for (const auto& [k, dir] : earlier) {
    // Each directory is sorted completely into `ours` and `others` before anything is deleted, so
    // one foreign entry keeps all of its files. A temporary goes into `ours` only when it is
    // stale.
    std::vector<fs::path> ours;
    std::vector<std::string> others;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      boost::system::error_code typeError;
      const bool temporary = isTemporaryPartFileName(name);
      if ((isPartFileName(name) || (temporary && Orvanta::isStaleTemporary(it->path().string()))) &&
          fs::symlink_status(it->path(), typeError).type() == fs::regular_file)
        ours.push_back(it->path());
      else if (temporary)
        others.push_back(name + " (of a run that may still be under way)");
      else
        others.push_back(name);
    }
    // A listing that broke off may have hidden foreign files, so it counts as one and blocks the
    // removal.
    if (ec) others.push_back("(a directory that cannot be listed: " + ec.message() + ")");
    ec.clear();
    if (others.empty()) {
      for (const fs::path& file : ours) {
        boost::system::error_code removeError;
        fs::remove(file, removeError);
        if (removeError) others.push_back(file.filename().string() + " (which cannot be removed)");
      }
    }
    boost::system::error_code removeError;
    // fs::remove is not recursive: if a file has arrived since the listing, the call fails, and
    // the directory is reported as kept with that file still in it.
    if (others.empty()) fs::remove(dir, removeError);
    if (others.empty() && removeError) others.push_back("(" + removeError.message() + ")");
    if (others.empty()) {
      found.removed.push_back(dir.string());
    } else {
      std::sort(others.begin(), others.end());
      found.kept.emplace_back(dir.string(), others);
    }
  }
  return found;
}

NotedPartFiles notePartFiles(const std::string& partsdir, int nParts) {
  NotedPartFiles noted;
  for (int i = 0; i < nParts; i++) {
    const fs::path dir = fs::path(partsdir) / ("part_" + std::to_string(i));
    // A part directory that is a link gets no notes, in line with removePartsDirectory(), which
    // keeps such a link without entering it.
    if (isRealDirectory(dir)) notePartDirectory(dir, noted);
  }
  return noted;
}

std::string changedPartDirectory(const NotedPartFiles& before, const NotedPartFiles& now) {
  auto a = before.begin(), b = now.begin();
  // Walks both maps in step, which relies on their order by path. If `now` has an additional
  // "part_0/x" between "part_0/data" and "part_1/data", the second round finds it smaller than the
  // other side's path and returns part_0. A file that is gone, or has another identity under the
  // same path, is found by the second test.
  while (a != before.end() || b != now.end()) {
    if (a == before.end() || (b != now.end() && b->first < a->first)) return fs::path(b->first).parent_path().string();
    if (b == now.end() || a->first < b->first || a->second != b->second)
      return fs::path(a->first).parent_path().string();
    ++a;
    ++b;
  }
  return std::string();
}

// The paths are built as in cleanPartDirectory(), which looks them up as text to tell earlier
// temporaries from newer ones.
std::set<std::string> temporaryPartFiles(const std::string& partsdir, int nParts) {
  std::set<std::string> found;
  for (int i = 0; i < nParts; i++) {
    const fs::path dir = fs::path(partsdir) / ("part_" + std::to_string(i));
    if (!isRealDirectory(dir)) continue;
    for (const std::string& name : directoryEntries(dir.string()))
      if (isTemporaryPartFileName(name)) found.insert((dir / name).string());
  }
  return found;
}

CleanupReport removePartsDirectory(const std::string& partsdir, int nParts, const std::string& outputdir,
                                   const NotedPartFiles& merged, const std::set<std::string>& earlierTemporaries,
                                   RunLock* lock) {
  CleanupReport report;
  const fs::path parts(partsdir);
  boost::system::error_code ec;
  // is_directory follows links, so a link to the parts directory is accepted here; the last step
  // below treats it separately.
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
    // A part directory that is already gone is no obstacle, so a cleanup that was cut short can be
    // run again.
    if (type == fs::file_not_found || type == fs::status_error) continue;
    if (type != fs::directory_file) {
      report.kept.push_back(dir.string());
      continue;
    }
    cleanPartDirectory(dir, merged, earlierTemporaries, report);
  }
  // The lock is given up only after the part directories are done, and before the listing that
  // decides whether the parts directory can go.
  if (lock && lock->held())
    lock->release();
  else
    RunLock::removeLeftBehind(RunLock::partsLockPath(partsdir));
  // Whatever else is left is listed, one level deep, and keeps the parts directory in place.
  std::vector<std::string> others;
  for (fs::directory_iterator it(parts, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string p = it->path().string();
    bool listed = false;
    // An entry counts as listed when a reported path is the entry or lies below it. The slash is
    // part of the comparison, so "parts/part_10/data" does not cover "parts/part_1".
    for (const std::vector<std::string>* paths : {&report.kept, &report.newer, &report.earlier})
      for (const std::string& k : *paths)
        if (k == p || k.compare(0, p.size() + 1, p + "/") == 0) listed = true;
    if (!listed) others.push_back(p);
  }
  report.kept.insert(report.kept.end(), others.begin(), others.end());
  if (isRealDirectory(parts))
    report.partsDirectoryRemoved = removeIfEmpty(parts, report);
  else if (report.kept.empty() && report.newer.empty() && report.earlier.empty())
    report.kept.push_back(partsdir);  // a link to the parts: the link stays, emptied behind it
  return report;
}

namespace {

// The paths when they lie in one entry of partsdir, else those of the first entry, "..." and the counts.
std::string listedPaths(const std::vector<std::string>& paths, const std::string& partsdir) {
  // The entry of partsdir that a path lies in (the path itself when it is not below partsdir).
  std::string prefix = partsdir;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += "/";
  const auto entryOf = [&](const std::string& path) {
    if (path.compare(0, prefix.size(), prefix) != 0) return path;
    const std::size_t end = path.find('/', prefix.size());
    return end == std::string::npos ? path : path.substr(0, end);
  };
  // `paths` must not be empty; the three warning functions return before they get here with an
  // empty list.
  const std::string first = entryOf(paths.front());
  std::vector<std::string> shown, entries;
  for (const std::string& path : paths) {
    const std::string entry = entryOf(path);
    if (entry == first) shown.push_back(path);
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
  }
  std::string text;
  for (std::size_t k = 0; k < shown.size(); k++) text += (k ? ", " : "") + shown[k];
  // For a and b in parts/part_0 and c in parts/part_2, the text names the first two paths and ends
  // with "... (3 paths in 2 entries of parts)".
  if (entries.size() > 1)
    text += ", ... (" + std::to_string(paths.size()) + " paths in " + std::to_string(entries.size()) +
            " entries of " + partsdir + ")";
  return text;
}

}  // namespace

std::string keptWarning(const CleanupReport& report, const std::string& partsdir) {
  if (report.kept.empty()) return std::string();
  return "Left in the parts directory (not written by the study programs, or not removable): " +
         listedPaths(report.kept, partsdir);
}

std::string newerWarning(const CleanupReport& report, const std::string& partsdir) {
  // The list holds part files that do not match their note, as well as temporaries that were not
  // in the set noted earlier.
  if (report.newer.empty()) return std::string();
  return "Left in the parts directory, written by another run while joiner ran (a new split or fit, not "
         "merged): " + listedPaths(report.newer, partsdir);
}

std::string earlierWarning(const CleanupReport& report, const std::string& partsdir) {
  // A temporary gets into this list only if it was in the caller's set and the removal of stale
  // ones left it in place, so the text can only offer possible reasons for it.
  if (report.earlier.empty()) return std::string();
  return "Left in the parts directory, temporaries that were there before joiner started (of a run still under "
         "way, suspended, or killed on another host; they can be removed by hand if no such run is under way): " +
         listedPaths(report.earlier, partsdir);
}

}  // namespace Tools
