// Helper of the nibabel interoperability test: prints what this library reads from an image,
// and writes a fixed image in any form, for a Python script to compare with nibabel.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "nifti/NiftiZen.h"

using namespace NiftiIO;

namespace {

// Runs one of two commands per process: dump loads an image and prints labelled lines of header
// values, matrices and voxels, while write builds a small patterned image and saves it. Both
// choose the voxel type by a switch on the datatype code, and dump accepts more codes than write.
// The exit status is 0 on success, 1 for an exception and 2 for bad usage or a datatype write
// cannot make.
template <class T>
void appendValues(const char* buffer, size_t n, std::vector<double>& out) {
  for (size_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, buffer + i * sizeof(T), sizeof(T));
    // Going through double makes 8-bit types print as numbers, not characters. 64-bit integers
    // beyond 2^53 can be rounded: 9007199254740993 becomes 9007199254740992.
    out.push_back(static_cast<double>(v));
  }
}

std::vector<double> toDoubles(const NiftiHeader& h, const char* buffer, size_t n) {
  std::vector<double> v;
  switch (h.datatype) {
    case 2: appendValues<uint8_t>(buffer, n, v); break;
    case 4: appendValues<int16_t>(buffer, n, v); break;
    case 8: appendValues<int32_t>(buffer, n, v); break;
    case 16: appendValues<float>(buffer, n, v); break;
    case 64: appendValues<double>(buffer, n, v); break;
    case 256: appendValues<int8_t>(buffer, n, v); break;
    case 512: appendValues<uint16_t>(buffer, n, v); break;
    case 768: appendValues<uint32_t>(buffer, n, v); break;
    case 1024: appendValues<int64_t>(buffer, n, v); break;
    case 1280: appendValues<uint64_t>(buffer, n, v); break;
    default: throw NiftiException("Error: peer cannot print datatype " + std::to_string(h.datatype));
  }
  return v;
}

void printMatrix(const char* label, const mat44& m) {
  std::cout << label;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) std::cout << ' ' << m.m[i][j];
  std::cout << '\n';
}

int dump(const std::string& name) {
  char* buffer = nullptr;
  std::vector<NiftiExtension> extensions;
  const NiftiHeader h = loadImageROI(name, buffer, extensions, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  std::unique_ptr<char[]> owned(buffer);
  // 17 significant digits let a double be read back exactly; 0.1 prints as 0.10000000000000001.
  // The setting stays on the stream, so printMatrix relies on it too.
  std::cout.precision(17);
  std::cout << "dims";
  for (int64_t d : h.dim) std::cout << ' ' << d;
  std::cout << "\ndatatype " << h.datatype << "\nbitpix " << h.bitsPerVoxel << "\npixdim";
  for (double p : h.pixdim) std::cout << ' ' << p;
  std::cout << "\nqform_code " << h.qformCode << "\nsform_code " << h.sformCode << '\n';
  printMatrix("qform", h.getQForm());
  printMatrix("sform", h.getSForm());
  // The slope and intercept are only printed; dump does not apply them to the values that follow.
  std::cout << "scl_slope " << h.sclSlope << "\nscl_inter " << h.sclInter << "\norder " << h.originalOrder()
            << "\nfile_type " << h.fileType() << "\nvalues";
  // dim[0] is the number of dimensions and stays out of the product: 3 4 3 2 1 1 1 1 gives 24
  // voxels.
  size_t n = 1;
  for (int i = 1; i <= 7; ++i) n *= static_cast<size_t>(h.dim[i]);
  // For an unlisted datatype the exception comes after the label is sent, so the output may end at
  // "values" with exit status 1.
  for (double v : toDoubles(h, buffer, n)) std::cout << ' ' << v;
  std::cout << '\n';
  return 0;
}

template <class T>
void fill(std::vector<char>& bytes, size_t n, bool isFloat, bool isSigned) {
  bytes.resize(n * sizeof(T));
  for (size_t i = 0; i < n; ++i) {
    // The pattern runs through 0 to 22 and repeats after 23 voxels. Voxel 1 is 7, or 2 when
    // signed, or 1.0 when also float. Unsigned types skip the subtraction, as converting a
    // negative double to them is undefined.
    double v = static_cast<double>((i * 7) % 23);
    if (isSigned) v -= 5;
    if (isFloat) v *= 0.5;
    const T t = static_cast<T>(v);
    std::memcpy(&bytes[i * sizeof(T)], &t, sizeof(T));
  }
}

int write(const std::string& name, int version, bool single, bool gz, short datatype) {
  NiftiHeader h;
  h.setNiftiVersion(static_cast<char>(version), single);
  h.datatype = datatype;
  const int64_t dims[8] = {3, 4, 3, 2, 1, 1, 1, 1};
  const double pix[8] = {1, 1.5, 2, 2.5, 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) {
    h.dim[i] = dims[i];
    h.pixdim[i] = pix[i];
  }
  // Must equal the product of dims[1] to dims[3], 4 * 3 * 2, because saveImage gets a bare pointer
  // without a length.
  const size_t n = 24;
  std::vector<char> bytes;
  switch (datatype) {
    case 2: fill<uint8_t>(bytes, n, false, false); break;
    case 4: fill<int16_t>(bytes, n, false, true); break;
    case 8: fill<int32_t>(bytes, n, false, true); break;
    case 16: fill<float>(bytes, n, true, true); break;
    case 64: fill<double>(bytes, n, true, true); break;
    case 256: fill<int8_t>(bytes, n, false, true); break;
    case 512: fill<uint16_t>(bytes, n, false, false); break;
    default: std::cerr << "unsupported datatype\n"; return 2;
  }
  // Derived from what fill produced: 96 bytes of float over 24 voxels is 4 bytes, so 32 bits.
  h.bitsPerVoxel = static_cast<int>(bytes.size() / n * 8);
  // The ANALYZE record has no fields for a quaternion or sform rows, so version 0 leaves all this
  // at the header's defaults.
  if (version != 0) {
    const double q = 0.1, r = 0.2, s = 0.3;
    // The spacings 1.5, 2, 2.5 repeat pix[1] to pix[3], and the final -1 flips the third axis. The
    // sform below differs in both matrix and code, so a mix-up of the two shows.
    const mat44 rot = legacy::nifti_quatern_to_mat44(q, r, s, -10, 12, -14, 1.5, 2, 2.5, -1);
    h.setQForm(rot);
    h.qformCode = 1;
    const mat44 sform = {{{-1.5, 0.1, 0, 30}, {0, 2, -0.2, -40}, {0.05, 0, 2.5, 50}, {0, 0, 0, 1}}};
    h.setSForm(sform);
    h.sformCode = 2;
    h.sclSlope = 2;
    h.sclInter = -1;
  }
  saveImage(name, bytes.data(), {}, h, gz);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "dump" && argc == 3) return dump(argv[2]);
    if (command == "write" && argc == 7)
      return write(argv[2], std::stoi(argv[3]), std::stoi(argv[4]) != 0, std::stoi(argv[5]) != 0,
                   static_cast<short>(std::stoi(argv[6])));
    std::cerr << "usage: nibabel_peer dump <file> | write <file> <version> <single> <gz> <datatype>\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
