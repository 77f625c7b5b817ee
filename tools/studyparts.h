// The parts directory as the data-splitting and result-merging programs see it: how the voxel
// columns of a study are divided into parts, writing a part's columns, and joining the parts' result
// files back into one time-by-voxel matrix.
//
//   for (int i = 0; i < nParts; i++)
//     Tools::save_part(dataM, Tools::partColumns(nvoxels, nParts, i), partsdir + "/part_", "data", i);
//
//   int nsamples = -1;                                   // -1: take the row count from part 0
//   const Tools::PartColumns parts(partsdir + "/part_", "PredictedSignal", nsamples, nParts, nvoxels);
//   Tools::PartColumns::Cursor cursor;
//   parts.read(0, parts.columns(), joined.data(), cursor);  // room for rows() x columns() values
//   if (!parts.changedPart().empty()) ...                   // a file replaced or rewritten since
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matrixel/newmat.h"
#include "orvanta/partMatrixFile.h"
#include "orvanta/fileIdentity.h"
#include "tools/studyprogram.h"

namespace Tools {

using NEWMAT::Matrix;

using Orvanta::FileIdentity;

// The error of a part that changed while joiner read it, status -1: "The part <partDir> changed
// while joiner read it (split or fitted again): nothing is written; run joiner again once the fits
// are done".
StudyError partChangedError(const std::string& partDir);

// Columns [first, first + count) of the study's voxel columns.
struct PartRange {
  std::int64_t first = 0;
  std::int64_t count = 0;
};

// The columns of part `part` (0 .. nParts-1) when nvoxels columns are divided into nParts parts:
// nvoxels / nParts each (integer division), the last part also taking the remainder.
// 10 voxels in 3 parts give 3, 3 and 4 columns. nParts must be at least 1.
PartRange partColumns(std::int64_t nvoxels, int nParts, int part);

// path + idpart + "/" + name ("parts/part_" + 3 + "/" + "data").
std::string partFilePath(const std::string& path, int idpart, const std::string& name);

// Writes the columns `columns` of data (all its rows) as the part matrix file
// path + idpart + "/" + name. Throws StudyError (status -1) naming the file when it cannot be written.
void save_part(const Matrix& data, PartRange columns, const std::string& path, const std::string& name, int idpart);
// The same into the file `file`.
void save_part(const Matrix& data, PartRange columns, const std::string& file);

// Writes a 1-row part matrix file of `count` copies of value (an initial value for every voxel).
void save_constant_part(double value, std::int64_t count, const std::string& path, const std::string& name,
                        int idpart);
void save_constant_part(double value, std::int64_t count, const std::string& file);

// The files directory_in + i + "/" + name_in of the parts i = 0 .. nParts-1 as one matrix of
// nsamples rows, their columns in part order, read a range of columns at a time from any thread.
// nsamples -1 takes the row count of part 0 and returns it through nsamples. Every file is checked
// on construction, before anything sized from its header is allocated: its counts must be at least
// 1, its row count nsamples, its byte count 8 x rows x cols and the file at least that long;
// otherwise StudyError (status -1) "The amount of data in the intermediate output file: <file> is
// not correct.". The total column count must equal expectedColumns (the mask's voxels), else
// StudyError (status 1). The identity of every file is noted as it is checked; each read reopens the
// file by name and reads it only when it is still that file, else partChangedError. No file is kept
// open but the one a cursor reads last.
class PartColumns {
 public:
  PartColumns(const std::string& directory_in, const std::string& name_in, int& nsamples, int nParts,
              std::int64_t expectedColumns);

  int rows() const { return rows_; }
  std::int64_t columns() const { return firstColumn_.back(); }

  // The part file one thread reads last, kept open for its next read.
  struct Cursor {
    int part = -1;
    std::unique_ptr<Orvanta::PartMatrixReader> reader;
  };
  // Columns [first, first + count) into dst, column after column. A part file that is no longer
  // the one checked (replaced, rewritten or removed) gives partChangedError; a read that the system
  // fails, "Unable to read the intermediate output file: <file>: <reason>" (status -1).
  void read(std::int64_t first, std::int64_t count, double* dst, Cursor& cursor) const;

  // The part directory (directory_in + i) of the first part whose file is not, under its name, the
  // one checked; empty when every one is.
  std::string changedPart() const;

 private:
  std::string directory_in_, name_in_;
  int rows_ = 0;
  std::vector<std::int64_t> firstColumn_;  // of every part, then the total
  std::vector<FileIdentity> identities_;   // of every part's file, as checked
};

// Checks, before anything is joined, that everything a join reads is there: the directory
// partsdir, every part directory partsdir/part_<i> (i = 0 .. nParts-1) and in each a regular file
// (links followed) of every name. Throws StudyError (status -1): "The parts directory <dir> does
// not exist", "The part directory <dir>/part_<i> does not exist", or, naming the missing files (the
// first ten, then their count), "The results of the fitting program are missing: ...".
void requirePartFiles(const std::string& partsdir, int nParts, const std::vector<std::string>& names);

// The split identities one part holds: its SplitId and its results' FittedSplitId, each without a
// value when there is no such file.
struct PartSplit {
  std::optional<std::string> split, fitted;
  bool operator==(const PartSplit& other) const { return split == other.split && fitted == other.fitted; }
  bool operator!=(const PartSplit& other) const { return !(*this == other); }
};

// The identities of the parts partsdir/part_<i>, i = 0 .. nParts-1. Throws StudyError (status -1)
// naming a file that cannot be read or holds no identity.
std::vector<PartSplit> readPartSplits(const std::string& partsdir, int nParts);

// Checks, before anything is joined, that the parts partsdir/part_<i> (i = 0 .. nParts-1, their
// identities `splits`) come from one split (they hold the same SplitId as part 0) and that the
// results of each were fitted to that split (its FittedSplitId is the part's SplitId). Throws
// StudyError (status -1) naming the parts that fail, the first ten, then their count; results
// without a FittedSplitId in a part with a SplitId are named as fitted by an earlier version of the
// fitting program. Returns false when the parts hold no identity (written by an earlier version of
// dicer), so that nothing could be checked.
bool requireOneSplit(const std::string& partsdir, const std::vector<PartSplit>& splits);

// The first part directory partsdir/part_<i> whose identities are no longer `splits` (read before),
// or cannot be read; empty when every part holds them still.
std::string changedSplit(const std::string& partsdir, const std::vector<PartSplit>& splits);

}  // namespace Tools
