/*
 * Prepares the part directories of a split and puts its staged files in place there, over those of
 * an earlier split. PartDirectories creates what is missing and remembers what it created, so that
 * a failure can take just those directories away again. putSplitInPlace first surveys what the
 * directories hold, then hands Orvanta::putInPlace a check that changes nothing and a step that
 * removes and replaces. Both refuse to go on when another run is writing into a part. Findings
 * collect in RerunWarnings and are printed once for the whole split, also when it fails after
 * changes began.
 */
#include "tools/splitplacement.h"

#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>

#include "orvanta/partMatrixFile.h"
#include "tools/partscleanup.h"
#include "tools/partswarning.h"
#include "tools/studyparts.h"
#include "tools/studyprogram.h"

namespace Tools {

namespace {

// The error for temporaries of other runs still under way in part directory `dir`.
[[noreturn]] void refuseWorkInProgress(const std::string& dir, const std::vector<TemporaryInUse>& inUse) {
  // At most three paths are spelled out: five files give "a, b, c, ...". The writer named is that
  // of the first entry, so `inUse` must not be empty.
  std::string files;
  for (std::size_t k = 0; k < inUse.size() && k < 3; k++) files += (k ? ", " : "") + inUse[k].path;
  if (inUse.size() > 3) files += ", ...";
  throw StudyError("The part directory " + dir + " holds files that another run (" + inUse.front().writer.describe() +
                       ") is writing: " + files + ". Nothing is changed; run dicer again once that run has ended (if no " +
                       "such run is under way, the " + (inUse.size() > 1 ? "files" : "file") + " can be removed by hand)",
                   kInputErrorStatus);
}

// The temporaries of part files in `dir` that other runs still under way write (none are removed).
std::vector<TemporaryInUse> othersWorkIn(const std::string& dir) {
  std::vector<TemporaryInUse> inUse;
  for (const std::string& entry : directoryEntries(dir)) {
    Orvanta::TemporaryWriter writer;
    std::string finalName;
    const std::string path = dir + "/" + entry;
    // The name alone settles most entries: it must be a temporary's, and the name it would finally
    // take must be a part file's. The path is looked at only after that.
    if (Orvanta::isTemporaryName(entry, &finalName, &writer) && isPartFileName(finalName) &&
        Orvanta::isTemporaryInUse(path))
      inUse.push_back({path, writer});
  }
  // Directory order is not fixed; sorted, the error names the same first file and writer each
  // time.
  std::sort(inUse.begin(), inUse.end(), [](const TemporaryInUse& a, const TemporaryInUse& b) { return a.path < b.path; });
  return inUse;
}

void removeEarlier(const std::string& path) {
  // A file that is already gone is as good as removed, as in a part that never had one.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw StudyError("Unable to remove " + path + " of the earlier split: " + std::strerror(errno) +
                         ". The split is incomplete: run dicer again",
                     kInputErrorStatus);
}

std::string number(std::int64_t n) { return std::to_string(n); }

// What putting a split in place found and did, one warning of each kind for the whole split.
struct RerunWarnings {
  PartsWarning results{"held the results of an earlier fit, removed now that its data is rewritten",
                       "held the results of an earlier fit, removed now that their data is rewritten"};
  PartsWarning inputs{"held inputs of an earlier split that this one does not write, removed with its data",
                      "held inputs of an earlier split that this one does not write, removed with their data"};
  PartsWarning others{"already holds files from an earlier run: the files of the split are replaced, the "
                      "others are left as they are",
                      "already hold files from an earlier run: the files of the split are replaced, the "
                      "others are left as they are"};
  PartsWarning replaced{"already holds files of an earlier split: they are replaced",
                        "already hold files of an earlier split: they are replaced"};
  // Set in the constructor rather than here, because their wording includes the number of parts.
  PartsWarning earlierRemoved, earlierKept;

  explicit RerunWarnings(int nParts)
      : earlierRemoved("belonged to an earlier split into more parts and is removed: this split has " +
                           number(nParts) + " parts (--nParts)",
                       "belonged to an earlier split into more parts and are removed: this split has " +
                           number(nParts) + " parts (--nParts)"),
        earlierKept("belongs to an earlier split into more parts, but also holds files that the study programs do "
                    "not write: it is left as it is",
                    "belong to an earlier split into more parts, but also hold files that the study programs do "
                    "not write: they are left as they are") {}

  void print() const {
    for (const PartsWarning* w : {&results, &inputs, &others, &replaced, &earlierRemoved, &earlierKept}) w->print();
  }
};

}  // namespace

PartDirectories::PartDirectories(const std::string& partsdir, int nParts) {
  try {
    create(partsdir, nParts);
  } catch (...) {
    removeCreated();  // no destructor runs for an object whose construction fails
    throw;
  }
}

void PartDirectories::create(const std::string& partsdir, int nParts) {
  namespace fs = boost::filesystem;
  for (int i = 0; i < nParts; i++) {
    const fs::path dir = fs::path(partsdir) / ("part_" + std::to_string(i));
    boost::system::error_code ec;
    bool created = false;
    // Creating and registering form one step, so that no stop can fall between them and leave
    // behind a directory nobody removes.
    Orvanta::withoutStops([&] {
      created = fs::create_directory(dir, ec);
      if (created) created_.push_back({dir.string(), Orvanta::RemovedOnStop(dir.string(), true)});
    });
    // A directory that already exists sets no error and leaves `created` false. Only one level is
    // created, hence the hint when partsdir itself is not a directory.
    if (ec)
      throw StudyError("Unable to create the directory " + dir.string() + ": " + ec.message() +
                           (fs::is_directory(partsdir) ? std::string()
                                                       : " (the parts directory " + partsdir + " must exist)"),
                       kInputErrorStatus);
    // A directory made just now has no earlier temporaries to look for; one that was there before
    // is searched.
    if (created) continue;
    const std::vector<TemporaryInUse> inUse = removeTemporaryPartFiles(dir.string());
    if (!inUse.empty()) refuseWorkInProgress(dir.string(), inUse);
  }
}

