/*
 * Computes summary figures over a volume's buffer: histograms, sums, extrema, robust limits, a
 * border level and percentiles. maskedIterator is the shared walk beneath imageHistogram,
 * calculateSums and calculateExtrema, and a mask without elements makes it visit everything.
 * find_thresholds calls imageHistogram repeatedly over a narrowing range, and calc_robustlimits
 * wraps it for the masked and unmasked cases. calc_bval and calc_percentiles gather their values
 * into a vector instead, and order that with NaN last. calc_percentiles pairs mask and data by
 * itself, with a fixed cut of 0.5 in place of the mask's own threshold.
 */
#ifndef VOXELSET_STATISTICS_H
#define VOXELSET_STATISTICS_H

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "voxelset/sizecompare.h"
#include "voxelset/volume.h"

namespace VOXELSET {

// Walks one volume's buffer in storage order.
template <class T>
class baseIterator
{
public:
  T* ptr;
  const T* ptrBegin;
  const T* ptrEnd;
  const volume<T>* source;

  // The volume is const but ptr is not, hence the cast; nothing here writes through it, and
  // operator* hands out a const reference.
  explicit baseIterator(const volume<T>& input)
      : ptr(const_cast<T*>(input.fbegin())), ptrBegin(input.fbegin()), ptrEnd(input.fend()), source(&input)
  {
  }
  bool isValid() const { return ptr != ptrEnd; }
  const T& operator*() const { return *ptr; }
  // Index into the buffer; calculateExtrema passes it to ptrToCoord to recover coordinates.
  int64_t offset() const { return ptr - ptrBegin; }
  baseIterator& operator++()
  {
    ++ptr;
    return *this;
  }
};

template <class T>
class cyclicIterator : public baseIterator<T>
{
public:
  using baseIterator<T>::baseIterator;
};

// Visits the elements whose paired mask element counts (value not at or below the
// mask's threshold); the mask repeats over the volume's buffer. An empty mask
// restricts nothing.
template <class T, class M>
class maskedIterator : public baseIterator<T>
{
public:
  const M* mPtr;
  const M* mPtrEnd;
  const volume<M>* mask;
  // False when the mask has no elements; mPtr must then not be dereferenced, which is why the
  // constructor and operator++ test this first.
  bool usingMask;

  maskedIterator(const volume<T>& input, const volume<M>& inputMask, const std::string& exceptionSource)
      : baseIterator<T>(input),
        mPtr(inputMask.fbegin()),
        mPtrEnd(inputMask.fend()),
        mask(&inputMask),
        usingMask(inputMask.totalElements() > 0)
  {
    if (!usingMask) return;
    // With -1 just the dimensions of the lower dimensionality are compared, so a 2x2x2 mask fits a
    // 2x2x2x3 volume and is gone through three times for its 24 elements.
    if (!samesize(input, inputMask, -1, false))
      throw std::runtime_error(exceptionSource + "maskedIterator: mask and volume must be the same size");
    // The first element may be masked out. Stepping on here means a new iterator stands on a
    // counted element or at the end, so callers can read it after isValid() alone.
    if (this->isValid() && !counts()) ++(*this);
  }

  // Written as a negated <= so that a NaN mask element counts: every comparison with NaN is false.
  bool counts() const { return !(static_cast<double>(*mPtr) <= mask->maskThreshold()); }

