#include "orvanta/dMRI_Data.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <type_traits>
#include <vector>

#include "device/runtime.h"
#include "orvanta/checkCudaStep.h"
#include "orvanta/fatal.h"
#include "orvanta/fileIdentity.h"
#include "orvanta/orvantaoptions.h"
#include "orvanta/partMatrixFile.h"
#include "orvanta/partsDirectory.h"
#include "orvanta/splitIdentity.h"

namespace Orvanta {

SubPartLayout divide_into_subparts(int nvox) {
  SubPartLayout layout;
  layout.size_part = SIZE_PART;
  layout.nparts = nvox / SIZE_PART + (nvox % SIZE_PART != 0 ? 1 : 0);
  layout.size_last_part = nvox - (layout.nparts - 1) * SIZE_PART;
  if (layout.size_last_part < SIZE_PART / 2) {
    if (layout.nparts == 1) {
      layout.size_part = 0;
      layout.size_last_part = nvox;
    } else {
      const int extra = layout.size_last_part / (layout.nparts - 1);
      layout.nparts = layout.nparts - 1;
      layout.size_part = SIZE_PART + extra;
      layout.size_last_part = nvox - (layout.nparts - 1) * layout.size_part;
    }
  }
  const int largest = std::max(layout.size_part, layout.size_last_part);
  layout.nvoxFit_part = largest % 8 == 0 ? largest : largest + (8 - largest % 8);
  return layout;
}

namespace {

// The repair of remove_NonPositive_entries on n contiguous values; comparisons in single precision.
void repairNonPositive(double* v, int n) {
  if (n < 1) return;
  auto minimum = [&](int& index) {
    index = 0;
    for (int i = 1; i < n; i++)
      if (v[i] < v[index]) index = i;
    return static_cast<float>(v[index]);
  };
  float maxValue = static_cast<float>(*std::max_element(v, v + n));
  int index = 0;
  float minValue = minimum(index);
  if (!(minValue <= 0.0f) || !(maxValue > 0.0f)) return;
  std::vector<int> repaired;
  while (!(minValue > 0.0f)) {
    repaired.push_back(index);
    v[index] = static_cast<double>(maxValue);
    minValue = minimum(index);
  }
  const double smallestPositive = static_cast<double>(minimum(index));
  for (int i : repaired) v[i] = smallestPositive;
}

}  // namespace

template <typename T>
void dMRI_Data<T>::remove_NonPositive_entries(ColumnVector& v) {
  const int n = v.Nrows();
  std::vector<double> values(static_cast<std::size_t>(n));
  for (int i = 0; i < n; i++) values[i] = v(i + 1);
  repairNonPositive(values.data(), n);
  for (int i = 0; i < n; i++) v(i + 1) = values[i];
}

template <typename T>
dMRI_Data<T>::dMRI_Data() {
  orvantaOptions& opts = orvantaOptions::getInstance();
  const std::string partDir = partDirectory(opts.partsdir.value(), opts.idPart.value());
  const std::string path = partDataPath(partDir);

  // The identity first: a split put in place after it is read changes it, whichever data is opened.
  try {
    splitIdentity = readSplitIdentity(splitIdentityPath(partDir));
  } catch (const PartMatrixError& e) {
    fatalError(e.what());
  }
  // Noted before the file is opened: a file put in its place later differs from it.
  dataIdentity = fileIdentity(path);
  partFile = std::make_shared<PartMatrixReader>(path);
  nvox = partFile->cols();
  nmeas = partFile->rows();
  if (nvox < 1 || nmeas < 1)
    fatalError("The number of voxels and diffusion-weighted measurements in the input file must be greater than 0",
               kEmptyDataStatus);

  std::cout << "Number of Voxels to compute: " << nvox << std::endl;
  std::cout << "Number of Measurements: " << nmeas << std::endl;

  // Refuse a header that promises more than the file holds before allocating room for it.
  const std::int64_t values = static_cast<std::int64_t>(nvox) * nmeas;
  std::error_code sizeError;
  const std::uintmax_t fileBytes = std::filesystem::file_size(path, sizeError);
  if (values >= (std::int64_t(1) << 31) || sizeError ||
      fileBytes < static_cast<std::uintmax_t>(16 + 8 * values)) {
    std::ostringstream msg;
    msg << "The part data file " << path << " does not hold the " << nmeas << " x " << nvox
        << " values its header gives";
    fatalError(msg.str());
  }
  try {
    partFile->checkValues();
  } catch (const PartMatrixError& e) {
    fatalError(e.what());
  }

  const SubPartLayout layout = divide_into_subparts(nvox);
  nparts = layout.nparts;
  size_part = layout.size_part;
  size_last_part = layout.size_last_part;
  nvoxFit_part = layout.nvoxFit_part;

  // Kernels index a staging buffer with 32-bit integers.
  const std::int64_t stagedValues = static_cast<std::int64_t>(nvoxFit_part) * nmeas;
  if (stagedValues > INT_MAX) {
    std::ostringstream msg;
    msg << "The part data file " << path << " has too many measurements per voxel (" << nmeas
        << ") for a device buffer of " << nvoxFit_part << " voxels";
    fatalError(msg.str());
  }
  // Double measurements of the Gaussian model are read straight into the staging buffer; others go
  // through a buffer of doubles, converted (and repaired for the Rician model) voxel by voxel.
  if (!readsInPlace())
    subPart = std::make_shared<device::LargeVector<double>>(static_cast<std::size_t>(stagedValues));
  cudaMalloc(&meas_gpu, static_cast<std::size_t>(stagedValues) * sizeof(T));
  // The part data's checks report the source lines of their steps under fixed numbers.
  checkCudaStepAt("Allocating dMRI_Data on the GPU", "dMRI_Data.cu", 88);
#if defined(DEVICE_CUDA_RUNTIME)
  staging = std::make_shared<device::LargeVector<T>>(static_cast<std::size_t>(stagedValues));
  meas_host = staging->data();
#else
  meas_host = meas_gpu;  // the CPU backend's device memory is host memory: sub-parts are staged in place
#endif
}

template <typename T>
bool dMRI_Data<T>::readsInPlace() const {
  return std::is_same<T, double>::value && !orvantaOptions::getInstance().rician.value();
}

template <typename T>
std::vector<int> dMRI_Data<T>::nonFiniteVoxels() const {
  try {
    const std::vector<std::int64_t> columns = partFile->nonFiniteColumns<T>();
    return std::vector<int>(columns.begin(), columns.end());
  } catch (const PartMatrixError& e) {
    fatalError(e.what());
  }
}

template <typename T>
T* dMRI_Data<T>::getMeasPart(int part, int& nvoxOut) {
  if (part < 0 || part >= nparts) {
    std::ostringstream msg;
    msg << "Trying to get an incorrect part of the data: " << part << ". There are only " << nparts
        << " parts and index starts at 0.";
    fatalError(msg.str());
  }
  const int count = (part == nparts - 1) ? size_last_part : size_part;
  const std::int64_t first = static_cast<std::int64_t>(part) * size_part;
  std::cout << "\n\n\nPart " << part + 1 << " of " << nparts << ": processing " << count << " voxels" << std::endl;

  const bool rician = orvantaOptions::getInstance().rician.value();
  try {
    if constexpr (std::is_same<T, double>::value)
      partFile->readColumns(first, count, readsInPlace() ? meas_host : subPart->data());
    else
      partFile->readColumns(first, count, subPart->data());
  } catch (const PartMatrixError& e) {
    fatalError(e.what());
  }
  if (!readsInPlace()) {
    const double* source = subPart->data();
    // Voxels are staged independently, on every core where the host compiler has OpenMP.
#if defined(_OPENMP)
#pragma omp parallel
#endif
    {
      std::vector<double> voxel(rician ? static_cast<std::size_t>(nmeas) : 0);
#if defined(_OPENMP)
#pragma omp for schedule(static)
#endif
      for (int j = 0; j < count; j++) {
        const double* column = source + static_cast<std::int64_t>(j) * nmeas;
        T* staged = meas_host + static_cast<std::int64_t>(j) * nmeas;
        if (rician) {
          std::copy(column, column + nmeas, voxel.begin());
          repairNonPositive(voxel.data(), nmeas);
          column = voxel.data();
        }
        for (int m = 0; m < nmeas; m++) staged[m] = static_cast<T>(column[m]);
      }
    }
  }
  std::fill(meas_host + static_cast<std::int64_t>(count) * nmeas,
            meas_host + static_cast<std::int64_t>(nvoxFit_part) * nmeas, T(0));

#if defined(DEVICE_CUDA_RUNTIME)
  cudaMemcpy(meas_gpu, meas_host, static_cast<std::size_t>(nvoxFit_part) * nmeas * sizeof(T), cudaMemcpyHostToDevice);
#endif
  checkCudaStepAt("Copying dMRI_Data to GPU", "dMRI_Data.cu", 149);
  nvoxOut = nvoxFit_part;
  return meas_gpu;
}

template class dMRI_Data<double>;
template class dMRI_Data<float>;

}  // namespace Orvanta