// A directory created here holds nothing but this run's temporaries, whether or not their own
// removal came first.
void PartDirectories::removeCreated() {
  Orvanta::withoutStops([this] {
    // rmdir takes only an empty directory, so one that has gained any other file stays, with that
    // file.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      for (const std::string& entry : directoryEntries(it->path))
        if (Orvanta::isOwnTemporaryName(entry)) ::unlink((it->path + "/" + entry).c_str());
      ::rmdir(it->path.c_str());
    }
    // Cleared in the same block as the removal, so that no stop comes between the two; a second
    // call then finds nothing to do.
    created_.clear();
  });
}

void putSplitInPlace(Orvanta::StagedFiles& staged, const std::string& partsdir, int nParts,
                     const std::vector<std::string>& inputs) {
  const std::string path = partsdir + "/part_";
  const std::string blocked = staged.blockedPlace();
  if (!blocked.empty())
    throw StudyError("Unable to write the file " + blocked + ": something other than a file is in its place",
                     kInputErrorStatus);
  RerunWarnings warnings(nParts);
  for (int i = 0; i < nParts; i++) {
    const std::string dir = path + std::to_string(i);
    bool heldSplit = false;
    std::vector<std::string> others;
    // Surveyed before anything is removed. Temporaries are left to lastCheck, and results to the
    // warning given when they are removed. A part with both split files and a foreign file is
    // reported under `others` only, since that text also says that the split's files are replaced.
    for (const std::string& entry : directoryEntries(dir)) {
      if (isTemporaryPartFileName(entry)) continue;
      if (!isPartFileName(entry))
        others.push_back(entry);
      else if (!isResultFileName(entry))
        heldSplit = true;
    }
    std::sort(others.begin(), others.end());
    if (!others.empty())
      warnings.others.add(dir, others);
    else if (heldSplit)
      warnings.replaced.add(dir);
  }
  // Nothing changes while another run writes into a part (a fit that started putting its results
  // in place since this split began).
  const auto lastCheck = [&] {
    for (int i = 0; i < nParts; i++) {
      const std::string dir = path + std::to_string(i);
      // Uses othersWorkIn, not removeTemporaryPartFiles, because a refusal here says that nothing
      // is changed.
      const std::vector<TemporaryInUse> inUse = othersWorkIn(dir);
      if (!inUse.empty()) refuseWorkInProgress(dir, inUse);
    }
  };
  bool changing = false;  // the warnings say what changed: none while nothing did
  const auto place = [&] {
    // Set before the first removal, so that a failure in the very first part still gets its
    // warnings printed.
    changing = true;
    // Every part loses its old data before any part gets new data. A split that breaks off in
    // between leaves parts without data, never old data in some parts beside new data in others.
    for (int i = 0; i < nParts; i++) {
      const std::string dir = path + std::to_string(i);
      // Results of an earlier fit belong to the earlier data: they must not outlive it.
      const std::vector<std::string> results = removeFitResults(dir);
      if (!results.empty()) warnings.results.add(dir, results);
      removeEarlier(partFilePath(path, i, "data"));
    }
    for (int i = 0; i < nParts; i++) {
      const std::string dir = path + std::to_string(i);
      // Only inputs this split does not write go here: with ParamInit_0 and ParamInit_1 present
      // and only ParamInit_0 in `inputs`, ParamInit_1 is removed and reported.
      const std::vector<std::string> earlierInputs = removeSplitInputs(dir, inputs);
      if (!earlierInputs.empty()) warnings.inputs.add(dir, earlierInputs);
      try {
        for (const std::string& name : inputs) staged.place(partFilePath(path, i, name));
        // The data goes in last, so a part that has its new data also has all its inputs.
        staged.place(partFilePath(path, i, "data"));
      } catch (const Orvanta::PartMatrixError& e) {
        // Converted here, before it reaches the outer handler of the same type, whose message says
        // that nothing is changed.
        throw StudyError(std::string(e.what()) + ". The split is incomplete: run dicer again", kInputErrorStatus);
      }
    }
    // Comes after all parts are placed, so a failed placement leaves these directories alone.
    // Going from 5 parts to 3 concerns part_3 and part_4.
    const EarlierParts earlier = removeEarlierParts(partsdir, nParts);
    for (const std::string& dir : earlier.removed) warnings.earlierRemoved.add(dir);
    for (const auto& [dir, others] : earlier.kept) warnings.earlierKept.add(dir, others);
  };
  try {
    Orvanta::putInPlace(staged, lastCheck, place);
  } catch (const Orvanta::PartMatrixError& e) {  // from the checks before anything changed
    throw StudyError(std::string(e.what()) + ". Nothing is changed: run dicer again", kInputErrorStatus);
  } catch (...) {
    // `others` and `replaced` were filled by the survey and speak of replacing, which would be
    // untrue had the failure come before `place` began.
    if (changing) warnings.print();
    throw;
  }
  warnings.print();
}

}  // namespace Tools
