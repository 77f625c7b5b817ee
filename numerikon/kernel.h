// Windowed-sinc interpolation kernels sampled into column vectors, a handle to
// three such kernels (one per axis) shared through a process-wide cache, and
// one-dimensional interpolation over column vectors with 1-based real indices.
#ifndef NUMERIKON_KERNEL_H
#define NUMERIKON_KERNEL_H

#include <memory>
#include <string>
#include <vector>

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// One sampled kernel set: per axis the half-width w, the samples spread evenly
// over [-w, w] and a scratch array of 2w + 1 floats that users of the storage
// may overwrite (contents undefined until written).
class kernelstorage {
public:
  kernelstorage(const ColumnVector& kx, const ColumnVector& ky, const ColumnVector& kz, int wx, int wy, int wz);
  kernelstorage(const kernelstorage&) = delete;
  kernelstorage& operator=(const kernelstorage&) = delete;
  ~kernelstorage() = default;

  int widthx() const { return p_widthx; }
  int widthy() const { return p_widthy; }
  int widthz() const { return p_widthz; }
  const ColumnVector& kernelx() const { return p_kernelx; }
  const ColumnVector& kernely() const { return p_kernely; }
  const ColumnVector& kernelz() const { return p_kernelz; }

  // Equal half-widths and kernel lengths, and every sample of k2 within 1e-8
  // of the largest absolute sample of k1, axis by axis.
  static bool comparer(const kernelstorage& k1, const kernelstorage& k2);

  int p_widthx, p_widthy, p_widthz;
  ColumnVector p_kernelx, p_kernely, p_kernelz;
  float* storex;
  float* storey;
  float* storez;

private:
  std::unique_ptr<float[]> scratchx_, scratchy_, scratchz_;
};

// Handle to a cached kernel set; copies share the storage, which lives until
// the process ends.
class kernel {
public:
  kernel() = default;
  kernel(const kernel&) = default;
  kernel& operator=(const kernel&) = default;
  virtual ~kernel() = default;

  // kx, ky, kz sampled over half-widths wx, wy, wz; the handle then refers to
  // the cached storage equal to this set (added to the cache when new).
  void setkernel(const ColumnVector& kx, const ColumnVector& ky, const ColumnVector& kz, int wx, int wy, int wz);

  const kernelstorage* kernelvals() const { return storedkernel; }

  // Number of distinct kernel sets held by the process.
  static std::size_t cached_count();

private:
  kernelstorage* storedkernel = nullptr;
  static std::vector<std::unique_ptr<kernelstorage>>& existingkernels();
};

float sincfn(float x);
float hanning(float x, int w);
float blackman(float x, int w);
float rectangular(float x, int w);

// n samples (at least 1) of sinc times a window over [-(w-1)/2, (w-1)/2];
// window "hanning"/"h", "blackman"/"b" or "rectangular"/"r".
ColumnVector sinckernel1D(const std::string& sincwindowtype, int w, int n);
kernel sinckernel(const std::string& sincwindowtype, int wx, int wy, int wz, int nstore);
kernel sinckernel(const std::string& sincwindowtype, int w, int nstore);

// Value of a sampled kernel of half-width w at offset x (linear between samples).
float kernelval(float x, int w, const ColumnVector& kernel);

float kernelinterpolation_1d(const ColumnVector& data, float index, const ColumnVector& userkernel, int width);
float kernelinterpolation_1d(const ColumnVector& data, float index);
float kernelinterpolation_1d(RowVector data, float index);
float interpolate_1d(const ColumnVector& data, float index);
float extrapolate_1d(const ColumnVector& data, int index);
float hermiteinterpolation_1d(const ColumnVector& data, int p1, int p4, float t);

inline bool in_bounds(const ColumnVector& data, int index) { return index >= 1 && index <= data.Nrows(); }

}  // namespace NUMERIKON

#endif
