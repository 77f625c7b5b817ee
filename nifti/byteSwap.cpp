/*
 * Reverses byte order in place, for voxel buffers and for NIfTI-1, NIfTI-2 and Analyze header
 * records. Each whole-header byteSwap is put together from groups of fields: the image fields the
 * three layouts share, the legacy fields, and those of one family. Templates hold the shared lists
 * and pass offsets and widths to swapAt. No state is kept, so a second call on the same record
 * undoes the first.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "nifti/niftiLayouts.h"

namespace NiftiIO {

namespace {

// Packed records: fields are addressed by offset, never by (misaligned) reference.
void swapAt(void* record, size_t offset, size_t width, size_t count) {
  unsigned char* bytes = static_cast<unsigned char*>(record) + offset;
  for (size_t i = 0; i < count; ++i, bytes += width) std::reverse(bytes, bytes + width);
}

// Both macros need a record called raw and a type name Raw in the calling scope; functions that
// are not templates supply Raw with a using declaration.
#define SWAP_FIELD(f) swapAt(&raw, offsetof(Raw, f), sizeof(raw.f), 1)
#define SWAP_ARRAY(f) swapAt(&raw, offsetof(Raw, f), sizeof(raw.f[0]), sizeof(raw.f) / sizeof(raw.f[0]))

template <class Raw>
void swapImageFields(Raw& raw) {
  SWAP_FIELD(sizeof_hdr);
  SWAP_ARRAY(dim);
  SWAP_FIELD(datatype);
  SWAP_FIELD(bitpix);
  SWAP_ARRAY(pixdim);
  SWAP_FIELD(vox_offset);
  SWAP_FIELD(cal_max);
  SWAP_FIELD(cal_min);
}

template <class Raw>
void swapLegacyFields(Raw& raw) {
  SWAP_FIELD(extents);
  SWAP_FIELD(session_error);
  SWAP_FIELD(glmax);
  SWAP_FIELD(glmin);
}

template <class Raw>
void swapNiftiFields(Raw& raw) {
  SWAP_FIELD(intent_p1);
  SWAP_FIELD(intent_p2);
  SWAP_FIELD(intent_p3);
  SWAP_FIELD(intent_code);
  SWAP_FIELD(slice_start);
  SWAP_FIELD(scl_slope);
  SWAP_FIELD(scl_inter);
  SWAP_FIELD(slice_end);
  SWAP_FIELD(slice_duration);
  SWAP_FIELD(toffset);
  SWAP_FIELD(qform_code);
  SWAP_FIELD(sform_code);
  SWAP_FIELD(quatern_b);
  SWAP_FIELD(quatern_c);
  SWAP_FIELD(quatern_d);
  SWAP_FIELD(qoffset_x);
  SWAP_FIELD(qoffset_y);
  SWAP_FIELD(qoffset_z);
  SWAP_ARRAY(srow_x);
  SWAP_ARRAY(srow_y);
  SWAP_ARRAY(srow_z);
}

}  // namespace

void byteSwap(size_t elementLength, void* vBuffer, size_t nElements) {
  // Single bytes have no order. For values made of parts, elementLength must be the width of one
  // part: a pair of 4-byte floats passed as 8 would also trade places.
  if (elementLength < 2) return;
  unsigned char* bytes = static_cast<unsigned char*>(vBuffer);
  for (size_t i = 0; i < nElements; ++i, bytes += elementLength) std::reverse(bytes, bytes + elementLength);
}

void byteSwapImageFields(nifti_1_header& raw) { swapImageFields(raw); }
void byteSwapImageFields(nifti_2_header& raw) { swapImageFields(raw); }
void byteSwapImageFields(analyzeHeader& raw) { swapImageFields(raw); }
void byteSwapLegacyFields(nifti_1_header& raw) { swapLegacyFields(raw); }
void byteSwapLegacyFields(analyzeHeader& raw) { swapLegacyFields(raw); }
void byteSwapNiftiFields(nifti_1_header& raw) { swapNiftiFields(raw); }

void byteSwapNiftiFields(nifti_2_header& raw) {
  using Raw = nifti_2_header;
  swapNiftiFields(raw);
  // These two are 4-byte integers in NIfTI-2 but single bytes in NIfTI-1, so the shared list
  // leaves them out.
  SWAP_FIELD(slice_code);
  SWAP_FIELD(xyzt_units);
}

void byteSwapAnalyzeFields(analyzeHeader& raw) {
  using Raw = analyzeHeader;
  SWAP_FIELD(dim_un0);
  SWAP_FIELD(compressed);
  SWAP_FIELD(verified);
  SWAP_FIELD(views);
  SWAP_FIELD(vols_added);
  SWAP_FIELD(start_field);
  SWAP_FIELD(field_skip);
  SWAP_FIELD(omax);
  SWAP_FIELD(omin);
  SWAP_FIELD(smax);
  SWAP_FIELD(smin);
  // Swapped as five 2-byte values, whatever type the member is declared with.
  swapAt(&raw, offsetof(Raw, originator), 2, 5);
}

void byteSwap(nifti_1_header& raw) {
  byteSwapImageFields(raw);
  byteSwapLegacyFields(raw);
  byteSwapNiftiFields(raw);
}

void byteSwap(nifti_2_header& raw) {
  // NIfTI-2 has no legacy fields, so that step is absent here.
  byteSwapImageFields(raw);
  byteSwapNiftiFields(raw);
}

void byteSwap(analyzeHeader& raw) {
  byteSwapImageFields(raw);
  byteSwapLegacyFields(raw);
  byteSwapAnalyzeFields(raw);
}

}  // namespace NiftiIO
