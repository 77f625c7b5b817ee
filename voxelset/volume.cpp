// The one place where volume<T> and ShadowVolume<T> are instantiated for the five
// element types; the member definitions live in impl/.
#include "voxelset/impl/lifecycle.h"
#include "voxelset/impl/access.h"
#include "voxelset/impl/geometry.h"
#include "voxelset/impl/volmatrix.h"
#include "voxelset/impl/subvolume.h"
#include "voxelset/impl/statistics.h"

namespace VOXELSET {

template class volume<char>;
template class volume<short>;
template class volume<int>;
template class volume<float>;
template class volume<double>;
template class ShadowVolume<char>;
template class ShadowVolume<short>;
template class ShadowVolume<int>;
template class ShadowVolume<float>;
template class ShadowVolume<double>;

}  // namespace VOXELSET
