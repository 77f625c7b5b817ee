/*
 * Divides voxel columns among part directories, writes the part files, and reads the parts'
 * results back as one matrix whose columns follow part order. The joining side works in stages:
 * requirePartFiles checks presence, readPartSplits and requireOneSplit check that the parts belong
 * together, and PartColumns checks each file's header and then serves ranges of columns. Because
 * fits or splits may run meanwhile, the file and split identities noted at the start are compared
 * again later through changedPart and changedSplit. Failures leave as StudyError with the exit
 * status they call for.
 */
#include "tools/studyparts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "orvanta/partMatrixFile.h"
#include "orvanta/splitIdentity.h"
#include "tools/studyprogram.h"

namespace Tools {

PartRange partColumns(std::int64_t nvoxels, int nParts, int part) {
  // With fewer voxels than parts this is 0, and the last part takes everything: 2 voxels in 3
  // parts give 0, 0 and 2 columns. The caller must keep nParts above 0, as it is the divisor here.
  const std::int64_t size_part = nvoxels / nParts;
  PartRange range;
  range.first = static_cast<std::int64_t>(part) * size_part;
  range.count = part == nParts - 1 ? nvoxels - range.first : size_part;
  return range;
}

std::string partFilePath(const std::string& path, int idpart, const std::string& name) {
  return path + std::to_string(idpart) + "/" + name;
}

namespace {

void writeChecked(const std::string& file, std::int64_t rows, std::int64_t cols, const double* values) {
  // The part writer takes int counts, so the 64-bit ones are checked before the casts below could
  // cut them short.
  if (rows > std::numeric_limits<int>::max() || cols > std::numeric_limits<int>::max())
    throw StudyError("Unable to write the file " + file + ": " + std::to_string(rows) + " x " +
                         std::to_string(cols) + " values are too many for a part",
                     kInputErrorStatus);
  try {
    Orvanta::writePartMatrix(file, static_cast<int>(rows), static_cast<int>(cols), values);
  } catch (const Orvanta::PartMatrixError& e) {
    // Turned into a StudyError so that callers have one error type to handle, carrying the exit
    // status with it.
    throw StudyError(e.what(), kInputErrorStatus);
  }
}

}  // namespace

void save_part(const Matrix& data, PartRange columns, const std::string& file) {
  const std::int64_t rows = data.Nrows();
  // Relies on the matrix storing whole columns one after another: with 4 rows, column 3 starts at
  // value 12. That lets a part be written straight from the matrix's memory without a copy. The
  // product is formed in size_t, since a large study can exceed an int.
  const double* first = data.Store() + static_cast<std::size_t>(columns.first) * static_cast<std::size_t>(rows);
  writeChecked(file, rows, columns.count, first);
}

void save_part(const Matrix& data, PartRange columns, const std::string& path, const std::string& name, int idpart) {
  save_part(data, columns, partFilePath(path, idpart, name));
}

void save_constant_part(double value, std::int64_t count, const std::string& file) {
  // The whole row is built in memory first, one double for each voxel of the part.
  const std::vector<double> values(static_cast<std::size_t>(count), value);
  writeChecked(file, 1, count, values.data());
}

void save_constant_part(double value, std::int64_t count, const std::string& path, const std::string& name,
                        int idpart) {
  save_constant_part(value, count, partFilePath(path, idpart, name));
}

StudyError partChangedError(const std::string& partDir) {
  return StudyError("The part " + partDir + " changed while joiner read it (split or fitted again): nothing is "
                    "written; run joiner again once the fits are done",
                    kInputErrorStatus);
}

namespace {

[[noreturn]] void badPartFile(const std::string& file) {
  throw StudyError("The amount of data in the intermediate output file: " + file + " is not correct.",
                   kInputErrorStatus);
}

// The identity of the file reader opened, which must be a regular file; none when it opened none.
std::optional<FileIdentity> openedIdentity(const Orvanta::PartMatrixReader& reader) {
  struct stat info;
  if (!reader.openedStatus(info) || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity(info);
}

// The header of one part file, checked against the file itself before any value is read.
Orvanta::PartMatrixHeader checkedHeader(const Orvanta::PartMatrixReader& reader,
                                        const std::optional<FileIdentity>& file, int nsamples) {
  // The header may be looked at only once hasHeader has confirmed it, so this test comes first.
  if (!file || !reader.hasHeader()) badPartFile(reader.path());
  const Orvanta::PartMatrixHeader& h = reader.header();
  if (h.cols < 1 || h.rows < 1 || h.rows != nsamples) badPartFile(reader.path());
  const std::int64_t bytes = std::int64_t(h.rows) * h.cols * 8;
  // The header must agree with itself, and the file must hold the values plus 16 bytes before
  // them: 100 rows by 50 columns make 40000 bytes, so at least 40016 in the file. A longer file is
  // accepted.
  if (h.byteCount != bytes || file->size < 16 + bytes) badPartFile(reader.path());
  return h;
}

}  // namespace

PartColumns::PartColumns(const std::string& directory_in, const std::string& name_in, int& nsamples, int nParts,
                         std::int64_t expectedColumns)
    : directory_in_(directory_in), name_in_(name_in) {
  if (nParts < 1) throw StudyError("The number of parts must be greater than 0", kDataErrorStatus);
  // The leading 0 gives firstColumn_ one entry more than there are parts. Parts of 3, 3 and 4
  // columns give 0, 3, 6, 10, so part i covers firstColumn_[i] up to, but not including,
  // firstColumn_[i + 1].
  firstColumn_.push_back(0);
  for (int i = 0; i < nParts; i++) {
    Orvanta::PartMatrixReader reader(partFilePath(directory_in, i, name_in));
    // Taken from part 0, because a part 0 without a header makes checkedHeader throw below; later
    // parts must then match it. The caller's variable is set before that check, so it may have
    // changed even when the constructor throws.
    if (nsamples == -1 && reader.hasHeader()) nsamples = reader.rows();
    const std::optional<FileIdentity> file = openedIdentity(reader);
    // checkedHeader throws when there is no identity, so file has a value when it is dereferenced
    // on the next line.
    firstColumn_.push_back(firstColumn_.back() + checkedHeader(reader, file, nsamples).cols);
    identities_.push_back(*file);
  }
  rows_ = nsamples;
  const std::int64_t totalColumns = firstColumn_.back();
  if (totalColumns != expectedColumns)
    throw StudyError("The parts hold " + std::to_string(totalColumns) + " voxels in their files " + directory_in +
                         "<i>/" + name_in + ", but the mask has " + std::to_string(expectedColumns) +
                         " voxels",
                     kDataErrorStatus);
  if (totalColumns > std::numeric_limits<int>::max()) badPartFile(partFilePath(directory_in, 0, name_in));
}

void PartColumns::read(std::int64_t first, std::int64_t count, double* dst, Cursor& cursor) const {
  while (count > 0) {
    // Finds the last part starting at or before first. With starts 0, 3, 6, 10, column 6 gives
    // part 2; column 10 gives 3 and column -1 gives -1, both refused below. The search is repeated
    // for each part the range touches, so an overlong range fails only after the columns before
    // its end are in dst.
    const int part = static_cast<int>(std::upper_bound(firstColumn_.begin(), firstColumn_.end(), first) -
                                      firstColumn_.begin()) - 1;
    if (part < 0 || part + 1 >= static_cast<int>(firstColumn_.size()))
      throw StudyError("Columns " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                           " are not among the " + std::to_string(columns()) + " of the parts' files " +
                           directory_in_ + "<i>/" + name_in_,
                       kDataErrorStatus);
    const std::string path = partFilePath(directory_in_, part, name_in_);
    const auto changed = [&] { return partChangedError(directory_in_ + std::to_string(part)); };
    if (cursor.part != part) {
      // The cursor is emptied before the next file is opened and filled again only after the
      // checks, so a throw in between never leaves it naming a part it has no reader for.
      cursor.reader.reset();
      cursor.part = -1;
      auto reader = std::make_unique<Orvanta::PartMatrixReader>(path);
      // the file that was checked, whatever its name holds now, so that it gives exactly its share
      const std::optional<FileIdentity> file = openedIdentity(*reader);
      if (!file || *file != identities_[part] || !reader->hasHeader() || reader->rows() != rows_ ||
          reader->cols() != firstColumn_[part + 1] - firstColumn_[part])
        throw changed();
      cursor.reader = std::move(reader);
      cursor.part = part;
    }
    // Stops at the end of this part. With starts 0, 3, 6, 10, five columns from column 2 are read
    // as 1, 3 and 1.
    const std::int64_t n = std::min(count, firstColumn_[part + 1] - first);
    try {
      // A read failure reported by the system keeps its own reason; other errors of the part file
      // are taken as a change since the check.
      cursor.reader->readColumns(first - firstColumn_[part], n, dst);
    } catch (const Orvanta::PartMatrixReadError& e) {
      throw StudyError("Unable to read the intermediate output file: " + path + ": " + std::strerror(e.errorNumber()),
                       kInputErrorStatus);
    } catch (const Orvanta::PartMatrixError&) {
      // shorter than when it was checked: rewritten in place meanwhile
      throw changed();
    }
    first += n;
    count -= n;
    dst += static_cast<std::size_t>(n) * static_cast<std::size_t>(rows_);
  }
}

std::string PartColumns::changedPart() const {
  for (std::size_t i = 0; i < identities_.size(); i++) {
    const std::optional<FileIdentity> now =
        Orvanta::fileIdentity(partFilePath(directory_in_, static_cast<int>(i), name_in_));
    // A file that can no longer be identified counts as changed.
    if (!now || *now != identities_[i]) return directory_in_ + std::to_string(i);
  }
  return std::string();
}

namespace {

// The first ten names, then their count: "a, b, ... and 4 more".
std::string listedNames(const std::vector<std::string>& names) {
  constexpr std::size_t kListed = 10;
  std::string list;
  for (std::size_t k = 0; k < names.size() && k < kListed; k++) list += (k ? ", " : "") + names[k];
  if (names.size() > kListed) list += " and " + std::to_string(names.size() - kListed) + " more";
  return list;
}

std::optional<std::string> identityIn(const std::string& file) {
  try {
    return Orvanta::readSplitIdentity(file);
  } catch (const Orvanta::PartMatrixError& e) {
    throw StudyError(std::string(e.what()) + ": split again and fit every part", kInputErrorStatus);
  }
}

// The identities part directory dir holds now.
PartSplit splitOf(const std::string& dir) {
  return {identityIn(Orvanta::splitIdentityPath(dir)), identityIn(Orvanta::fittedSplitIdentityPath(dir))};
}

}  // namespace

void requirePartFiles(const std::string& partsdir, int nParts, const std::vector<std::string>& names) {
  struct stat info;
  // Uses stat, so a link to a directory passes.
  const auto isDirectory = [&](const std::string& p) { return stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode); };
  if (!isDirectory(partsdir))
    throw StudyError("The parts directory " + partsdir + " does not exist", kInputErrorStatus);
  const std::string path = partsdir + "/part_";
  std::vector<std::string> missing;
  for (int i = 0; i < nParts; i++) {
    const std::string dir = path + std::to_string(i);
    if (!isDirectory(dir))
      throw StudyError("The part directory " + dir + " does not exist (the study has " + std::to_string(nParts) +
                           " parts, --nParts)",
                       kInputErrorStatus);
    for (const std::string& name : names) {
      const std::string file = partFilePath(path, i, name);
      // Missing files are gathered over all parts and reported together, while a missing directory
      // ends the check at once.
      if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) missing.push_back(file);
    }
  }
  if (missing.empty()) return;
  const std::string list = listedNames(missing);
  throw StudyError("The results of the fitting program are missing (was every part fitted, after the last split "
                   "and with these options?): " + list,
                   kInputErrorStatus);
}

