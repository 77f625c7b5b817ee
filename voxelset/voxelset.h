#ifndef VOXELSET_VOXELSET_H
#define VOXELSET_VOXELSET_H

// The image volume class and its companions.
#include "voxelset/imthrow.h"
#include "voxelset/sizecompare.h"
#include "voxelset/statistics.h"
#include "voxelset/storevalue.h"
#include "voxelset/volume.h"

#endif
