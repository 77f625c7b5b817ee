#include "tools/studyparts.h"

#include <sys/stat.h>

#include <limits>
#include <vector>

#include "nifti/largearray.h"
#include "orvanta/partMatrixFile.h"
#include "tools/studyprogram.h"

namespace Tools {

PartRange partColumns(std::int64_t nvoxels, int nParts, int part) {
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
  if (rows > std::numeric_limits<int>::max() || cols > std::numeric_limits<int>::max())
    throw StudyError("Unable to write the file " + file + ": " + std::to_string(rows) + " x " +
                         std::to_string(cols) + " values are too many for a part",
                     kInputErrorStatus);
  try {
    Orvanta::writePartMatrix(file, static_cast<int>(rows), static_cast<int>(cols), values);
  } catch (const Orvanta::PartMatrixError& e) {
    throw StudyError(e.what(), kInputErrorStatus);
  }
}

}  // namespace

void save_part(const Matrix& data, PartRange columns, const std::string& path, const std::string& name, int idpart) {
  const std::int64_t rows = data.Nrows();
  const double* first = data.Store() + static_cast<std::size_t>(columns.first) * static_cast<std::size_t>(rows);
  writeChecked(partFilePath(path, idpart, name), rows, columns.count, first);
}

void save_constant_part(double value, std::int64_t count, const std::string& path, const std::string& name,
                        int idpart) {
  const std::vector<double> values(static_cast<std::size_t>(count), value);
  writeChecked(partFilePath(path, idpart, name), 1, count, values.data());
}

namespace {

[[noreturn]] void badPartFile(const std::string& file) {
  throw StudyError("The amount of data in the intermediate output file: " + file + " is not correct.",
                   kInputErrorStatus);
}

// The header of one part file, checked against the file itself before any value is read.
Orvanta::PartMatrixHeader checkedHeader(const Orvanta::PartMatrixReader& reader, int nsamples) {
  if (!reader.opened() || !reader.hasHeader()) badPartFile(reader.path());
  const Orvanta::PartMatrixHeader& h = reader.header();
  if (h.cols < 1 || h.rows < 1 || h.rows != nsamples) badPartFile(reader.path());
  const std::int64_t bytes = std::int64_t(h.rows) * h.cols * 8;
  if (h.byteCount != bytes) badPartFile(reader.path());
  struct stat info;
  if (stat(reader.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 16 + bytes)
    badPartFile(reader.path());
  return h;
}

}  // namespace

Matrix joinPartFiles(const std::string& directory_in, const std::string& name_in, int& nsamples, int nParts,
                     std::int64_t expectedColumns) {
  Matrix joined;
  joinPartFiles(directory_in, name_in, nsamples, nParts, expectedColumns, joined);
  return joined;
}

void joinPartFiles(const std::string& directory_in, const std::string& name_in, int& nsamples, int nParts,
                   std::int64_t expectedColumns, Matrix& joined) {
  if (nParts < 1) throw StudyError("The number of parts must be greater than 0", kDataErrorStatus);
  // First pass: every header, so that a bad file stops the join before the result is allocated.
  std::int64_t totalColumns = 0;
  for (int i = 0; i < nParts; i++) {
    Orvanta::PartMatrixReader reader(partFilePath(directory_in, i, name_in));
    if (nsamples == -1 && reader.hasHeader()) nsamples = reader.rows();
    totalColumns += checkedHeader(reader, nsamples).cols;
  }
  if (totalColumns != expectedColumns)
    throw StudyError("The parts hold " + std::to_string(totalColumns) + " voxels in their files " + directory_in +
                         "<i>/" + name_in + ", but the mask has " + std::to_string(expectedColumns) +
                         " voxels",
                     kDataErrorStatus);
  if (totalColumns > std::numeric_limits<int>::max()) badPartFile(partFilePath(directory_in, 0, name_in));

  // every element is read from the parts below: no zero fill first
  joined.ReSize(nsamples, static_cast<int>(totalColumns));
  NiftiIO::adviseHugePages(joined.Store(),
                           static_cast<std::size_t>(nsamples) * static_cast<std::size_t>(totalColumns) * sizeof(double));
  std::size_t offset = 0;
  for (int i = 0; i < nParts; i++) {
    Orvanta::PartMatrixReader reader(partFilePath(directory_in, i, name_in));
    const Orvanta::PartMatrixHeader h = checkedHeader(reader, nsamples);
    // A file changed since the first pass must not write past its share of the result.
    if (offset + static_cast<std::size_t>(h.cols) > static_cast<std::size_t>(totalColumns))
      badPartFile(reader.path());
    try {
      reader.readColumns(0, h.cols, joined.Store() + offset * static_cast<std::size_t>(nsamples));
    } catch (const Orvanta::PartMatrixError&) {
      badPartFile(reader.path());
    }
    offset += static_cast<std::size_t>(h.cols);
  }
  // nor leave part of it unread
  if (offset != static_cast<std::size_t>(totalColumns)) badPartFile(partFilePath(directory_in, nParts - 1, name_in));
}

void requirePartFiles(const std::string& partsdir, int nParts, const std::vector<std::string>& names) {
  struct stat info;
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
      if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) missing.push_back(file);
    }
  }
  if (missing.empty()) return;
  constexpr std::size_t kListed = 10;
  std::string list;
  for (std::size_t k = 0; k < missing.size() && k < kListed; k++) list += (k ? ", " : "") + missing[k];
  if (missing.size() > kListed) list += " and " + std::to_string(missing.size() - kListed) + " more";
  throw StudyError("The results of the fitting program are missing (was every part fitted, after the last split "
                   "and with these options?): " + list,
                   kInputErrorStatus);
}

}  // namespace Tools
