/*
 * Turns image names into paths that exist, and file types into numeric codes and back into
 * extensions. A base name comes from cutting one extension of the shared table; resolution then
 * tries the table's extensions behind that base and asks the file system which candidates exist.
 * The type of an existing file is worked out from its header and resolved name, that of a new file
 * from the environment, and both use the same codes.
 */
#include "voxelset/imagenames.h"

#include <sys/stat.h>

#include <cstdlib>
#include <iostream>

#include "voxelset/imthrow.h"

namespace VOXELSET {

const std::string imageExtensions::extension[4] = {".nii.gz", ".nii", ".hdr", ".hdr.gz"};

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Stops after one cut, so "a.nii.nii.gz" becomes "a.nii"; a name without a known ending is left as
// it is.
std::string make_basename(std::string& name) {
  for (const std::string& ext : imageExtensions::extension) {
    if (endsWith(name, ext)) {
      name.erase(name.size() - ext.size());
      break;
    }
  }
  return name;
}

std::string make_basename(const std::string& name) {
  std::string copy(name);
  return make_basename(copy);
}

std::string appendVYRfilename(std::string name, std::string addendum) { return make_basename(name) + addendum; }

bool valid_imagefilename(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

// A name that carries an extension and exists wins at once, even beside siblings: with a.nii and
// a.nii.gz on disk, "a.nii" is returned but "a" raises 61. When only a.nii.gz exists, "a.nii"
// still resolves to it, unless strict is set, which raises 62.
std::string return_validimagefilename(const std::string& name, bool quiet, bool strict) {
  const std::string base = make_basename(name);
  if (base != name) {
    if (valid_imagefilename(name)) return name;
    if (strict) imthrow(name + " is not an image.", 62, quiet);
  }
  int found = 0;
  std::string last;
  for (const std::string& ext : imageExtensions::extension) {
    if (valid_imagefilename(base + ext)) {
      last = base + ext;
      if (++found == 2) break;
    }
  }
  if (found == 2) imthrow("Multiple possible filenames detected for basename: " + base, 61, quiet);
  if (found == 0) imthrow("No image files match: " + base, 63, quiet);
  return last;
}

// Built on the resolver's errors, so an ambiguous base name counts as not existing, just like a
// missing one.
bool VyrFileExists(const std::string& name) {
  try {
    return_validimagefilename(name, true, false);
    return true;
  } catch (...) {
    return false;
  }
}

bool VyrImageExists(const std::string& name) { return VyrFileExists(name); }

// Keeps the slash, so a file name can be appended directly: "/d/a.nii" gives "/d/". An empty name
// gives -1.
int find_pathname(std::string& name) {
  if (name.empty()) return -1;
  const size_t slash = name.rfind('/');
  // a bare file name lies in the current directory
  name = slash == std::string::npos ? std::string("./") : name.substr(0, slash + 1);
  return 0;
}

int read_volume_size(const std::string& name, int64_t& x, int64_t& y, int64_t& z, int64_t& t, int64_t& d5,
                     int64_t& d6, int64_t& d7) {
  const NiftiIO::NiftiHeader header = NiftiIO::loadHeader(name);
  x = header.dim[1];
  y = header.dim[2];
  z = header.dim[3];
  t = header.dim[4];
  d5 = header.dim[5];
  d6 = header.dim[6];
  d7 = header.dim[7];
  return 0;
}

bool VyrIsSingleFileType(int code) { return code % 100 < 10; }
bool VyrIsCompressedFileType(int code) { return code > 99; }
int VyrNiftiVersionFileType(int code) { return ((code % 100) % 10) % 3; }

// The second character of the magic tells a single file ("n+1") from a pair ("ni1"); the size test
// guards the index against a short magic.
int VyrFiletypeFromHeader(const NiftiIO::NiftiHeader& header) {
  const bool single = header.magic.size() > 1 && header.magic[1] == '+';
  switch (header.niftiVersion()) {
    case 1: return single ? 1 : 11;
    case 2: return single ? 2 : 12;
    default: return single ? 0 : 10;
  }
}

// Compression is read from the resolved name, since the argument may lack its extension: a version
// 1 pair found as x.hdr.gz gives 11 + 100 = 111.
int vyrFileType(std::string name) {
  const std::string resolved = return_validimagefilename(name, false, false);
  const NiftiIO::NiftiHeader header = NiftiIO::loadHeader(resolved);
  return VyrFiletypeFromHeader(header) + (endsWith(resolved, ".gz") ? 100 : 0);
}

int VyrGetEnvOutputType() {
  static const struct {
    const char* name;
    int code;
  } types[] = {{"NIFTI", 1},        {"NIFTI2", 2},       {"NIFTI_GZ", 101},      {"NIFTI2_GZ", 102},
               {"NIFTI_PAIR", 11},  {"NIFTI2_PAIR", 12}, {"NIFTI_PAIR_GZ", 111}, {"NIFTI2_PAIR_GZ", 112}};
  const char* value = std::getenv("VYROUTPUTTYPE");
  if (value != nullptr)
    for (const auto& type : types)
      if (std::string(value) == type.name) return type.code;
  std::string names;
  for (const auto& type : types) names += std::string(names.empty() ? "" : ", ") + type.name;
  std::cout.flush();
  std::cerr << "ORVANTA Error: "
            << (value == nullptr ? std::string("The environment variable VYROUTPUTTYPE is not set")
                                 : "Unrecognised value (" + std::string(value) + ") of the environment variable VYROUTPUTTYPE")
            << ": it names the type of the output images, one of " << names
            << " (for example: export VYROUTPUTTYPE=NIFTI_GZ)" << std::endl;
  std::exit(1);
}

// Pairs get the extension of their header file; a code without a case gives an empty string.
std::string outputExtension(int code) {
  switch (code) {
    case 1: case 2: return ".nii";
    case 10: case 11: case 12: return ".hdr";
    case 100: case 111: case 112: return ".hdr.gz";
    case 101: case 102: return ".nii.gz";
    default: return "";
  }
}

}  // namespace VOXELSET
