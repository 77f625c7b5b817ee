// Instantiation of volume<int> and ShadowVolume<int>.
#include "voxelset/impl/definitions.h"

namespace VOXELSET {

template class volume<int>;
template class ShadowVolume<int>;

}  // namespace VOXELSET