std::vector<PartSplit> readPartSplits(const std::string& partsdir, int nParts) {
  const std::string path = partsdir + "/part_";
  std::vector<PartSplit> splits;
  for (int i = 0; i < nParts; i++) splits.push_back(splitOf(path + std::to_string(i)));
  return splits;
}

bool requireOneSplit(const std::string& partsdir, const std::vector<PartSplit>& splits) {
  const std::string path = partsdir + "/part_";
  std::vector<std::string> otherSplit, otherFit, unrecorded;
  for (std::size_t i = 0; i < splits.size(); i++) {
    const std::string dir = path + std::to_string(i);
    const PartSplit& part = splits[i];
    // Part 0 is the reference, so the parts listed are those unlike it, even when part 0 itself is
    // the odd one.
    if (part.split != splits.front().split) otherSplit.push_back(dir);
    // Two absent identities are equal too, so parts without any pass here. Split A with no fitted
    // identity is unrecorded; split A fitted to B, or a fitted identity without a split, is
    // otherFit.
    if (part.fitted == part.split) continue;
    if (part.split && !part.fitted)
      unrecorded.push_back(dir);
    else
      otherFit.push_back(dir);
  }
  const std::string nParts = std::to_string(splits.size());
  // Mixed splits are reported first, because fitting single parts again would not cure them.
  if (!otherSplit.empty())
    throw StudyError("The parts come from different splits: " + listedNames(otherSplit) + " of the " + nParts +
                         " parts come from another split than " + path + "0" +
                         " (parts of an earlier split into more parts, or of another study?): merge the parts of "
                         "one split with its --nParts, or split again and fit every part",
                     kInputErrorStatus);
  if (!otherFit.empty())
    throw StudyError("The results of " + listedNames(otherFit) + " were fitted to another split than the one the " +
                         "part now holds (it was split again while or after they were fitted): fit these parts again",
                     kInputErrorStatus);
  if (!unrecorded.empty())
    throw StudyError("The results of " + listedNames(unrecorded) + " were fitted by an earlier version of the " +
                         "fitting program, which recorded no split identity (or by a fit killed while it put them in "
                         "place): fit these parts again",
                     kInputErrorStatus);
  // Every part equals part 0 by now, so looking at the first answers for all; an empty list gives
  // false.
  return !splits.empty() && splits.front().split.has_value();
}

std::string changedSplit(const std::string& partsdir, const std::vector<PartSplit>& splits) {
  const std::string path = partsdir + "/part_";
  for (std::size_t i = 0; i < splits.size(); i++) {
    const std::string dir = path + std::to_string(i);
    try {
      // Reading can throw when a file is being rewritten or damaged; that is caught and counts as
      // a change, so the caller gets the directory's name instead of an error.
      if (splitOf(dir) != splits[i]) return dir;
    } catch (const StudyError&) {
      return dir;
    }
  }
  return std::string();
}

}  // namespace Tools
