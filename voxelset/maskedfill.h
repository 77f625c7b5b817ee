// Filling a volume on a mask's grid from voxel columns, as volume<T>::setmatrix(matrix, mask, pad)
// does, from columns that need not be held in one matrix (read from files piece by piece, say).
//
//   VOXELSET::set_masked_columns<std::vector<double>>(vol, rows, columns, mask, 0.0,
//       [&](int64_t first, int64_t count, std::vector<double>& scratch) -> const double* { ... });
#ifndef VOXELSET_MASKEDFILL_H
#define VOXELSET_MASKEDFILL_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "voxelset/imthrow.h"
#include "voxelset/storevalue.h"
#include "voxelset/volume.h"

namespace VOXELSET {

// vol takes the mask's sizes and properties with `rows` frames; column j of the `columns` columns
// of `rows` values goes to the j-th voxel inside the mask (all frames) and pad to every other element.
// columnsAt(first, count, scratch) gives columns [first, first + count) one after another, in
// scratch or elsewhere: scratch is a Scratch of the calling thread's own, kept from call to call.
// It may throw, which ends the fill and passes on.
// vol must not share the mask's buffer. Image errors 77 (a mask of more than 3 dimensions) and 4
// (a column count other than the mask's voxel count) are raised before anything is written.
template <class Scratch, class T, class Columns>
void set_masked_columns(volume<T>& vol, int64_t rows, int64_t columns, const volume<T>& mask, T pad,
                        Columns columnsAt)
{
  if (mask.dimensionality() > 3) imthrow("Cannot use setmatrix() with masks with more than 3 dimensions", 77);
  if (mask_columns(mask) != columns)
    imthrow("Incompatible number of valid voxels and matrix columns in setmatrix()", 4);
  if (vol.tsize() == 0 || vol.tsize() != rows || vol.xsize() != mask.xsize() || vol.ysize() != mask.ysize() ||
      vol.zsize() != mask.zsize())
    vol.reinitialize(mask.xsize(), mask.ysize(), mask.zsize(), rows, 1, 1, 1);
  vol.copyproperties(mask);
  T* data = vol.nsfbegin();
  const int64_t voxels = vol.nvoxels();
  const T* maskValues = mask.totalElements() > 0 ? mask.fbegin() : nullptr;
  const double threshold = mask.maskThreshold();
  const auto inside = [&](int64_t voxel) { return maskValues && inside_mask(maskValues[voxel], threshold); };
  // Every element is written once. The voxels go in blocks, on the thread pool for large volumes;
  // the mask's voxels of a block hold consecutive columns, from its first, and those of the blocks
  // of a piece likewise.
  constexpr int64_t block = 128;
  const int64_t blocks = (voxels + block - 1) / block;
  std::vector<int64_t> columnsBefore(static_cast<size_t>(blocks) + 1, 0);  // of every block, then all
  for (int64_t b = 0; b < blocks; ++b) {
    int64_t inBlock = 0;
    for (int64_t voxel = b * block, last = std::min(voxels, voxel + block); voxel < last; ++voxel)
      if (inside(voxel)) ++inBlock;
    columnsBefore[static_cast<size_t>(b) + 1] = columnsBefore[static_cast<size_t>(b)] + inBlock;
  }
  // Columns are asked for a piece of blocks at a time, about 1 MB of values.
  const int64_t blocksPerPiece =
      std::max<int64_t>(1, (int64_t(1) << 20) / (block * int64_t(sizeof(double)) * std::max<int64_t>(1, rows)));
  const int64_t pieces = (blocks + blocksPerPiece - 1) / blocksPerPiece;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  const bool parallel = vol.totalElements() >= (int64_t(1) << 20);
#pragma omp parallel if (parallel)
  {
    std::vector<std::pair<int64_t, int64_t>> runs;  // a block's runs of mask voxels, [begin, end)
    Scratch scratch;
#pragma omp for schedule(dynamic, 1)
    for (int64_t piece = 0; piece < pieces; ++piece) {
      if (failed.load(std::memory_order_relaxed)) continue;
      const int64_t firstBlock = piece * blocksPerPiece, endBlock = std::min(blocks, firstBlock + blocksPerPiece);
      const int64_t pieceColumn = columnsBefore[static_cast<size_t>(firstBlock)];
      const int64_t count = columnsBefore[static_cast<size_t>(endBlock)] - pieceColumn;
      const double* values = nullptr;
      if (count > 0) {
        try {
          values = columnsAt(pieceColumn, count, scratch);
        } catch (...) {
#pragma omp critical(set_masked_columns_failure)
          if (!failure) failure = std::current_exception();
          failed = true;
          continue;
        }
      }
      for (int64_t b = firstBlock; b < endBlock; ++b) {
        const int64_t first = b * block, last = std::min(voxels, first + block);
        runs.clear();
        for (int64_t voxel = first; voxel < last; ++voxel) {
          if (!inside(voxel)) continue;
          if (runs.empty() || runs.back().second != voxel)
            runs.emplace_back(voxel, voxel + 1);
          else
            ++runs.back().second;
        }
        if (runs.empty()) {
          for (int64_t t = 0; t < rows; ++t) std::fill(data + t * voxels + first, data + t * voxels + last, pad);
          continue;
        }
        const double* blockValues = values + (columnsBefore[static_cast<size_t>(b)] - pieceColumn) * rows;
        for (int64_t t = 0; t < rows; ++t) {
          T* frame = data + t * voxels;
          const double* value = blockValues + t;
          int64_t voxel = first;
          for (const auto& run : runs) {
            std::fill(frame + voxel, frame + run.first, pad);
            for (voxel = run.first; voxel < run.second; ++voxel, value += rows) frame[voxel] = store_as<T>(*value);
          }
          std::fill(frame + voxel, frame + last, pad);
        }
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  std::fill(data + rows * voxels, data + vol.totalElements(), pad);  // frames beyond the fourth dimension
}

}  // namespace VOXELSET

#endif