  maskedIterator& operator++()
  {
    if (!usingMask) {
      ++this->ptr;
      return *this;
    }
    // Both pointers move in step, and mPtr wraps before counts() reads it. The end test on ptr
    // comes first, so the walk stops at the end even when no later element counts.
    do {
      ++this->ptr;
      if (++mPtr == mPtrEnd) mPtr = mask->fbegin();
    } while (this->ptr != this->ptrEnd && !counts());
    return *this;
  }
};

namespace detail {

// max - min as the element type forms it, without overflow for the integer types.
template <class T>
double difference(T high, T low)
{
  // Integers are widened before subtracting: for short, 30000 - (-30000) is 60000, which a short
  // cannot hold. Floating types subtract first and so keep the rounding of their own type.
  if constexpr (std::is_integral<T>::value)
    return static_cast<double>(high) - static_cast<double>(low);
  else
    return static_cast<double>(static_cast<T>(high - low));
}

// base + T(offset): integers add the truncated offset, float adds it rounded to float.
template <class T>
T add_offset(T base, double offset)
{
  // For integers, base 10 with offset 2.7 gives 12 and with offset -1.5 gives 9; store_as clamps
  // results beyond the type's range.
  if constexpr (std::is_integral<T>::value)
    return store_as<T>(static_cast<double>(base) + std::trunc(offset));
  else
    return static_cast<T>(base + static_cast<T>(offset));
}

// Ascending order with NaN after every number.
template <class T>
bool ascending(T a, T b)
{
  // std::sort and std::nth_element need a strict weak ordering, which plain < does not give once
  // NaN is among the values.
  if constexpr (std::is_floating_point<T>::value)
    return a < b || (!std::isnan(a) && std::isnan(b));
  else
    return a < b;
}

template <class T>
bool is_nan(T value)
{
  if constexpr (std::is_floating_point<T>::value)
    return std::isnan(value);
  else
    return false;
}

inline double* elements(ColumnVector& v) { return static_cast<arma::mat&>(v).memptr(); }
inline const double* elements(const ColumnVector& v) { return static_cast<const arma::mat&>(v).memptr(); }

}  // namespace detail

// Counts the masked elements into bins equal-width bins over [min, max]; values outside
// the range go to the end bins, NaN to the first. Returns the count, or -1 when min is
// not below max (hist then unchanged).
template <class T, class M>
long imageHistogram(const volume<T>& vol, int bins, T min, T max, ColumnVector& hist, const volume<M>& mask)
{
  maskedIterator<T, M> it(vol, mask, "imageHistogram: ");
  if (!it.isValid()) std::cerr << "findHistogram: mask is empty" << std::endl;
  // The negated test also turns away limits that are NaN. It comes before hist is resized or
  // cleared, so a refused call leaves the caller's histogram as it was.
  if (!(min < max) || bins < 1) return -1;
  if (hist.Nrows() != bins) hist.ReSize(bins);
  // Taken after ReSize, since resizing may move the memory the pointer refers to.
  double* counts = detail::elements(hist);
  std::fill(counts, counts + bins, 0.0);
  const double range = detail::difference(max, min);
  // Integers are negated in double, because -min would wrap for unsigned types and overflow for
  // the lowest int.
  const double negatedMin = std::is_integral<T>::value ? -static_cast<double>(min) : static_cast<double>(-min);
  const double fA = bins / range;
  const double fB = bins * negatedMin / range;
  long counted = 0;
  for (; it.isValid(); ++it) {
    // This is bins * (value - min) / range. With 5 bins over [0, 10], 7 gives 3.5 and goes to bin
    // 3, while 10 gives 5 and is held to bin 4. The range tests come before the cast, so no
    // position outside the bins, nor NaN, is converted to int.
    const double position = fA * static_cast<double>(*it) + fB;
    int bin = 0;
    if (position >= bins - 1)
      bin = bins - 1;
    else if (position > 0)
      bin = static_cast<int>(position);
    counts[bin] += 1.0;
    ++counted;
  }
  return counted;
}

template <class T>
long imageHistogram(const volume<T>& vol, int bins, const T& min, const T& max, ColumnVector& hist)
{
  const volume<char> noMask;
  return imageHistogram(vol, bins, min, max, hist, noMask);
}

// {sum, sum of squares} in double, folded in runs of nlim + 1 elements.
template <class T, class M>
std::vector<double> calculateSums(const volume<T>& inputVolume, const volume<M>& mask)
{
  // Runs are 10001 elements long up to 10^8 elements and grow with the square root beyond that,
  // 20001 for 4 * 10^8. Adding short partial sums loses less to rounding than adding each small
  // value to a large total.
  const long nlim = std::max<long>(10000, static_cast<long>(std::sqrt(static_cast<double>(inputVolume.totalElements()))));
  std::vector<double> sums(2, 0.0);
  maskedIterator<T, M> it(inputVolume, mask, "calculateSums: ");
  if (!it.isValid()) {
    std::cerr << "ERROR:: Empty mask image" << std::endl;
    return sums;
  }
  double s = 0.0, s2 = 0.0;
  long run = 0;
  for (; it.isValid(); ++it) {
    const double v = static_cast<double>(*it);
    s += v;
    s2 += v * v;
    if (++run > nlim) {
      sums[0] += s;
      sums[1] += s2;
      s = s2 = 0.0;
      run = 0;
    }
  }
  // Adds the last run, which is usually shorter than nlim + 1.
  sums[0] += s;
  sums[1] += s2;
  return sums;
}

// {largest, smallest} of the masked elements; coordinates receives the seven
// coordinates of the largest, then of the smallest. NaN elements are passed over.
template <class T, class M>
std::vector<T> calculateExtrema(const volume<T>& inputVolume, std::vector<long>& coordinates, const volume<M>& mask)
{
  maskedIterator<T, M> it(inputVolume, mask, "calculateExtrema: ");
  // With nothing to visit the result is {0, 0} and coordinates keeps whatever the caller had in
  // it.
  if (!it.isValid()) {
    if (inputVolume.totalElements() > 0) std::cerr << "calculateExtrema: mask is empty" << std::endl;
    return std::vector<T>(2, T(0));
  }
  T largest = *it, smallest = *it;
  int64_t largestAt = it.offset(), smallestAt = it.offset();
  // A NaN start value would never be replaced, as both comparisons below are false against it, so
  // the search starts at the first number. If there is none, the result stays NaN, at the first
  // counted element.
  if (detail::is_nan(largest)) {
    for (++it; it.isValid(); ++it)
      if (!detail::is_nan(*it)) break;
    if (it.isValid()) {
      largest = smallest = *it;
      largestAt = smallestAt = it.offset();
    }
  }
  if (it.isValid()) {
    for (++it; it.isValid(); ++it) {
      const T v = *it;
      // Strict comparisons keep the first position in storage order when the extreme value occurs
      // more than once.
      if (v > largest) {
        largest = v;
        largestAt = it.offset();
      } else if (v < smallest) {
        smallest = v;
        smallestAt = it.offset();
      }
    }
  }
  coordinates.clear();
  for (int64_t at : {largestAt, smallestAt})
    for (int64_t c : inputVolume.ptrToCoord(static_cast<uint64_t>(at))) coordinates.push_back(static_cast<long>(c));
  return {largest, smallest};
}

// Robust lower and upper limits (2 % tails) from a zooming histogram of 1000 bins.
template <class T, class VolType, class MaskType>
void find_thresholds(const VolType& vol, T& minval, T& maxval, const MaskType& mask, bool use_mask)
{
  const int HISTOGRAM_BINS = 1000;
  const int MAX_PASSES = 10;
  ColumnVector hist(HISTOGRAM_BINS);
  auto smallest = [&]() { return use_mask ? vol.min(mask) : vol.min(); };
  auto largest = [&]() { return use_mask ? vol.max(mask) : vol.max(); };
  T min = smallest(), max = largest();
  T thresh2 = min, thresh98 = max;
  int lowest_bin = 0, highest_bin = HISTOGRAM_BINS - 1;
  int bottom_bin = 0, top_bin = 0;
  for (int pass = 1;; ++pass) {
    const bool lastPass = pass == MAX_PASSES;
    // The last pass gives up zooming and returns to the full range. Equal limits, which a narrow
    // zoom on an integer type can produce, do the same.
    if (min == max || lastPass) {
      min = smallest();
      max = largest();
    }
    // Values outside a zoomed range still fall into the end bins, so the count, and with it the 2
    // % tail, does not shrink as the range narrows.
    long validsize = use_mask ? imageHistogram(vol, HISTOGRAM_BINS, min, max, hist, mask)
                              : imageHistogram(vol, HISTOGRAM_BINS, min, max, hist);
    // Reached when no element is counted or when min is not below max, as in a constant volume;
    // the limits are then the plain extremes.
    if (validsize <= 0) {
      minval = min;
      maxval = max;
      return;
    }
    const double* counts = detail::elements(hist);
    // The last pass leaves the two end bins out of both the search and the count.
    if (lastPass) {
      lowest_bin = 1;
      highest_bin = HISTOGRAM_BINS - 2;
      validsize -= std::lround(counts[0]) + std::lround(counts[HISTOGRAM_BINS - 1]);
    }
    const double binwidth = detail::difference(max, min) / HISTOGRAM_BINS;
    // Integer division: 5000 values give a tail of 100, fewer than 50 give 0 and skip the search.
    const long tail = validsize / 50;
    if (tail > 0) {
      long total = 0;
      for (bottom_bin = lowest_bin; bottom_bin < highest_bin; ++bottom_bin) {
        total += std::lround(counts[bottom_bin]);
        if (total >= tail) break;
      }
      total = 0;
      for (top_bin = highest_bin; top_bin > lowest_bin; --top_bin) {
        total += std::lround(counts[top_bin]);
        if (total >= tail) break;
      }
    } else {
      bottom_bin = lowest_bin - 1;
      top_bin = highest_bin + 1;
    }
    // The lower limit is the lower edge of bottom_bin and the upper limit the upper edge of
    // top_bin. Over [0, 1000], bins 20 and 979 give 20 and 980.
    thresh2 = detail::add_offset(min, bottom_bin * binwidth);
    thresh98 = detail::add_offset(min, (top_bin + 1) * binwidth);
    if (lastPass) break;
    const double range = detail::difference(max, min);
    // Zooms on only while the limits span less than a tenth of the range, where the bins are too
    // coarse for them.
    if (!(range / 10.0 > static_cast<double>(thresh98) - static_cast<double>(thresh2))) break;
    const double oldMin = static_cast<double>(min);
    const double upper = top_bin + 1 > HISTOGRAM_BINS - 2 ? 1.0 : (top_bin + 2) / static_cast<double>(HISTOGRAM_BINS);
    // Keeps one bin of margin on each side. Over [0, 1000], bins 3 and 50 give limits 3 and 51,
    // and the next pass covers [2, 52].
    min = store_as<T>(oldMin + std::max(bottom_bin - 1, 0) / static_cast<double>(HISTOGRAM_BINS) * range);
    max = store_as<T>(oldMin + range * upper);
  }
  minval = thresh2;
  maxval = thresh98;
}

template <class T>
std::vector<T> calc_robustlimits(const volume<T>& vol)
{
  T lower = 0, upper = 0;
  // vol fills the mask parameter only to settle its type; use_mask false keeps it from being read.
  find_thresholds(vol, lower, upper, vol, false);
  return {lower, upper};
}

template <class T>
std::vector<T> calc_robustlimits(const volume<T>& vol, const volume<T>& mask)
{
  if (mask.nvoxels() > 0 && no_mask_voxels(mask) == 0) {
    std::cerr << "WARNING:: Empty mask image in calc_robustlimits" << std::endl;
    return {T(0), T(0)};
  }
  T lower = 0, upper = 0;
  find_thresholds(vol, lower, upper, mask, true);
  return {lower, upper};
}

// 10th percentile of the first frame's border of edgewidth voxels. Without any border
// value (a single voxel, or an edge width of 0) it is the voxel (0, 0, 0), or 0 for a
// volume without elements.
template <class T>
T calc_bval(const volume<T>& vol, long edgewidth)
{
  if (vol.totalElements() == 0) return T(0);
  const long X = vol.xsize(), Y = vol.ysize(), Z = vol.zsize();
  edgewidth = std::max(edgewidth, 0L);
  // Capped at size - 1, so an axis of size one contributes no faces of its own.
  const long ewx = std::min(edgewidth, X - 1), ewy = std::min(edgewidth, Y - 1), ewz = std::min(edgewidth, Z - 1);
  std::vector<T> border;
  // The z faces skip the x and y borders and the y faces skip the x border, so no voxel is taken
  // twice while the width is at most half of each axis. A 4x4x4 volume with width 1 gives 8 + 16 +
  // 32 = 56 values, all but the inner 8.
  for (long e = 0; e < ewz; ++e)
    for (long x = ewx; x <= X - ewx - 1; ++x)
      for (long y = ewy; y <= Y - ewy - 1; ++y) {
        border.push_back(vol.value(x, y, e));
        border.push_back(vol.value(x, y, Z - 1 - e));
      }
  for (long e = 0; e < ewy; ++e)
    for (long x = ewx; x <= X - ewx - 1; ++x)
      for (long z = 0; z < Z; ++z) {
        border.push_back(vol.value(x, e, z));
        border.push_back(vol.value(x, Y - 1 - e, z));
      }
  for (long e = 0; e < ewx; ++e)
    for (long y = 0; y < Y; ++y)
      for (long z = 0; z < Z; ++z) {
        border.push_back(vol.value(e, y, z));
        border.push_back(vol.value(X - 1 - e, y, z));
      }
  if (border.empty()) return vol.value(0, 0, 0);
  // 56 values give index 5; fewer than 10 give the smallest.
  const size_t index = border.size() / 10;
  std::nth_element(border.begin(), border.begin() + index, border.end(), detail::ascending<T>);
  return border[index];
}

// Sorts hist in place and returns one value per requested percentile (index p * n in
// single precision, truncated, n - 1 when out of range); {0} for no values.
template <class T>
std::vector<T> percentile_vec(std::vector<T>& hist, const std::vector<float>& percentilepvals)
{
  const size_t n = hist.size();
  if (n == 0) {
    hist.push_back(T(0));
    return hist;
  }
  std::sort(hist.begin(), hist.end(), detail::ascending<T>);
  std::vector<T> result;
  result.reserve(percentilepvals.size());
  for (float p : percentilepvals) {
    // For 10 values, 0.25 gives 2.5 and so index 2, while 1.0 gives 10, which is out of range, and
    // so index 9. A NaN percentile fails both tests and also yields the last value.
    const float position = p * static_cast<float>(n);
    size_t index = n - 1;
    if (position > -1.0f && position < static_cast<float>(n)) index = static_cast<size_t>(std::max(0.0f, position));
    if (index >= n) index = n - 1;
    result.push_back(hist[index]);
  }
  return result;
}

template <class T, class M>
std::vector<T> calc_percentiles(const volume<T>& vol, const volume<M>& mask, const std::vector<float>& percentilepvals)
{
  std::vector<T> values;
  const int64_t maskElements = mask.totalElements();
  if (maskElements > 0) {
    if (!samesize(vol, mask, -1, false)) imthrow("mask and vol have different sizes in calc_percentiles", 3);
    const M* maskValues = mask.fbegin();
    const T* data = vol.fbegin();
    // The modulo repeats a 3D mask over each frame. Here a NaN mask element is left out, unlike in
    // maskedIterator. Values are copied, so the later sort does not touch the volume.
    for (int64_t k = 0; k < vol.totalElements(); ++k)
      if (static_cast<double>(maskValues[k % maskElements]) > 0.5) values.push_back(data[k]);
  } else {
    values.assign(vol.fbegin(), vol.fend());
  }
  return percentile_vec(values, percentilepvals);
}

template <class T>
std::vector<T> calc_percentiles(const volume<T>& vol, const std::vector<float>& percentilepvals)
{
  const volume<char> noMask;
  return calc_percentiles(vol, noMask, percentilepvals);
}

}  // namespace VOXELSET

#endif
