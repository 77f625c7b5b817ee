// Where dicer puts a split: the part directories it writes into, and the one step that puts the whole
// split in place once every file is written under its temporary name.
//
//   Tools::PartDirectories directories("parts", nParts);  // created where missing, checked
//   ...                                                   // staged.create(...) for every part file
//   Tools::putSplitInPlace(staged, "parts", nParts, {"SplitId", "ParamInit_0"});
//   directories.keep();
#pragma once

#include <string>
#include <vector>

#include "orvanta/stagedFiles.h"

namespace Tools {

// The part directories of a split, part_0 .. part_<nParts - 1> of partsdir. Those that did not exist
// are created, and removed again (once emptied of this run's temporaries) by a split that fails or is
// stopped. Temporaries that runs which have ended left in them are removed; a temporary of another
// run still under way (a fit putting its results in place) is a StudyError (status -1) naming it, as
// for putSplitInPlace, before anything of the split is written.
class PartDirectories {
 public:
  PartDirectories(const std::string& partsdir, int nParts);
  ~PartDirectories() { removeCreated(); }
  PartDirectories(const PartDirectories&) = delete;
  PartDirectories& operator=(const PartDirectories&) = delete;

  // The split is in place: the directories stay.
  void keep() { created_.clear(); }

 private:
  void create(const std::string& partsdir, int nParts);
  void removeCreated();

  struct Created {
    std::string path;
    Orvanta::RemovedOnStop onStop;
  };
  std::vector<Created> created_;
};

// Puts the whole split in place, with stops held off (Orvanta::putInPlace): `staged` holds every
// part's "data" and the files named `inputs` (written into every part beside it, the split's
// identity among them). Nothing changes when a place is blocked, a temporary is gone or another run
// writes into a part directory (StudyError, status -1). Then every part's earlier data and results
// go, so that, should the process be killed meanwhile, no part of the earlier split stays fittable or
// mergeable beside parts of this one; part by part the earlier inputs go, the new inputs are put in
// place and the data last, so that no part holds data beside inputs of another split; last, the part
// directories of an earlier split into more parts go. One warning of each kind for the whole split.
void putSplitInPlace(Orvanta::StagedFiles& staged, const std::string& partsdir, int nParts,
                     const std::vector<std::string>& inputs);

}  // namespace Tools
