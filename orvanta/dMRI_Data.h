// The measurements of the part that one run fits, divided into sub-parts of about 12,800 voxels.
//
//   Orvanta::dMRI_Data<double> data;              // reads <partsdir>/part_<idPart>/data (and SplitId)
//   for (int i = 0; i < data.getNparts(); i++) {
//     int nvox = 0;
//     double* meas = data.getMeasPart(i, nvox);   // device buffer, [slot][measurement]
//     ...                                         // nvox = getNvoxFit_part(), a multiple of 8
//   }
//
// The part file is read one sub-part at a time, as it is staged. Copies share the open file and the host
// and device staging buffers; the buffers live until the process ends. On the CPU backend sub-parts
// are staged in the device buffer itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/host_memory.h"

#include "matrixel/newmat.h"
#include "orvanta/fileIdentity.h"
#include "orvanta/partMatrixFile.h"

namespace Orvanta {

// Target voxels per sub-part; a last block of fewer than half of it is spread over the others.
inline constexpr int SIZE_PART = 12800;

// How a part of nvox voxels is divided into sub-parts.
struct SubPartLayout {
  int nparts = 0;
  int size_part = 0;
  int size_last_part = 0;
  int nvoxFit_part = 0;  // voxel slots per device buffer: the larger sub-part rounded up to 8
};
SubPartLayout divide_into_subparts(int nvox);

template <typename T>
class dMRI_Data {
 public:
  dMRI_Data();
  dMRI_Data(const dMRI_Data&) = default;
  dMRI_Data& operator=(const dMRI_Data&) = default;
  ~dMRI_Data() = default;

  int getNmeas() const { return nmeas; }
  int getNvox() const { return nvox; }
  int getNparts() const { return nparts; }
  int getSize_part() const { return size_part; }
  int getSize_last_part() const { return size_last_part; }
  int getNvoxFit_part() const { return nvoxFit_part; }
  // The identity of the split the data belongs to, read just before the data file was opened; no
  // value for a part of an earlier version of dicer.
  const std::optional<std::string>& getSplitIdentity() const { return splitIdentity; }
  // The identity of the data file, noted just before it was opened (no value when it did not exist).
  const std::optional<FileIdentity>& getDataIdentity() const { return dataIdentity; }

  // Stages sub-part `part` (from 0), zero-padded to nvoxFit_part slots, on the device and returns the
  // device buffer; nvox is set to nvoxFit_part.
  T* getMeasPart(int part, int& nvox);

  // Voxels (ascending, from 0) with a measurement that is not finite in precision T; reads the part
  // file once, on all the pool's threads.
  std::vector<int> nonFiniteVoxels() const;

  // Replaces every entry that is not positive in single precision by the smallest positive entry
  // (rounded to single precision); leaves v unchanged when it has no such entry or no positive one.
  static void remove_NonPositive_entries(ColumnVector& v);

  int nmeas = 0;
  int nvox = 0;
  int nparts = 0;
  int size_part = 0;
  int size_last_part = 0;
  std::optional<std::string> splitIdentity;
  std::optional<FileIdentity> dataIdentity;
  std::shared_ptr<PartMatrixReader> partFile;  // nmeas x nvox, column v holds voxel v; shared by copies
  int nvoxFit_part = 0;
  bool readsInPlace() const;  // the part file's doubles go straight into the staging buffer
  std::shared_ptr<device::LargeVector<double>> subPart;  // the sub-part's doubles, unless read in place
  std::shared_ptr<device::LargeVector<T>> staging;       // holds meas_host (CUDA; on the CPU it is meas_gpu)
  T* meas_host = nullptr;
  T* meas_gpu = nullptr;
};

}  // namespace Orvanta
