/*
 * Converts between the in-memory NiftiHeader and three on-disk header layouts, and checks that a
 * header describes an image whose size can be computed. Reading takes a raw struct already in the
 * machine's byte order and copies the common fields, then the NIfTI or ANALYZE ones that the
 * layout has; writing mirrors this and passes numbers through Narrower to fit them to the field
 * types. Version and layout are not stored separately: they follow from sizeof_hdr and magic, so
 * these two have to agree. validateHeader has to pass before voxel counts are used as sizes.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "nifti/NiftiZen.h"
#include "nifti/niftiNarrowing.h"

namespace NiftiIO {

namespace {

constexpr int32_t kSwapped348 = 0x5C010000;  // 348 with its four bytes reversed
constexpr int32_t kSwapped540 = 0x1C020000;  // 540 with its four bytes reversed

// Accepts 'n', then 'i' or '+', a digit from 1 to 9 and a NUL; what follows these four bytes, as
// in the eight-byte NIfTI-2 magic, is not looked at. The size is tested first, so a short string
// is refused without being indexed.
bool isNiftiMagic(const std::string& magic) {
  return magic.size() >= 4 && magic[0] == 'n' && (magic[1] == 'i' || magic[1] == '+') && magic[2] >= '1' &&
         magic[2] <= '9' && magic[3] == '\0';
}

std::string textFromRaw(const char* field, size_t width) {
  // A field filled to its last byte has no terminating NUL, so the scan is also bounded by the
  // width.
  size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Zeroes the field first so that no old bytes remain behind a short text. Text of the full width
// is stored without a NUL, longer text is cut, and anything from the first NUL on is dropped.
void textToRaw(const std::string& text, char* field, size_t width) {
  std::memset(field, 0, width);
  const size_t end = std::min(text.find('\0'), text.size());
  std::memcpy(field, text.data(), std::min(end, width));
}

// Unlike textToRaw it copies past a NUL, because the NIfTI-2 magic has four more bytes after its
// own.
void magicToRaw(const std::string& magic, char* field, size_t width) {
  std::memset(field, 0, width);
  std::memcpy(field, magic.data(), std::min(magic.size(), width));
}

// vox_offset on disk: a float in the 348-byte layouts, an int64 in NIfTI-2.
int64_t offsetFromRaw(float v) { return offsetFromFloat(v); }
int64_t offsetFromRaw(int64_t v) { return v; }
template <class Field>
Field offsetToRaw(const Narrower& n, int64_t v) {
  if constexpr (std::is_same_v<Field, float>)
    return n.offsetToFloat(v);
  else
    return v;
}

// slice_code and xyzt_units on disk: a byte read as signed in NIfTI-1, an int32 in NIfTI-2.
int32_t codeFromRaw(char v) { return static_cast<signed char>(v); }
int32_t codeFromRaw(int32_t v) { return v; }

// The ANALYZE fields that a NIfTI-1 header keeps in place.
template <class T>
void readSharedLegacyFields(LegacyFields& fields, const T& raw) {
  std::memcpy(fields.data_type, raw.data_type, sizeof(fields.data_type));
  std::memcpy(fields.db_name, raw.db_name, sizeof(fields.db_name));
  fields.extents = raw.extents;
  fields.session_error = raw.session_error;
  fields.regular = raw.regular;
  fields.glmax = raw.glmax;
  fields.glmin = raw.glmin;
}

// Mirror of readSharedLegacyFields; a field added to one has to be added to the other, or it is
// lost when a header is read and saved again.
template <class T>
void writeSharedLegacyFields(const LegacyFields& fields, T& raw) {
  std::memcpy(raw.data_type, fields.data_type, sizeof(fields.data_type));
  std::memcpy(raw.db_name, fields.db_name, sizeof(fields.db_name));
  raw.extents = fields.extents;
  raw.session_error = fields.session_error;
  raw.regular = fields.regular;
  raw.glmax = fields.glmax;
  raw.glmin = fields.glmin;
}

}  // namespace

int systemByteOrder() { return 1; }

// ---------------------------------------------------------------- LegacyFields

LegacyFields::LegacyFields() {
  // Clears all members and any padding at once, which works only while the struct holds plain
  // numbers and char arrays; a std::string member would be corrupted here. The two nonzero
  // defaults have to come after it.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  extents = 16384;
  regular = 'r';
}

std::vector<short> LegacyFields::origin() const {
  std::vector<short> values(5);
  std::memcpy(values.data(), originator, sizeof(originator));
  return values;
}

// The fields after the shared ones occupy bytes that NIfTI-1 uses for other purposes, so only the
// analyzeHeader overloads touch them.
void LegacyFields::readFieldsFromRaw(const analyzeHeader& raw) {
  readSharedLegacyFields(*this, raw);
  hkey_un0 = raw.hkey_un0;
  std::memcpy(vox_units, raw.vox_units, sizeof(vox_units));
  std::memcpy(cal_units, raw.cal_units, sizeof(cal_units));
  unused1 = raw.unused1;
  dim_un0 = raw.dim_un0;
  funused1 = raw.funused1;
  funused2 = raw.funused2;
  funused3 = raw.funused3;
  compressed = raw.compressed;
  verified = raw.verified;
  orient = raw.orient;
  std::memcpy(originator, raw.originator, sizeof(originator));
  std::memcpy(generated, raw.generated, sizeof(generated));
  std::memcpy(scannum, raw.scannum, sizeof(scannum));
  std::memcpy(patient_id, raw.patient_id, sizeof(patient_id));
  std::memcpy(exp_date, raw.exp_date, sizeof(exp_date));
  std::memcpy(exp_time, raw.exp_time, sizeof(exp_time));
  std::memcpy(hist_un0, raw.hist_un0, sizeof(hist_un0));
  views = raw.views;
  vols_added = raw.vols_added;
  start_field = raw.start_field;
  field_skip = raw.field_skip;
  omax = raw.omax;
  omin = raw.omin;
  smax = raw.smax;
  smin = raw.smin;
}

void LegacyFields::readFieldsFromRaw(const nifti_1_header& raw) { readSharedLegacyFields(*this, raw); }

void LegacyFields::writeFieldsToRaw(analyzeHeader& raw) const {
  writeSharedLegacyFields(*this, raw);
  raw.hkey_un0 = hkey_un0;
  std::memcpy(raw.vox_units, vox_units, sizeof(vox_units));
  std::memcpy(raw.cal_units, cal_units, sizeof(cal_units));
  raw.unused1 = unused1;
  raw.dim_un0 = dim_un0;
  raw.funused1 = funused1;
  raw.funused2 = funused2;
  raw.funused3 = funused3;
  raw.compressed = compressed;
  raw.verified = verified;
  raw.orient = orient;
  std::memcpy(raw.originator, originator, sizeof(originator));
  std::memcpy(raw.generated, generated, sizeof(generated));
  std::memcpy(raw.scannum, scannum, sizeof(scannum));
  std::memcpy(raw.patient_id, patient_id, sizeof(patient_id));
  std::memcpy(raw.exp_date, exp_date, sizeof(exp_date));
  std::memcpy(raw.exp_time, exp_time, sizeof(exp_time));
  std::memcpy(raw.hist_un0, hist_un0, sizeof(hist_un0));
  raw.views = views;
  raw.vols_added = vols_added;
  raw.start_field = start_field;
  raw.field_skip = field_skip;
  raw.omax = omax;
  raw.omin = omin;
  raw.smax = smax;
  raw.smin = smin;
}

void LegacyFields::writeFieldsToRaw(nifti_1_header& raw) const { writeSharedLegacyFields(*this, raw); }

// ---------------------------------------------------------------- NiftiHeader

NiftiHeader::NiftiHeader() { initialise(); }

// With sizeof_hdr 0 a fresh header has no version. The slope starts at 1 because the ANALYZE
// reader never sets the scaling, which then stays neutral. legacyFields is not reset here.
void NiftiHeader::initialise() {
  sizeof_hdr = 0;
  vox_offset = 0;
  datatype = 0;
  bitsPerVoxel = 0;
  for (int i = 0; i < 8; ++i) {
    dim[i] = 0;
    pixdim[i] = 0.0;
  }
  intentCode = 0;
  intent_p1 = intent_p2 = intent_p3 = 0.0;
  sclSlope = 1.0;
  sclInter = 0.0;
  cal_max = cal_min = 0.0;
  sliceDuration = toffset = 0.0;
  sliceStart = sliceEnd = 0;
  qformCode = sformCode = 0;
  qB = qC = qD = qX = qY = qZ = 0.0;
  for (int i = 0; i < 4; ++i) sX[i] = sY[i] = sZ[i] = 0.0;
  sliceCode = 0;
  units = 0;
  sliceOrdering = 0;
  description = std::string(80, '\0');
  auxillaryFile = std::string(24, '\0');
  intentName = std::string(16, '\0');
  // Four NULs are not a NIfTI magic, so isAnalyze recognises a header filled from the ANALYZE
  // layout, whose reader does not set magic.
  magic = std::string(4, '\0');
  wasWrongEndian = false;
}

// Repairs only the spacings of the dimensions in use. The negated test also catches NaN, for which
// pixdim[i] <= 0.0 would be false; pixdim[0] is skipped because its sign carries the handedness.
void NiftiHeader::sanitise() {
  const int64_t n = std::min<int64_t>(dim[0], 7);
  for (int64_t i = 1; i <= n; ++i)
    if (!(pixdim[i] > 0.0)) pixdim[i] = 1.0;
}

int NiftiHeader::bpvOfDatatype() const {
  switch (datatype) {
    case 2: case 256: return 8;
    case 4: case 512: return 16;
    case 8: case 16: case 768: return 32;
    case 32: case 64: case 1024: case 1280: return 64;
    case 1536: return 128;
    default: return 0;
  }
}

// The byte-swapped sizes count too, so the version can be told from either byte order. An ANALYZE
// header also has 348 bytes and yields 1; isAnalyze tells the two apart by the magic.
char NiftiHeader::niftiVersion() const {
  if (sizeof_hdr == 348 || sizeof_hdr == kSwapped348) return 1;
  if (sizeof_hdr == 540 || sizeof_hdr == kSwapped540) return 2;
  return 0;
}

bool NiftiHeader::isAnalyze() const { return niftiVersion() != 0 && !isNiftiMagic(magic); }

bool NiftiHeader::singleFile() const { return magic.size() > 1 && magic[1] == '+'; }

// Needs dimensions that validateHeader accepted: a negative one would turn into a huge unsigned
// count, and the product is not checked here. With dim[0] of 0 or 1 only dim[1] counts; dim = {3,
// 64, 64, 30} gives 122880.
size_t NiftiHeader::nElements() const {
  if (dim[0] < 2) return static_cast<size_t>(dim[1]);
  const int64_t n = std::min<int64_t>(dim[0], 7);
  size_t count = 1;
  for (int64_t i = 1; i <= n; ++i) count *= static_cast<size_t>(dim[i]);
  return count;
}

// 352 is the 348-byte header plus the 4-byte extension flag, so a single file with a stored offset
// of 0 gives 352. A separate image file may start at 0, and its offset is returned as stored.
int64_t NiftiHeader::nominalVoxOffset() const {
  if (singleFile()) return std::max<int64_t>(vox_offset, 352);
  return vox_offset;
}

// The byte packs three two-bit axis numbers, lowest bits first. For 57, binary 111001, the
// frequency axis is 1, the phase axis 2 and the slice axis 3.
char NiftiHeader::freqDim() const { return static_cast<char>(sliceOrdering & 3); }
char NiftiHeader::phaseDim() const { return static_cast<char>((sliceOrdering >> 2) & 3); }
char NiftiHeader::sliceDim() const { return static_cast<char>((sliceOrdering >> 4) & 3); }

int NiftiHeader::leftHanded() const { return pixdim[0] < 0.0 ? -1 : 1; }

std::string NiftiHeader::qFormName() const { return niftiTransformString(qformCode); }
std::string NiftiHeader::sFormName() const { return niftiTransformString(sformCode); }

mat44 NiftiHeader::getQForm() const {
  return legacy::nifti_quatern_to_mat44(toFloat(qB), toFloat(qC), toFloat(qD), toFloat(qX), toFloat(qY), toFloat(qZ),
                                        toFloat(pixdim[1]), toFloat(pixdim[2]), toFloat(pixdim[3]),
                                        static_cast<float>(leftHanded()));
}

void NiftiHeader::setQForm(const mat44& qForm) {
  // The spacings found in the matrix are dropped: pixdim[1] to pixdim[3] keep their values, and
  // getQForm goes on using those.
  double dx, dy, dz;
  legacy::nifti_mat44_to_quatern(qForm, qB, qC, qD, qX, qY, qZ, dx, dy, dz, pixdim[0]);
}

mat44 NiftiHeader::getSForm() const {
  mat44 S;
  for (int j = 0; j < 4; ++j) {
    S.m[0][j] = toFloat(sX[j]);
    S.m[1][j] = toFloat(sY[j]);
    S.m[2][j] = toFloat(sZ[j]);
    S.m[3][j] = 0.0f;
  }
  S.m[3][3] = 1.0f;
  return S;
}

void NiftiHeader::setSForm(const mat44& sForm) {
  for (int j = 0; j < 4; ++j) {
    sX[j] = sForm.m[0][j];
    sY[j] = sForm.m[1][j];
    sZ[j] = sForm.m[2][j];
  }
}

// Version 0 sets only the size and leaves magic alone. Otherwise the magic starts as "ni1", or
// "n+1" for a single file, and its digit is then replaced by the version.
void NiftiHeader::setNiftiVersion(char niftiVersion, bool isSingleFile) {
  sizeof_hdr = 348;
  if (niftiVersion == 0) return;
  // The length 4 is given because a string built from the literal alone would stop before the NUL
  // that isNiftiMagic requires.
  magic = std::string("ni1\0", 4);
  if (isSingleFile) magic[1] = '+';
  magic[2] = static_cast<char>('0' + niftiVersion);
  if (niftiVersion == 2) {
    magic += std::string("\x0D\x0A\x1A\x0A", 4);
    sizeof_hdr = 540;
  }
}

std::string NiftiHeader::fileType() const {
  if (isAnalyze()) return "ANALYZE-7.5";
  std::string type = "NIFTI-";
  type += static_cast<char>('0' + niftiVersion());
  if (singleFile()) type += "+";
  return type;
}

std::string NiftiHeader::originalOrder() const { return wasWrongEndian ? "MSB_FIRST" : "LSB_FIRST"; }

// ---------------------------------------------------------------- raw conversions

template <class T>
void NiftiHeader::readCommonFieldsFromRaw(const T& raw) {
  sizeof_hdr = raw.sizeof_hdr;
  vox_offset = offsetFromRaw(raw.vox_offset);
  datatype = raw.datatype;
  bitsPerVoxel = raw.bitpix;
  for (int i = 0; i < 8; ++i) {
    dim[i] = raw.dim[i];
    pixdim[i] = raw.pixdim[i];
  }
  auxillaryFile = textFromRaw(raw.aux_file, sizeof(raw.aux_file));
  description = textFromRaw(raw.descrip, sizeof(raw.descrip));
  cal_max = raw.cal_max;
  cal_min = raw.cal_min;
}

template <class T>
void NiftiHeader::readNiftiFieldsFromRaw(const T& raw) {
  intentCode = raw.intent_code;
  intent_p1 = raw.intent_p1;
  intent_p2 = raw.intent_p2;
  intent_p3 = raw.intent_p3;
  intentName = textFromRaw(raw.intent_name, sizeof(raw.intent_name));
  sclSlope = raw.scl_slope;
  sclInter = raw.scl_inter;
  sliceDuration = raw.slice_duration;
  toffset = raw.toffset;
  sliceStart = raw.slice_start;
  sliceEnd = raw.slice_end;
  qformCode = raw.qform_code;
  sformCode = raw.sform_code;
  qB = raw.quatern_b;
  qC = raw.quatern_c;
  qD = raw.quatern_d;
  qX = raw.qoffset_x;
  qY = raw.qoffset_y;
  qZ = raw.qoffset_z;
  for (int j = 0; j < 4; ++j) {
    sX[j] = raw.srow_x[j];
    sY[j] = raw.srow_y[j];
    sZ[j] = raw.srow_z[j];
  }
  // The byte overload of codeFromRaw reads 0xFF as -1 even where plain char is unsigned.
  sliceCode = codeFromRaw(raw.slice_code);
  units = codeFromRaw(raw.xyzt_units);
  sliceOrdering = raw.dim_info;
  magic = std::string(raw.magic, sizeof(raw.magic));
}

template <>
void NiftiHeader::readAllFieldsFromRaw(const nifti_1_header& raw) {
  readCommonFieldsFromRaw(raw);
  readNiftiFieldsFromRaw(raw);
  legacyFields.readFieldsFromRaw(raw);
}

// Sets no intent, scaling, orientation or magic field, so the header has to be freshly
// initialised; a magic left from an earlier NIfTI read would make it look like NIfTI.
template <>
void NiftiHeader::readAllFieldsFromRaw(const analyzeHeader& raw) {
  readCommonFieldsFromRaw(raw);
  legacyFields.readFieldsFromRaw(raw);
}

template <>
void NiftiHeader::readAllFieldsFromRaw(const nifti_2_header& raw) {
  readCommonFieldsFromRaw(raw);
  readNiftiFieldsFromRaw(raw);
}

// saveImage relies on this conversion to refuse values that the layout cannot hold, such as a dim
// of 40000 in the 16-bit field of a 348-byte header.
template <class T>
void NiftiHeader::writeCommonFieldsToRaw(T& raw, bool checkRange) const {
  Narrower n(checkRange);
  raw.sizeof_hdr = sizeof_hdr;
  raw.vox_offset = offsetToRaw<decltype(raw.vox_offset)>(n, vox_offset);
  raw.datatype = datatype;
  raw.bitpix = n.to<decltype(raw.bitpix)>(bitsPerVoxel, "bitpix");
  for (int i = 0; i < 8; ++i) {
    raw.dim[i] = n.to<decltype(raw.dim)>(dim[i], "dim[" + std::to_string(i) + "]");
    raw.pixdim[i] = n.to<decltype(raw.pixdim)>(pixdim[i], "pixdim[" + std::to_string(i) + "]");
  }
  textToRaw(auxillaryFile, raw.aux_file, sizeof(raw.aux_file));
  textToRaw(description, raw.descrip, sizeof(raw.descrip));
  raw.cal_max = n.to<decltype(raw.cal_max)>(cal_max, "cal_max");
  raw.cal_min = n.to<decltype(raw.cal_min)>(cal_min, "cal_min");
}

template <class T>
void NiftiHeader::writeNiftiFieldsToRaw(T& raw, bool checkRange) const {
  Narrower n(checkRange);
  raw.intent_code = n.to<decltype(raw.intent_code)>(intentCode, "intent_code");
  raw.intent_p1 = n.to<decltype(raw.intent_p1)>(intent_p1, "intent_p1");
  raw.intent_p2 = n.to<decltype(raw.intent_p2)>(intent_p2, "intent_p2");
  raw.intent_p3 = n.to<decltype(raw.intent_p3)>(intent_p3, "intent_p3");
  textToRaw(intentName, raw.intent_name, sizeof(raw.intent_name));
  raw.scl_slope = n.to<decltype(raw.scl_slope)>(sclSlope, "scl_slope");
  raw.scl_inter = n.to<decltype(raw.scl_inter)>(sclInter, "scl_inter");
  raw.slice_duration = n.to<decltype(raw.slice_duration)>(sliceDuration, "slice_duration");
  raw.toffset = n.to<decltype(raw.toffset)>(toffset, "toffset");
  raw.slice_start = n.to<decltype(raw.slice_start)>(sliceStart, "slice_start");
  raw.slice_end = n.to<decltype(raw.slice_end)>(sliceEnd, "slice_end");
  raw.qform_code = n.to<decltype(raw.qform_code)>(qformCode, "qform_code");
  raw.sform_code = n.to<decltype(raw.sform_code)>(sformCode, "sform_code");
  raw.quatern_b = n.to<decltype(raw.quatern_b)>(qB, "quatern_b");
  raw.quatern_c = n.to<decltype(raw.quatern_c)>(qC, "quatern_c");
  raw.quatern_d = n.to<decltype(raw.quatern_d)>(qD, "quatern_d");
  raw.qoffset_x = n.to<decltype(raw.qoffset_x)>(qX, "qoffset_x");
  raw.qoffset_y = n.to<decltype(raw.qoffset_y)>(qY, "qoffset_y");
  raw.qoffset_z = n.to<decltype(raw.qoffset_z)>(qZ, "qoffset_z");
  for (int j = 0; j < 4; ++j) {
    raw.srow_x[j] = n.to<decltype(raw.srow_x)>(sX[j], "srow_x");
    raw.srow_y[j] = n.to<decltype(raw.srow_y)>(sY[j], "srow_y");
    raw.srow_z[j] = n.to<decltype(raw.srow_z)>(sZ[j], "srow_z");
  }
  raw.slice_code = n.to<decltype(raw.slice_code)>(sliceCode, "slice_code");
  raw.xyzt_units = n.to<decltype(raw.xyzt_units)>(units, "xyzt_units");
  raw.dim_info = sliceOrdering;
  magicToRaw(magic, raw.magic, sizeof(raw.magic));
}

template <>
void NiftiHeader::writeAllFieldsToRaw(nifti_1_header& raw, bool checkRange) const {
  writeCommonFieldsToRaw(raw, checkRange);
  writeNiftiFieldsToRaw(raw, checkRange);
  legacyFields.writeFieldsToRaw(raw);
}

template <>
void NiftiHeader::writeAllFieldsToRaw(analyzeHeader& raw, bool checkRange) const {
  writeCommonFieldsToRaw(raw, checkRange);
  legacyFields.writeFieldsToRaw(raw);
}

template <>
void NiftiHeader::writeAllFieldsToRaw(nifti_2_header& raw, bool checkRange) const {
  writeCommonFieldsToRaw(raw, checkRange);
  writeNiftiFieldsToRaw(raw, checkRange);
}

// The bodies of these templates are in this source file, so other sources can link only to the
// layouts instantiated here.
template void NiftiHeader::readCommonFieldsFromRaw(const nifti_1_header&);
template void NiftiHeader::readCommonFieldsFromRaw(const analyzeHeader&);
template void NiftiHeader::readCommonFieldsFromRaw(const nifti_2_header&);
template void NiftiHeader::readNiftiFieldsFromRaw(const nifti_1_header&);
template void NiftiHeader::readNiftiFieldsFromRaw(const nifti_2_header&);
template void NiftiHeader::writeCommonFieldsToRaw(nifti_1_header&, bool) const;
template void NiftiHeader::writeCommonFieldsToRaw(nifti_2_header&, bool) const;
template void NiftiHeader::writeCommonFieldsToRaw(analyzeHeader&, bool) const;
template void NiftiHeader::writeNiftiFieldsToRaw(nifti_1_header&, bool) const;
template void NiftiHeader::writeNiftiFieldsToRaw(nifti_2_header&, bool) const;

// ---------------------------------------------------------------- validation

namespace {

// Bits per voxel that a datatype implies; 0 for a code with no voxel size.
int expectedBitsPerVoxel(int datatype) {
  // Complex types count both parts: 32 is two 32-bit floats and gives 64, 1792 gives 128 and 2048
  // gives 256. Code 128 is three bytes of colour. A result of 0 makes validateHeader refuse the
  // header.
  switch (datatype) {
    case 2: case 256: return 8;
    case 4: case 512: return 16;
    case 128: return 24;
    case 8: case 16: case 768: return 32;
    case 32: case 64: case 1024: case 1280: return 64;
    case 1536: case 1792: return 128;
    case 2048: return 256;
    default: return 0;
  }
}

}  // namespace

// Throws on the first rule broken, in an order where each test makes the next ones possible:
// dim[0] has to be in range before it bounds a loop, and the dimensions positive before they are
// cast to unsigned.
void validateHeader(const NiftiHeader& header, const std::string& filename) {
  const std::string in = " in " + filename;
  if (header.dim[0] < 0 || header.dim[0] > 7)
    throw NiftiException("Error: dim[0] = " + std::to_string(header.dim[0]) + " is outside 0 to 7" + in);
  // dim[0] = 0 is accepted and treated as one dimension, as nElements does, so dim[1] still has to
  // be at least 1.
  const int64_t used = std::max<int64_t>(header.dim[0], 1);
  for (int64_t i = 1; i <= used; ++i)
    if (header.dim[i] < 1)
      throw NiftiException("Error: dim[" + std::to_string(i) + "] = " + std::to_string(header.dim[i]) +
                           " is below 1" + in);
  const int expected = expectedBitsPerVoxel(header.datatype);
  if (expected == 0)
    throw NiftiException("Error: datatype " + std::to_string(header.datatype) + " (" + header.datatypeString() +
                         ") has no voxel size" + in);
  if (header.bitsPerVoxel != expected)
    throw NiftiException("Error: bitpix " + std::to_string(header.bitsPerVoxel) + " does not match datatype " +
                         header.datatypeString() + " (" + std::to_string(expected) + " bits)" + in);
  // The sizes in the table are multiples of 8, so nothing is lost here. With datatype 16 and
  // dimensions 64, 64 and 30 the loop takes 4 to 256, 16384 and 491520 bytes.
  uint64_t bytes = static_cast<uint64_t>(expected / 8);
  for (int64_t i = 1; i <= used; ++i) {
    if (__builtin_mul_overflow(bytes, static_cast<uint64_t>(header.dim[i]), &bytes) ||
        bytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw NiftiException("Error: image size overflows 64 bits" + in);
  }
  if (header.vox_offset < 0)
    throw NiftiException("Error: vox_offset " + std::to_string(header.vox_offset) + " is negative" + in);
  // The end of the data has to fit in int64 too, counted from the nominal offset. vox_offset is
  // known not to be negative by now, so the cast keeps its value.
  uint64_t end;
  if (__builtin_add_overflow(bytes, static_cast<uint64_t>(header.nominalVoxOffset()), &end) ||
      end > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    throw NiftiException("Error: image size overflows 64 bits" + in);
}

}  // namespace NiftiIO
