// Instantiation of volume<double> and ShadowVolume<double>.
#include "voxelset/impl/definitions.h"

namespace VOXELSET {

template class volume<double>;
template class ShadowVolume<double>;

}  // namespace VOXELSET
