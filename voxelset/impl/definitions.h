// Every member definition of volume<T> and ShadowVolume<T>; included only by the
// per-type instantiation units volume_<type>.cpp.
#ifndef VOXELSET_IMPL_DEFINITIONS_H
#define VOXELSET_IMPL_DEFINITIONS_H

#include "voxelset/impl/access.h"
#include "voxelset/impl/arithmetic.h"
#include "voxelset/impl/cog.h"
#include "voxelset/impl/geometry.h"
#include "voxelset/impl/interpolation.h"
#include "voxelset/impl/lifecycle.h"
#include "voxelset/impl/statistics.h"
#include "voxelset/impl/subvolume.h"
#include "voxelset/impl/volmatrix.h"

#endif
