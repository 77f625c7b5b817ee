// Instantiation of volume<char> and ShadowVolume<char>.
#include "voxelset/impl/definitions.h"

namespace VOXELSET {

template class volume<char>;
template class ShadowVolume<char>;

}  // namespace VOXELSET
