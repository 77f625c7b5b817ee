// Instantiation of volume<short> and ShadowVolume<short>.
#include "voxelset/impl/definitions.h"

namespace VOXELSET {

template class volume<short>;
template class ShadowVolume<short>;

}  // namespace VOXELSET
