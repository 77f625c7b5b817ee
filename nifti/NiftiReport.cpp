/*
 * Prints image headers to standard output as labelled lines and turns numeric header codes into
 * readable names. A version-neutral header is printed by its report method, which decodes units,
 * intent, slice order and both orientation matrices; the reportHeader overloads instead print the
 * fields of one raw record as stored. For an ANALYZE header, report fills a raw record and hands
 * it to the matching overload. Output goes through a few small templates writing to std::cout,
 * whose number format is shared state: once set to fixed with six decimals, it stays so for later
 * output.
 */
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <type_traits>

#include "nifti/NiftiZen.h"

namespace NiftiIO {

namespace {

// Header text fields have a fixed width and may fill it without a terminating NUL, so the scan
// stops at the width as well as at the first NUL. A field that starts with NUL gives an empty
// string.
std::string text(const char* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string(field, n);
}

// The value's own type decides how it prints: a char comes out as a character, so callers cast
// char fields that hold small numbers to int. std::endl flushes after each line.
template <class V>
void line(const char* label, const V& value) {
  std::cout << label << value << std::endl;
}

// Appends the zero-based index to the label, so "dim" with 8 values prints dim0 to dim7. The
// caller must make sure that count values exist.
template <class V>
void indexed(const char* label, const V* values, int count) {
  for (int i = 0; i < count; ++i) std::cout << label << i << "\t\t" << values[i] << std::endl;
}

template <class V>
void row(const char* label, const V* values) {
  std::cout << label << values[0] << ' ' << values[1] << ' ' << values[2] << ' ' << values[3] << std::endl;
}

// Rows are numbered from 1 in the label although the matrix is indexed from 0: "qto_xyz:1" shows
// M.m[0]. Each value is followed by a space, the last one included.
void matrixRows(const char* label, const mat44& M) {
  for (int r = 0; r < 4; ++r) {
    std::cout << label << r + 1 << "\t";
    for (int c = 0; c < 4; ++c) std::cout << M.m[r][c] << ' ';
    std::cout << std::endl;
  }
}

// The field must be a true array member, because sizeof supplies its width; with a pointer it
// would give the pointer's size.
#define TEXT(raw, f) text(raw.f, sizeof(raw.f))

// descrip to srow_z, in the same order in the NIfTI-1 and NIfTI-2 reports.
template <class Raw>
void reportTransformFields(const Raw& raw) {
  line("descrip\t\t", TEXT(raw, descrip));
  line("aux_file\t", TEXT(raw, aux_file));
  line("qform_code\t", raw.qform_code);
  line("sform_code\t", raw.sform_code);
  line("quatern_b\t", raw.quatern_b);
  line("quatern_c\t", raw.quatern_c);
  line("quatern_d\t", raw.quatern_d);
  line("qoffset_x\t", raw.qoffset_x);
  line("qoffset_y\t", raw.qoffset_y);
  line("qoffset_z\t", raw.qoffset_z);
  // The element type follows the record, so one template serves both layouts without converting
  // values. decltype of a plain member access ignores the const of raw, which leaves this buffer
  // writable.
  std::remove_extent_t<decltype(raw.srow_x)> srow[4];
  // memcpy needs no alignment of its source, so row always receives an aligned local array however
  // the record is packed. The one buffer is reused, so each row must be printed before the next
  // copy.
  std::memcpy(srow, raw.srow_x, sizeof(srow));
  row("srow_x:\t\t", srow);
  std::memcpy(srow, raw.srow_y, sizeof(srow));
  row("srow_y:\t\t", srow);
  std::memcpy(srow, raw.srow_z, sizeof(srow));
  row("srow_z:\t\t", srow);
}

}  // namespace

// Takes the codes that nifti_mat44_to_orientation stores for each axis. Codes 1 to 6 form three
// pairs of opposite directions; any other value, 0 included, gives "Unknown".
std::string NiftiHeader::niftiOrientationString(int orientation) const {
  switch (orientation) {
    case 1: return "Left-to-Right";
    case 2: return "Right-to-Left";
    case 3: return "Posterior-to-Anterior";
    case 4: return "Anterior-to-Posterior";
    case 5: return "Inferior-to-Superior";
    case 6: return "Superior-to-Inferior";
    default: return "Unknown";
  }
}

std::string NiftiHeader::niftiSliceString() const {
  switch (sliceCode) {
    case 1: return "sequential_increasing";
    case 2: return "sequential_decreasing";
    case 3: return "alternating_increasing";
    case 4: return "alternating_decreasing";
    case 5: return "alternating_increasing_2";
    case 6: return "alternating_decreasing_2";
    default: return "Unknown";
  }
}

// Known codes lie in two separate ranges, 2 to 24 and 1001 to 1011. Everything outside them,
// including 0, falls through to "Unknown".
std::string NiftiHeader::niftiIntentString() const {
  switch (intentCode) {
    case 2: return "Correlation statistic";
    case 3: return "T-statistic";
    case 4: return "F-statistic";
    case 5: return "Z-score";
    case 6: return "Chi-squared distribution";
    case 7: return "Beta distribution";
    case 8: return "Binomial distribution";
    case 9: return "Gamma distribution";
    case 10: return "Poisson distribution";
    case 11: return "Normal distribution";
    case 12: return "F-statistic noncentral";
    case 13: return "Chi-squared noncentral";
    case 14: return "Logistic distribution";
    case 15: return "Laplace distribution";
    case 16: return "Uniform distribition";
    case 17: return "T-statistic noncentral";
    case 18: return "Weibull distribution";
    case 19: return "Chi distribution";
    case 20: return "Inverse Gaussian distribution";
    case 21: return "Extreme Value distribution";
    case 22: return "P-value";
    case 23: return "Log P-value";
    case 24: return "Log10 P-value";
    case 1001: return "Estimate";
    case 1002: return "Label index";
    case 1003: return "NeuroNames index";
    case 1004: return "General matrix";
    case 1005: return "Symmetric matrix";
    case 1006: return "Displacement vector";
    case 1007: return "Vector";
    case 1008: return "Pointset";
    case 1009: return "Triangle";
    case 1010: return "Quaternion";
    case 1011: return "Dimensionless number";
    default: return "Unknown";
  }
}

std::string NiftiHeader::niftiTransformString(int transform) const {
  switch (transform) {
    case 1: return "Scanner Anat";
    case 2: return "Aligned Anat";
    case 3: return "Talairach";
    case 4: return "MNI_152";
    default: return "Unknown";
  }
}

// Expects one kind of unit at a time, already masked out of the packed field: spatial codes are 1
// to 3, the others multiples of 8. A packed value of 10 (2 + 8) passed whole would give "Unknown".
std::string NiftiHeader::unitsString(int unitCode) const {
  switch (unitCode) {
    case 1: return "m";
    case 2: return "mm";
    case 3: return "um";
    case 8: return "s";
    case 16: return "ms";
    case 24: return "us";
    case 32: return "Hz";
    case 40: return "ppm";
    case 48: return "rad/s";
    default: return "Unknown";
  }
}

// Code 0 is a listed type and gives "UNKNOWN", while a code outside the table gives "**ILLEGAL**",
// so the two cases can be told apart in the output.
std::string NiftiHeader::datatypeString() const {
  switch (datatype) {
    case 0: return "UNKNOWN";
    case 1: return "BINARY";
    case 2: return "UINT8";
    case 4: return "INT16";
    case 8: return "INT32";
    case 16: return "FLOAT32";
    case 32: return "COMPLEX64";
    case 64: return "FLOAT64";
    case 128: return "RGB24";
    case 256: return "INT8";
    case 512: return "UINT16";
    case 768: return "UINT32";
    case 1024: return "INT64";
    case 1280: return "UINT64";
    case 1536: return "FLOAT128";
    case 1792: return "COMPLEX128";
    case 2048: return "COMPLEX256";
    default: return "**ILLEGAL**";
  }
}

void NiftiHeader::report() const {
  if (isAnalyze()) {
    analyzeHeader raw;
    // Zeroing first gives every byte of the record a defined value, even one the conversion does
    // not set.
    std::memset(&raw, 0, sizeof(raw));
    // With range checking off, a value too large for the ANALYZE layout is narrowed instead of
    // throwing NiftiException, so the report still prints.
    writeAllFieldsToRaw(raw, false);
    reportHeader(raw);
    line("file_type\t", fileType());
    line("file_code\t", 0);
    return;
  }
  line("sizeof_hdr\t", sizeof_hdr);
  line("data_type\t", datatypeString());
  indexed("dim", dim, 8);
  // The low three bits hold the spatial unit and the next three the time unit. For units = 10, 10
  // & 7 is 2, "mm", and 10 & 56 is 8, "s".
  line("vox_units\t", unitsString(units & 7));
  line("time_units\t", unitsString(units & 56));
  line("datatype\t", datatype);
  // Integer division, so a type of less than one byte per voxel shows 0: 1 bit gives 1 / 8 = 0.
  line("nbyper\t\t", bitsPerVoxel / 8);
  line("bitpix\t\t", bitsPerVoxel);
  // No floating-point value is printed before this point. Both settings persist on std::cout, so
  // those that follow, matrices included, show six decimals: 2 prints as 2.000000.
  std::cout << std::fixed;
  std::cout << std::setprecision(6);
  indexed("pixdim", pixdim, 8);
  line("vox_offset\t", vox_offset);
  line("cal_max\t\t", cal_max);
  line("cal_min\t\t", cal_min);
  line("scl_slope\t", sclSlope);
  line("scl_inter\t", sclInter);
  // These accessors return char; without the cast a value of 1 would be written as a control
  // character rather than a digit.
  line("phase_dim\t", static_cast<int>(phaseDim()));
  line("freq_dim\t", static_cast<int>(freqDim()));
  line("slice_dim\t", static_cast<int>(sliceDim()));
  line("slice_name\t", niftiSliceString());
  line("slice_code\t", sliceCode);
  line("slice_start\t", sliceStart);
  line("slice_end\t", sliceEnd);
  line("slice_duration\t", sliceDuration);
  line("toffset\t\t", toffset);
  line("intent\t\t", niftiIntentString());
  line("intent_code\t", intentCode);
  line("intent_name\t", intentName);
  line("intent_p1\t", intent_p1);
  line("intent_p2\t", intent_p2);
  line("intent_p3\t", intent_p3);

  int i, j, k;
  const mat44 q = getQForm();
  line("qform_name\t", qFormName());
  line("qform_code\t", qformCode);
  matrixRows("qto_xyz:", q);
  // Fills i, j and k with one direction code per axis. The same variables are refilled from the
  // sform below, so the three qform lines must be printed before that call.
  legacy::nifti_mat44_to_orientation(q, &i, &j, &k);
  line("qform_xorient\t", niftiOrientationString(i));
  line("qform_yorient\t", niftiOrientationString(j));
  line("qform_zorient\t", niftiOrientationString(k));

  const mat44 s = getSForm();
  line("sform_name\t", sFormName());
  line("sform_code\t", sformCode);
  matrixRows("sto_xyz:", s);
  legacy::nifti_mat44_to_orientation(s, &i, &j, &k);
  line("sform_xorient\t", niftiOrientationString(i));
  line("sform_yorient\t", niftiOrientationString(j));
  line("sform_zorient\t", niftiOrientationString(k));

  line("file_type\t", fileType());
  line("file_code\t", static_cast<int>(niftiVersion()));
  line("descrip\t\t", description);
  line("aux_file\t", auxillaryFile);
}

// Sets no number format of its own, so floating-point fields print in whatever format std::cout
// already has.
void reportHeader(const nifti_1_header& raw) {
  line("sizeof_hdr\t", raw.sizeof_hdr);
  line("data_type\t", TEXT(raw, data_type));
  line("db_name\t", TEXT(raw, db_name));
  line("extents\t\t", raw.extents);
  line("session_error\t", raw.session_error);
  line("regular\t\t", raw.regular);
  line("dim_info\t", static_cast<int>(raw.dim_info));
  // Reading the elements by value gives indexed an ordinary local array instead of a pointer into
  // the record.
  const int16_t dim[8] = {raw.dim[0], raw.dim[1], raw.dim[2], raw.dim[3],
                          raw.dim[4], raw.dim[5], raw.dim[6], raw.dim[7]};
  indexed("dim", dim, 8);
  line("intent_p1\t", raw.intent_p1);
  line("intent_p2\t", raw.intent_p2);
  line("intent_p3\t", raw.intent_p3);
  line("intent_code\t", raw.intent_code);
  line("datatype\t", raw.datatype);
  line("bitpix\t\t", raw.bitpix);
  line("slice_start\t", raw.slice_start);
  float pixdim[8];
  std::memcpy(pixdim, raw.pixdim, sizeof(pixdim));
  indexed("pixdim", pixdim, 8);
  line("vox_offset\t", raw.vox_offset);
  line("scl_slope\t", raw.scl_slope);
  line("scl_inter\t", raw.scl_inter);
  line("slice_end\t", raw.slice_end);
  line("slice_code\t", static_cast<int>(raw.slice_code));
  // Printed as the packed number, unlike in NiftiHeader::report, which splits it: millimetres with
  // seconds shows as 10.
  line("xyzt_units\t", static_cast<int>(raw.xyzt_units));
  line("cal_max\t\t", raw.cal_max);
  line("cal_min\t\t", raw.cal_min);
  line("slice_duration\t", raw.slice_duration);
  line("toffset\t\t", raw.toffset);
  line("glmax\t\t", raw.glmax);
  line("glmin\t\t", raw.glmin);
  reportTransformFields(raw);
  line("intent_name\t", TEXT(raw, intent_name));
  line("magic\t\t", TEXT(raw, magic));
}

void reportHeader(const nifti_2_header& raw) {
  line("sizeof_hdr\t", raw.sizeof_hdr);
  // The NIfTI-2 magic carries control bytes after its NUL; text stops at the NUL, so they never
  // reach the output.
  line("magic\t\t", TEXT(raw, magic));
  line("datatype\t", raw.datatype);
  line("bitpix\t\t", raw.bitpix);
  // Dimensions are 64-bit and pixdim is double in this layout, so the local copies must use these
  // types for sizeof and the element values to match.
  int64_t dim[8];
  std::memcpy(dim, raw.dim, sizeof(dim));
  indexed("dim", dim, 8);
  line("intent_p1\t", raw.intent_p1);
  line("intent_p2\t", raw.intent_p2);
  line("intent_p3\t", raw.intent_p3);
  double pixdim[8];
  std::memcpy(pixdim, raw.pixdim, sizeof(pixdim));
  indexed("pixdim", pixdim, 8);
  line("vox_offset\t", raw.vox_offset);
  line("scl_slope\t", raw.scl_slope);
  line("scl_inter\t", raw.scl_inter);
  line("cal_max\t\t", raw.cal_max);
  line("cal_min\t\t", raw.cal_min);
  line("slice_duration\t", raw.slice_duration);
  line("toffset\t", raw.toffset);
  line("slice_start\t", raw.slice_start);
  line("slice_end\t", raw.slice_end);
  reportTransformFields(raw);
  line("slice_code\t", raw.slice_code);
  line("xyzt_units\t", raw.xyzt_units);
  line("intent_code\t", raw.intent_code);
  line("intent_name\t", TEXT(raw, intent_name));
  line("dim_info\t", static_cast<int>(raw.dim_info));
  line("unused_str\t", TEXT(raw, unused_str));
}

void reportHeader(const analyzeHeader& raw) {
  line("sizeof_hdr\t", raw.sizeof_hdr);
  line("data_type\t", TEXT(raw, data_type));
  line("db_name\t\t", TEXT(raw, db_name));
  line("extents\t\t", raw.extents);
  line("session_error\t", raw.session_error);
  line("regular\t\t", raw.regular);
  line("hkey_un0\t", raw.hkey_un0);
  int16_t dim[8];
  std::memcpy(dim, raw.dim, sizeof(dim));
  indexed("dim", dim, 8);
  line("vox_units\t", TEXT(raw, vox_units));
  line("cal_units\t", TEXT(raw, cal_units));
  line("unused1\t\t", raw.unused1);
  line("datatype\t", raw.datatype);
  line("bitpix\t\t", raw.bitpix);
  line("dim_un0\t\t", raw.dim_un0);
  // Set here, ahead of the first floating-point field, so the output looks the same whether this
  // overload is called directly or through NiftiHeader::report.
  std::cout << std::fixed << std::setprecision(6);
  float pixdim[8];
  std::memcpy(pixdim, raw.pixdim, sizeof(pixdim));
  indexed("pixdim", pixdim, 8);
  line("vox_offset\t", raw.vox_offset);
  line("funused1\t", raw.funused1);
  line("funused2\t", raw.funused2);
  line("funused3\t", raw.funused3);
  line("cal_max\t\t", raw.cal_max);
  line("cal_min\t\t", raw.cal_min);
  line("compressed\t", raw.compressed);
  line("verified\t", raw.verified);
  line("glmax\t\t", raw.glmax);
  line("glmin\t\t", raw.glmin);
  line("descrip\t\t", TEXT(raw, descrip));
  line("aux_file\t", TEXT(raw, aux_file));
  // Going through signed char fixes the sign whatever the platform's plain char is; the value is
  // then sign-extended and shown unsigned. A byte of 3 prints 3, and 0xFF becomes -1 and prints
  // 4294967295.
  line("orient\t\t", static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(raw.orient))));
  // The ten originator bytes are read as five 16-bit integers in native byte order, as
  // LegacyFields::origin does, rather than as text.
  int16_t origin[5];
  std::memcpy(origin, raw.originator, sizeof(origin));
  indexed("origin", origin, 5);
  line("generated\t", TEXT(raw, generated));
  line("scannum\t\t", TEXT(raw, scannum));
  line("patient_id\t", TEXT(raw, patient_id));
  line("exp_date\t", TEXT(raw, exp_date));
  line("exp_time\t", TEXT(raw, exp_time));
  line("hist_un0\t", TEXT(raw, hist_un0));
  line("views\t\t", raw.views);
  line("vols_added\t", raw.vols_added);
  line("start_field\t", raw.start_field);
  line("field_skip\t", raw.field_skip);
  line("omax\t\t", raw.omax);
  line("omin\t\t", raw.omin);
  line("smax\t\t", raw.smax);
  line("smin\t\t", raw.smin);
}

}  // namespace NiftiIO
