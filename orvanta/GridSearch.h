// Grid search engine: for every voxel slot, picks the grid combination with the lowest sum of squared
// residuals and writes its values into the slot's grid parameters (the others keep their values).
//
//   Orvanta::GridSearch<double> gs(model.getNGridParams(), model.getGridParams(), model.getGridCombs(),
//                                  model.getGrid(), model.getBound_types(), model.getBounds_min(),
//                                  model.getBounds_max());
//   gs.run(nvox, nmeas, CFP_Tsize, FixP_Tsize, meas, params, CFP, FixP);   // device buffers
//
// Combinations that put a parameter outside its bounds, or whose cost is not finite, are never
// chosen; a slot without any admissible combination keeps its parameters, and one whose admissible
// combinations all have a cost that is not finite gets NaN for every parameter. Ties keep the first
// combination in grid order. Without --gridSearch the engine does nothing; a grid file without any
// search line gives an empty grid, which leaves every slot as it is.
#pragma once

#include <array>
#include <vector>

#include "modelparameters.h"

namespace Orvanta {

template <typename T>
class GridSearch {
 public:
  GridSearch(int nGridParams, std::vector<int> gridParams, int gridCombs, T* grid, std::vector<int> bound_types,
             std::vector<T> bounds_min, std::vector<T> bounds_max);

  // One grid search over the nvox voxel slots of a sub-part; params is updated in place.
  void run(int nvox, int nmeas, int CFP_Tsize, int FixP_Tsize, T* meas, T* params, T* CFP, T* FixP);

  // --gridSearch was given, so the grid and its tables are on the device.
  bool active() const { return configured; }
  int combinations() const { return gridCombs; }
  int parametersSearched() const { return nGridParams; }
  const std::array<int, NPARAMS>& gridParameterIds() const { return gridParams_host; }
  bool debugOn() const { return debug_on; }
  int debugVoxel() const { return debugVOX; }

 private:
  bool configured = false;
  T* grid_gpu = nullptr;
  int gridCombs = 0;
  std::array<int, NPARAMS> gridParams_host{};
  int nGridParams = 0;
  std::array<int, NPARAMS> bound_types_host{};
  std::array<float, NPARAMS> bounds_min_host{};
  std::array<float, NPARAMS> bounds_max_host{};
  bool debug_on = false;
  int debugVOX = 0;
};

}  // namespace Orvanta
