// Instantiation of volume<float> and ShadowVolume<float>.
#include "voxelset/impl/definitions.h"

namespace VOXELSET {

template class volume<float>;
template class ShadowVolume<float>;

}  // namespace VOXELSET
