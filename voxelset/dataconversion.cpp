/*
 * Turns raw NIfTI voxel buffers into arrays of one element type and applies the header's intensity
 * scaling on the way. Both buffer conversions derive a Scaling from the header and then take one
 * of two paths: a buffer already in T's datatype is rescaled in place, and any other goes through
 * a switch on the datatype to a loop typed for that source. They differ in ownership, as one
 * consumes its buffer and the other writes to memory the caller supplies. The two lookups at the
 * end map files and datatype codes to the element type to read them with.
 */
#include "voxelset/dataconversion.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <type_traits>

#include "nifti/niftiNarrowing.h"
#include "voxelset/imagenames.h"
#include "voxelset/imthrow.h"

namespace VOXELSET {

namespace {

// The ordinary conversion to T, except that a floating value an integer T cannot hold
// (NaN, infinity, out of range) saturates (NaN gives 0) instead of being undefined.
template <class T, class S>
inline T castValue(S s) {
  // The bounds are tested with <= and >= because the largest int rounds up as a float: 2147483647
  // becomes 2147483648.0f, which an int cannot hold. Values in between lose their fraction, so 3.9
  // gives 3.
  if constexpr (std::is_integral_v<T> && std::is_floating_point_v<S>) {
    if (!(s == s)) return 0;
    if (s <= static_cast<S>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (s >= static_cast<S>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(s);
  } else if constexpr (std::is_same_v<T, float> && std::is_same_v<S, double>) {
    // A finite double beyond the float range becomes an infinity of its sign; the plain cast would
    // be undefined there.
    if (std::fabs(s) > FLT_MAX && std::isfinite(s)) return s > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(s);
  } else {
    // Integer sources do not saturate: an int 70000 stored as short wraps to 4464, while the same
    // value after scaling is a float and gives 32767.
    return static_cast<T>(s);
  }
}

// s * slope + intercept: in double for double sources, in single precision otherwise.
template <class S>
inline auto scaled(S s, float slope, float intercept) {
  // Single precision holds integers exactly only up to 2^24, so a large int32 or int64 value is
  // rounded before it is scaled: 16777217 enters as 16777216.
  if constexpr (std::is_same_v<S, double>)
    return s * static_cast<double>(slope) + static_cast<double>(intercept);
  else
    return static_cast<float>(s) * slope + intercept;
}

// Buffers of at least this many elements are converted on the thread pool.
constexpr int64_t kParallelElements = int64_t(1) << 20;

// Reads raw as elements of S, so raw must be aligned for S, and out must not overlap it because
// the element sizes may differ.
template <class S, class T>
void convertLoop(const char* raw, T* out, size_t n, bool scale, float slope, float intercept) {
  const S* src = reinterpret_cast<const S*>(raw);
  const int64_t count = static_cast<int64_t>(n);
  if (scale) {
#pragma omp parallel for schedule(static) if (count >= kParallelElements)
    for (int64_t i = 0; i < count; ++i) out[i] = castValue<T>(scaled(src[i], slope, intercept));
  } else {
#pragma omp parallel for schedule(static) if (count >= kParallelElements)
    for (int64_t i = 0; i < count; ++i) out[i] = castValue<T>(src[i]);
  }
}

// In-place rescaling of a buffer whose datatype is T's own; S is the file's meaning of an element.
template <class S, class T>
void rescaleInPlace(T* data, size_t n, float slope, float intercept) {
  const int64_t count = static_cast<int64_t>(n);
#pragma omp parallel for schedule(static) if (count >= kParallelElements)
  for (int64_t i = 0; i < count; ++i) {
    S s;
    // Takes the bytes of the element as an S of the same size: a char holding the bits of 200 is
    // scaled as 200, not as -56.
    std::memcpy(&s, &data[i], sizeof(S));
    data[i] = castValue<T>(scaled(s, slope, intercept));
  }
}

// Returns false, with nothing written, for a code without a case.
template <class T>
bool convertInto(short type, const char* buffer, T* out, size_t n, bool scale, float slope, float intercept) {
  switch (type) {
    case 2: convertLoop<uint8_t>(buffer, out, n, scale, slope, intercept); return true;
    case 4: convertLoop<int16_t>(buffer, out, n, scale, slope, intercept); return true;
    case 8: convertLoop<int32_t>(buffer, out, n, scale, slope, intercept); return true;
    case 16: convertLoop<float>(buffer, out, n, scale, slope, intercept); return true;
    case 64: convertLoop<double>(buffer, out, n, scale, slope, intercept); return true;
    case 256: convertLoop<int8_t>(buffer, out, n, scale, slope, intercept); return true;
    case 512: convertLoop<uint16_t>(buffer, out, n, scale, slope, intercept); return true;
    case 768: convertLoop<uint32_t>(buffer, out, n, scale, slope, intercept); return true;
    case 1024: convertLoop<int64_t>(buffer, out, n, scale, slope, intercept); return true;
    case 1280: convertLoop<uint64_t>(buffer, out, n, scale, slope, intercept); return true;
    default: return false;
  }
}

// Must list the same codes as convertInto: a code accepted here but unknown there would hand the
// caller an array that was never filled.
bool isConvertible(short type) {
  switch (type) {
    case 2: case 4: case 8: case 16: case 64: case 256: case 512: case 768: case 1024: case 1280: return true;
    default: return false;
  }
}

// The header's intensity scaling as the conversions apply it.
struct Scaling {
  float slope = 1.0f, intercept = 0.0f;
  bool apply = false;     // whether a buffer of T's own datatype is rescaled
  bool convert = false;   // whether a conversion from another datatype scales

  explicit Scaling(const NiftiIO::NiftiHeader& niihdr)
      : slope(NiftiIO::toFloat(niihdr.sclSlope)), intercept(NiftiIO::toFloat(niihdr.sclInter)) {
    // A slope of 0 means no scaling, and the intercept is dropped with it: slope 0 with intercept
    // 5 leaves the values as stored.
    if (std::fabs(static_cast<double>(slope)) < 1e-30) {
      slope = 1.0f;
      intercept = 0.0f;
      return;
    }
    // Compares exactly, while apply tolerates a tiny intercept: slope 1 with intercept 1e-35 sets
    // convert but not apply.
    convert = !(intercept == 0.0f && slope == 1.0f);
    // written as "not close to (1, 0)" so that a NaN slope or intercept scales (to NaN)
    const bool doscaling = !(std::fabs(static_cast<double>(slope) - 1.0) <= 1e-30 &&
                             std::fabs(static_cast<double>(intercept)) <= 1e-30);
    apply = doscaling && !(intercept == 0.0f && slope == 1.0f);
  }
};

template <class T>
void rescaleOwnType(T* data, size_t nElements, const Scaling& scaling) {
  if (!scaling.apply) return;
  if constexpr (std::is_same_v<T, char>)
    rescaleInPlace<uint8_t>(data, nElements, scaling.slope, scaling.intercept);
  else
    rescaleInPlace<T>(data, nElements, scaling.slope, scaling.intercept);
}

}  // namespace

// Takes over buffer, which must come from new char[] because the conversion path releases it with
// delete[]. In T's own datatype no second array is made and tbuffer is the same memory.
template <class T>
void ConvertAndScaleNiftiZenBuffer(char* buffer, T*& tbuffer, const NiftiIO::NiftiHeader& niihdr,
                                   const size_t& nElements) {
  const short type = niihdr.datatype;
  const Scaling scaling(niihdr);
  if (type == dtype(static_cast<const T*>(nullptr))) {
    tbuffer = reinterpret_cast<T*>(buffer);
    rescaleOwnType(tbuffer, nElements, scaling);
    return;
  }
  // Tested before allocating, so that an unsupported image costs no second array.
  if (!isConvertible(type)) {
    delete[] buffer;
    tbuffer = nullptr;
    imthrow("Vyrread: DT " + std::to_string(type) + " not supported", 8);
  }
  T* out;
  try {
    out = new T[nElements];
  } catch (const std::bad_alloc&) {
    // The buffer is released here too, so the caller owns nothing on any failure.
    delete[] buffer;
    tbuffer = nullptr;
    throw;
  }
  convertInto(type, buffer, out, nElements, scaling.convert, scaling.slope, scaling.intercept);
  delete[] buffer;
  tbuffer = out;
}

template <class T>
void convertAndScaleInto(const char* raw, T* out, const NiftiIO::NiftiHeader& niihdr, size_t nElements) {
  const short type = niihdr.datatype;
  const Scaling scaling(niihdr);
  if (type == dtype(static_cast<const T*>(nullptr))) {
    // Copying a block onto itself with memcpy is undefined, so a caller that read straight into
    // out skips to the rescaling.
    if (reinterpret_cast<const char*>(out) != raw) std::memcpy(out, raw, nElements * sizeof(T));
    rescaleOwnType(out, nElements, scaling);
    return;
  }
  if (!convertInto(type, raw, out, nElements, scaling.convert, scaling.slope, scaling.intercept))
    imthrow("Vyrread: DT " + std::to_string(type) + " not supported", 8);
}

// The templates are defined in this source file, so other sources can link only these element
// types; a new one needs its lines here and a dtype overload.
template void convertAndScaleInto<char>(const char*, char*, const NiftiIO::NiftiHeader&, size_t);
template void convertAndScaleInto<short>(const char*, short*, const NiftiIO::NiftiHeader&, size_t);
template void convertAndScaleInto<int>(const char*, int*, const NiftiIO::NiftiHeader&, size_t);
template void convertAndScaleInto<float>(const char*, float*, const NiftiIO::NiftiHeader&, size_t);
template void convertAndScaleInto<double>(const char*, double*, const NiftiIO::NiftiHeader&, size_t);
template void ConvertAndScaleNiftiZenBuffer<char>(char*, char*&, const NiftiIO::NiftiHeader&, const size_t&);
template void ConvertAndScaleNiftiZenBuffer<short>(char*, short*&, const NiftiIO::NiftiHeader&, const size_t&);
template void ConvertAndScaleNiftiZenBuffer<int>(char*, int*&, const NiftiIO::NiftiHeader&, const size_t&);
template void ConvertAndScaleNiftiZenBuffer<float>(char*, float*&, const NiftiIO::NiftiHeader&, const size_t&);
template void ConvertAndScaleNiftiZenBuffer<double>(char*, double*&, const NiftiIO::NiftiHeader&, const size_t&);

short dtype(const std::string& filename) {
  if (filename.empty()) return -1;
  const std::string name = return_validimagefilename(filename, false, false);
  const NiftiIO::NiftiHeader header = NiftiIO::loadHeader(name);
  // Unscaled files keep their own code. Otherwise an int16 file with slope 0.5 reports 16, and
  // only double stays 64.
  if (header.sclSlope == 0.0 || (header.sclSlope == 1.0 && header.sclInter == 0.0)) return header.datatype;
  return header.datatype == 64 ? 64 : 16;
}

short closestTemplatedType(short inputType) {
  switch (inputType) {
    case 2: case 256: return 2;
    case 4: return 4;
    // Unsigned 16-bit values reach 65535, beyond short, so they go to int.
    case 8: case 512: return 8;
    case 16: case 768: case 1024: case 1280: return 16;
    case 64: case 1536: return 64;
    case 32:
      std::cerr << "COMPLEX not supported as an independent type" << std::endl;
      return -1;
    default:
      std::cerr << "Datatype " << inputType << " is NOT supported - please check your image" << std::endl;
      return -1;
  }
}

}  // namespace VOXELSET
