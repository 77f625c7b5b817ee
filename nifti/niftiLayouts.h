// The three on-disk header records (NIfTI-1, NIfTI-2, ANALYZE 7.5), byte for byte,
// and the routines that turn them and voxel buffers round between byte orders.
#ifndef NIFTI_NIFTILAYOUTS_H
#define NIFTI_NIFTILAYOUTS_H

#include <cstddef>
#include <cstdint>

namespace NiftiIO {

#pragma pack(push, 1)

// Fixes the memory image of the three header records, so a header can pass between file and struct
// as one block, and declares in-place byte-order routines for them. One-byte packing keeps padding
// out, and the static_asserts stop the build if a size or a checked offset moves. The swap
// routines split a header into groups of fields, overloaded by record because a field may be wider
// or absent in another. Swapping a number twice restores it, so each must be turned exactly once
// per conversion.
struct nifti_1_header {
  int32_t sizeof_hdr;
  char data_type[10];
  char db_name[18];
  int32_t extents;
  int16_t session_error;
  char regular;
  char dim_info;
  int16_t dim[8];
  float intent_p1;
  float intent_p2;
  float intent_p3;
  int16_t intent_code;
  int16_t datatype;
  int16_t bitpix;
  int16_t slice_start;
  float pixdim[8];
  float vox_offset;
  float scl_slope;
  float scl_inter;
  int16_t slice_end;
  char slice_code;
  char xyzt_units;
  float cal_max;
  float cal_min;
  float slice_duration;
  float toffset;
  int32_t glmax;
  int32_t glmin;
  char descrip[80];
  char aux_file[24];
  int16_t qform_code;
  int16_t sform_code;
  float quatern_b;
  float quatern_c;
  float quatern_d;
  float qoffset_x;
  float qoffset_y;
  float qoffset_z;
  float srow_x[4];
  float srow_y[4];
  float srow_z[4];
  char intent_name[16];
  char magic[4];
};

// The fields are naturally aligned, but 540 is not a multiple of 8: where 8-byte types are
// 8-aligned, an unpacked struct would grow to 544 and no longer match the record.
struct nifti_2_header {
  int32_t sizeof_hdr;
  char magic[8];
  int16_t datatype;
  int16_t bitpix;
  int64_t dim[8];
  double intent_p1;
  double intent_p2;
  double intent_p3;
  double pixdim[8];
  int64_t vox_offset;
  double scl_slope;
  double scl_inter;
  double cal_max;
  double cal_min;
  double slice_duration;
  double toffset;
  int64_t slice_start;
  int64_t slice_end;
  char descrip[80];
  char aux_file[24];
  int32_t qform_code;
  int32_t sform_code;
  double quatern_b;
  double quatern_c;
  double quatern_d;
  double qoffset_x;
  double qoffset_y;
  double qoffset_z;
  double srow_x[4];
  double srow_y[4];
  double srow_z[4];
  // This and xyzt_units are 32-bit here but single characters in NIfTI-1, so only here do they
  // have a byte order.
  int32_t slice_code;
  int32_t xyzt_units;
  int32_t intent_code;
  char intent_name[16];
  char dim_info;
  char unused_str[15];
};

// Shares offsets with nifti_1_header for dim (40), datatype (70), pixdim (76) and vox_offset
// (108), but bytes 344 to 347 are smin where NIfTI-1 has magic. Both records are 348 bytes, so
// sizeof_hdr cannot tell them apart.
struct analyzeHeader {
  int32_t sizeof_hdr;
  char data_type[10];
  char db_name[18];
  int32_t extents;
  int16_t session_error;
  char regular;
  char hkey_un0;
  int16_t dim[8];
  char vox_units[4];
  char cal_units[8];
  int16_t unused1;
  int16_t datatype;
  int16_t bitpix;
  int16_t dim_un0;
  float pixdim[8];
  float vox_offset;
  float funused1;
  float funused2;
  float funused3;
  float cal_max;
  float cal_min;
  int32_t compressed;
  int32_t verified;
  int32_t glmax;
  int32_t glmin;
  char descrip[80];
  char aux_file[24];
  char orient;
  char originator[10];
  char generated[10];
  char scannum[10];
  char patient_id[10];
  char exp_date[10];
  char exp_time[10];
  char hist_un0[3];
  int32_t views;
  int32_t vols_added;
  int32_t start_field;
  int32_t field_skip;
  int32_t omax;
  int32_t omin;
  int32_t smax;
  int32_t smin;
};

#pragma pack(pop)

// Exchanging two neighbours of equal width, such as cal_max and cal_min, would still pass these
// checks.
static_assert(sizeof(nifti_1_header) == 348, "NIfTI-1 header must be 348 bytes");
static_assert(sizeof(nifti_2_header) == 540, "NIfTI-2 header must be 540 bytes");
static_assert(sizeof(analyzeHeader) == 348, "ANALYZE header must be 348 bytes");
static_assert(offsetof(nifti_1_header, magic) == 344, "NIfTI-1 magic offset");
static_assert(offsetof(nifti_2_header, dim_info) == 524, "NIfTI-2 dim_info offset");
// The offset is odd, so the 16-bit values held there are unaligned and must not be read through an
// int16_t pointer.
static_assert(offsetof(analyzeHeader, originator) == 253, "ANALYZE originator offset");
static_assert(offsetof(analyzeHeader, views) == 316, "ANALYZE views offset");

// Reverse the bytes of each of nElements consecutive elements of elementLength bytes.
void byteSwap(size_t elementLength, void* vBuffer, size_t nElements);

// sizeof_hdr, dim, datatype, bitpix, pixdim, vox_offset, cal_max, cal_min
void byteSwapImageFields(nifti_1_header& raw);
void byteSwapImageFields(nifti_2_header& raw);
void byteSwapImageFields(analyzeHeader& raw);
// extents, session_error, glmax, glmin
void byteSwapLegacyFields(nifti_1_header& raw);
// There is no NIfTI-2 form because that record has none of these four fields.
void byteSwapLegacyFields(analyzeHeader& raw);
// intent, scaling, slice timing, transform codes, quaternion, offsets and sform rows
void byteSwapNiftiFields(nifti_1_header& raw);
void byteSwapNiftiFields(nifti_2_header& raw);
// the ANALYZE-only numbers, the originator as five 16-bit values
void byteSwapAnalyzeFields(analyzeHeader& raw);

void byteSwap(nifti_1_header& raw);
void byteSwap(nifti_2_header& raw);
void byteSwap(analyzeHeader& raw);

}  // namespace NiftiIO

#endif
