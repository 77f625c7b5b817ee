// Statistics members of volume<T>; the computations are the free functions of
// voxelset/statistics.h. Included by the per-type instantiation units through impl/definitions.h.
#ifndef VOXELSET_IMPL_STATISTICS_H
#define VOXELSET_IMPL_STATISTICS_H

#include <algorithm>
#include <cmath>
#include <iostream>

#include "voxelset/statistics.h"

namespace VOXELSET {

// Computes sums, moments, extrema, robust limits, histograms and percentiles by handing the volume
// to free functions and picking entries from what they return. The order of those entries matters:
// calculateSums() gives the sum and then the sum of squares, calculateExtrema() the maximum and
// then the minimum, calc_robustlimits() the lower and then the upper limit. An empty volume<char>
// stands for the absence of a mask. No result is stored here, so a caller that needs a value
// repeatedly should keep it.
template <class T>
double volume<T>::sum() const
{
  return calculateSums(*this, volume<char>())[0];
}

template <class T>
double volume<T>::sum(const volume<T>& mask) const
{
  return calculateSums(*this, mask)[0];
}

template <class T>
double volume<T>::sumsquares() const
{
  return calculateSums(*this, volume<char>())[1];
}

template <class T>
double volume<T>::sumsquares(const volume<T>& mask) const
{
  return calculateSums(*this, mask)[1];
}

// The divisor is at least 1, so an empty volume does not lead to a division by zero.
template <class T>
double volume<T>::mean() const
{
  return sum() / static_cast<double>(std::max<int64_t>(1, nElements));
}

template <class T>
double volume<T>::mean(const volume<T>& mask) const
{
  return sum(mask) / static_cast<double>(std::max<long>(1, no_mask_voxels(mask)));
}

// Unbiased variance of all elements; 0 for fewer than two, and never negative.
template <class T>
double volume<T>::variance() const
{
  const double n = static_cast<double>(nElements);
  if (n < 2) return 0.0;
  // One call yields both sums. For the values 1, 2, 3 they are 6 and 14, so m is 2 and the result
  // is 3/2 * (14/3 - 4) = 1. With nearly equal values, rounding can push the difference just below
  // 0, and stddev() would then take the root of a negative number.
  const std::vector<double> sums = calculateSums(*this, volume<char>());
  const double m = sums[0] / n;
  return std::max(0.0, n / (n - 1) * (sums[1] / n - m * m));
}

// An empty mask is reported on stderr and gives 0 instead of an exception. With a single voxel
// inside, the divisor n - 1 is raised to 1, so there is no division by zero.
template <class T>
double volume<T>::variance(const volume<T>& mask) const
{
  const long count = no_mask_voxels(mask);
  if (count <= 0) {
    std::cerr << "ERROR:: Empty mask image" << std::endl;
    return 0.0;
  }
  const double n = static_cast<double>(count);
  const double m = mean(mask);
  return std::max(0.0, n / std::max(1.0, n - 1) * (sumsquares(mask) / n - m * m));
}

template <class T>
double volume<T>::stddev() const
{
  return std::sqrt(variance());
}

template <class T>
double volume<T>::stddev(const volume<T>& mask) const
{
  return std::sqrt(variance(mask));
}

template <class T>
T volume<T>::min() const
{
  std::vector<long> coords;
  return calculateExtrema(*this, coords, volume<char>())[1];
}

template <class T>
T volume<T>::max() const
{
  std::vector<long> coords;
  return calculateExtrema(*this, coords, volume<char>())[0];
}

template <class T>
T volume<T>::min(const volume<T>& mask) const
{
  std::vector<long> coords;
  return calculateExtrema(*this, coords, mask)[1];
}

template <class T>
T volume<T>::max(const volume<T>& mask) const
{
  std::vector<long> coords;
  return calculateExtrema(*this, coords, mask)[0];
}

// Unlike the overloads without coords, which drop the coordinates, this one leaves what
// calculateExtrema() puts there with the caller.
template <class T>
T volume<T>::min(const volume<T>& mask, std::vector<long>& coords) const
{
  return calculateExtrema(*this, coords, mask)[1];
}

template <class T>
T volume<T>::max(const volume<T>& mask, std::vector<long>& coords) const
{
  return calculateExtrema(*this, coords, mask)[0];
}

template <class T>
T volume<T>::robustmin() const
{
  return calc_robustlimits(*this)[0];
}

template <class T>
T volume<T>::robustmax() const
{
  return calc_robustlimits(*this)[1];
}

template <class T>
std::vector<T> volume<T>::robustlimits(const volume<T>& mask) const
{
  return calc_robustlimits(*this, mask);
}

template <class T>
T volume<T>::robustmin(const volume<T>& mask) const
{
  return robustlimits(mask)[0];
}

template <class T>
T volume<T>::robustmax(const volume<T>& mask) const
{
  return robustlimits(mask)[1];
}

template <class T>
ColumnVector volume<T>::histogram(int nbins, T minval, T maxval) const
{
  ColumnVector hist;
  imageHistogram(*this, nbins, minval, maxval, hist);
  return hist;
}

template <class T>
ColumnVector volume<T>::histogram(int nbins, T minval, T maxval, const volume<T>& mask) const
{
  ColumnVector hist;
  imageHistogram(*this, nbins, minval, maxval, hist, mask);
  return hist;
}

template <class T>
ColumnVector volume<T>::histogram(int nbins) const
{
  return histogram(nbins, robustmin(), robustmax());
}

// The bin range comes from the robust limits of the whole volume, not of the masked part, so
// histograms of one volume under different masks share the same bins.
template <class T>
ColumnVector volume<T>::histogram(int nbins, const volume<T>& mask) const
{
  return histogram(nbins, robustmin(), robustmax(), mask);
}

template <class T>
T volume<T>::backgroundval() const
{
  return calc_bval(*this, 2);
}

// pvalue is a fraction, not a percentage: 0.5 asks for the median, and 50 is refused.
template <class T>
T volume<T>::percentile(float pvalue) const
{
  if (pvalue > 1.0f || pvalue < 0.0f) imthrow("Percentiles must be in the range [0.0,1.0]", 4);
  return calc_percentiles(*this, std::vector<float>{pvalue})[0];
}

template <class T>
T volume<T>::percentile(float pvalue, const volume<T>& mask) const
{
  if (pvalue > 1.0f || pvalue < 0.0f) imthrow("Percentiles must be in the range [0.0,1.0]", 4);
  return calc_percentiles(*this, mask, std::vector<float>{pvalue})[0];
}

}  // namespace VOXELSET

#endif
