// Raw NIfTI voxel buffers to element types, with the header's intensity scaling,
// and the datatype codes of the element types.
#ifndef VOXELSET_DATACONVERSION_H
#define VOXELSET_DATACONVERSION_H

#include <cstddef>
#include <string>

#include "nifti/NiftiZen.h"

namespace VOXELSET {

// Sets tbuffer to nElements scaled values of T converted from buffer (of the header's datatype).
// On return buffer is either tbuffer itself or released; an unsupported datatype releases it and
// raises image error 8.
template <class T>
void ConvertAndScaleNiftiZenBuffer(char* buffer, T*& tbuffer, const NiftiIO::NiftiHeader& niihdr,
                                   const size_t& nElements);

// Writes nElements scaled values of T converted from raw (of the header's datatype) to out, as
// ConvertAndScaleNiftiZenBuffer does; out may be raw itself when the datatype is T's own. An
// unsupported datatype raises image error 8.
template <class T>
void convertAndScaleInto(const char* raw, T* out, const NiftiIO::NiftiHeader& niihdr, size_t nElements);

inline short dtype(const char*) { return 2; }
inline short dtype(const short*) { return 4; }
inline short dtype(const int*) { return 8; }
inline short dtype(const float*) { return 16; }
inline short dtype(const double*) { return 64; }
// The datatype that reading the named file yields (a scaled file reads as float or double).
short dtype(const std::string& filename);

// The element-type code best suited to a file datatype, or -1 after a message.
short closestTemplatedType(short inputType);

}  // namespace VOXELSET

#endif
