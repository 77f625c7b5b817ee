// Image file names and output file types: the extension table, base names, resolution
// of a name against the files that exist, and the file-type codes chosen by VYROUTPUTTYPE.
#ifndef VOXELSET_IMAGENAMES_H
#define VOXELSET_IMAGENAMES_H

#include <cstdint>
#include <string>

#include "nifti/NiftiZen.h"

namespace VOXELSET {

// Known image extensions, in the order every name routine tries them.
struct imageExtensions {
  static const int size = 4;
  static const std::string extension[4];  // ".nii.gz", ".nii", ".hdr", ".hdr.gz"
};

// Removes the first known extension that name ends with (only one); changes name in place.
std::string make_basename(std::string& name);
std::string make_basename(const std::string& name);
std::string appendVYRfilename(std::string name, std::string addendum);

bool valid_imagefilename(const std::string& name);
// The one existing image file that name denotes; image errors 61, 62, 63 otherwise.
std::string return_validimagefilename(const std::string& name, bool quiet = false, bool strict = false);
bool VyrFileExists(const std::string& name);
bool VyrImageExists(const std::string& name);
int find_pathname(std::string& name);

int read_volume_size(const std::string& name, int64_t& x, int64_t& y, int64_t& z, int64_t& t, int64_t& d5,
                     int64_t& d6, int64_t& d7);

// File-type codes: version = ((code % 100) % 10) % 3, single file when code % 100 < 10, gzip when code > 99.
bool VyrIsSingleFileType(int code);
bool VyrIsCompressedFileType(int code);
int VyrNiftiVersionFileType(int code);
int VyrFiletypeFromHeader(const NiftiIO::NiftiHeader& header);
int vyrFileType(std::string name);
// Output type from VYROUTPUTTYPE; ends the process (status 1) when it is unset or unknown.
int VyrGetEnvOutputType();
std::string outputExtension(int code);

}  // namespace VOXELSET

#endif
