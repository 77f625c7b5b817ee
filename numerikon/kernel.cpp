/*
 * Samples sinc-times-window curves into column vectors and interpolates one-dimensional data with
 * them. sinckernel builds one vector per axis through sinckernel1D and passes them to setkernel,
 * which looks for a matching set in a static list before storing a new one. The 1-D kernel
 * interpolation does not go through that list: it takes a sampled vector directly and reads it
 * with kernelval. Where neighbours or weights run out, the kernel, linear and Hermite routines all
 * fall back on extrapolate_1d, so a change there alters the results of all three near the ends of
 * the data.
 */
#include "numerikon/kernel.h"

#include "matrixel/matrixel.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <new>

#include "numerikon/scalar.h"
#include "numerikon/statistics.h"

namespace NUMERIKON {

namespace {

const double pi = 3.14159265358979323846;

// Scratch array of 2w + 1 floats; a negative size raises the allocation error.
std::unique_ptr<float[]> scratch(int w)
{
  // Computed as long so that doubling a large half-width does not overflow int where long is
  // wider.
  const long n = 2L * w + 1;
  if (n < 0) throw std::bad_array_new_length();
  return std::unique_ptr<float[]>(new float[n > 0 ? n : 1]());
}

double max_abs(const ColumnVector& v)
{
  double m = 0.0;
  const double* p = v.Store();
  for (int i = 0; i < v.Nrows() * v.Ncols(); ++i) m = std::max(m, std::fabs(p[i]));
  return m;
}

bool samples_close(const ColumnVector& a, const ColumnVector& b)
{
  if (a.Nrows() != b.Nrows() || a.Ncols() != b.Ncols()) return false;
  // The tolerance scales with the peak of a alone, so swapping the arguments can change the
  // answer. If a is all zeros the tolerance is 0 and b must match exactly.
  const double tol = 1e-8 * max_abs(a);
  const double* pa = a.Store();
  const double* pb = b.Store();
  // The negated test makes a NaN difference count as a mismatch, so a kernel holding NaN never
  // matches a stored one, not even an identical set.
  for (int i = 0; i < a.Nrows() * a.Ncols(); ++i)
    if (!(std::fabs(pa[i] - pb[i]) <= tol)) return false;
  return true;
}

// A real index brought to an int without overflow; false for NaN.
bool index_floor(float index, int& out)
{
  if (std::isnan(index)) return false;
  const double f = std::floor(static_cast<double>(index));
  const double lim = 1e9;
  // Clamping comes before the cast because converting an out-of-range double to int is undefined.
  // The limit of 1e9 also leaves room below the int maximum for adding small offsets.
  out = static_cast<int>(f < -lim ? -lim : (f > lim ? lim : f));
  return true;
}

}  // namespace

kernelstorage::kernelstorage(const ColumnVector& kx, const ColumnVector& ky, const ColumnVector& kz, int wx, int wy,
                             int wz)
    : p_widthx(wx), p_widthy(wy), p_widthz(wz), p_kernelx(kx), p_kernely(ky), p_kernelz(kz),
      scratchx_(scratch(wx)), scratchy_(scratch(wy)), scratchz_(scratch(wz))
{
  // These raw pointers alias the arrays owned by the unique_ptr members, so they must not be freed
  // or outlive this object.
  storex = scratchx_.get();
  storey = scratchy_.get();
  storez = scratchz_.get();
}

bool kernelstorage::comparer(const kernelstorage& k1, const kernelstorage& k2)
{
  if (k1.p_widthx != k2.p_widthx || k1.p_widthy != k2.p_widthy || k1.p_widthz != k2.p_widthz) return false;
  return samples_close(k1.p_kernelx, k2.p_kernelx) && samples_close(k1.p_kernely, k2.p_kernely) &&
         samples_close(k1.p_kernelz, k2.p_kernelz);
}

std::vector<std::unique_ptr<kernelstorage>>& kernel::existingkernels()
{
  // Holding unique_ptr elements keeps each storage object at a fixed address when the vector
  // grows, which the raw pointers in existing handles depend on. Erasing an entry would leave such
  // handles dangling.
  static std::vector<std::unique_ptr<kernelstorage>> cache;
  return cache;
}

std::size_t kernel::cached_count() { return existingkernels().size(); }

void kernel::setkernel(const ColumnVector& kx, const ColumnVector& ky, const ColumnVector& kz, int wx, int wy, int wz)
{
  // The candidate is built in full, scratch arrays included, before the search, so a negative
  // half-width throws before the cache is touched. On a match it is discarded and the first equal
  // entry is used.
  auto fresh = std::make_unique<kernelstorage>(kx, ky, kz, wx, wy, wz);
  auto& cache = existingkernels();
  for (const auto& stored : cache) {
    if (kernelstorage::comparer(*fresh, *stored)) {
      storedkernel = stored.get();
      return;
    }
  }
  cache.push_back(std::move(fresh));
  storedkernel = cache.back().get();
}

float sincfn(float x)
{
  // Avoids dividing by zero at the centre; x = 0 gives exactly 1.
  if (std::fabs(x) < 1e-7f) return 1.0f - std::fabs(x);
  const float y = static_cast<float>(x * pi);
  return static_cast<float>(std::sin(static_cast<double>(y))) / y;
}

// A window of half-width 0 is the single point x = 0.
float hanning(float x, int w)
{
  if (std::fabs(x) > w) return 0.0f;
  if (w == 0) return 1.0f;
  return static_cast<float>(0.5 + 0.5 * std::cos(pi * x / w));
}

float blackman(float x, int w)
{
  if (std::fabs(x) > w) return 0.0f;
  if (w == 0) return 1.0f;
  // The three coefficients sum to 1 at the centre, and at |x| = w they give 0.42 - 0.5 + 0.08 = 0,
  // so the window tapers to zero at its edge.
  return static_cast<float>(0.42 + 0.5 * std::cos(pi * x / w) + 0.08 * std::cos(2.0 * pi * x / w));
}

float rectangular(float x, int w)
{
  if (std::fabs(x) > w) return 0.0f;
  return 1.0f;
}

ColumnVector sinckernel1D(const std::string& sincwindowtype, int w, int n)
{
  float (*window)(float, int) = nullptr;
  if (sincwindowtype == "hanning" || sincwindowtype == "h")
    window = hanning;
  else if (sincwindowtype == "blackman" || sincwindowtype == "b")
    window = blackman;
  else if (sincwindowtype == "rectangular" || sincwindowtype == "r")
    window = rectangular;
  else {
    std::cerr << "ERROR: Unrecognised sinc window type - using Blackman" << std::endl;
    return sinckernel1D("b", w, n);
  }
  if (n < 1) n = 1;
  ColumnVector ker(n);
  const float halfnk = (n - 1) * 0.5f;
  // The full width w becomes a half-width by integer division, so 7 and 8 both give 3. With w = 7
  // and n = 1201, halfnk is 600 and x runs from -3 at i = 1 through 0 at i = 601 to 3 at i = 1201.
  const int hw = (w - 1) / 2;
  for (int i = 1; i <= n; ++i) {
    // one sample only: it sits at offset 0
    const float x = halfnk > 0.0f ? ((i - halfnk) - 1.0f) / halfnk * hw : 0.0f;
    ker(i) = sincfn(x) * window(x, hw);
  }
  return ker;
}

kernel sinckernel(const std::string& sincwindowtype, int wx, int wy, int wz, int nstore)
{
  if (nstore < 1) nstore = 1;
  const ColumnVector kx = sinckernel1D(sincwindowtype, wx, nstore);
  const ColumnVector ky = sinckernel1D(sincwindowtype, wy, nstore);
  const ColumnVector kz = sinckernel1D(sincwindowtype, wz, nstore);
  kernel k;
  // The samplers above take full widths but setkernel takes half-widths; this division must stay
  // the same as the one in sinckernel1D, or the samples would be read at the wrong scale.
  k.setkernel(kx, ky, kz, (wx - 1) / 2, (wy - 1) / 2, (wz - 1) / 2);
  return k;
}

kernel sinckernel(const std::string& sincwindowtype, int w, int nstore)
{
  return sinckernel(sincwindowtype, w, w, w, nstore);
}

float kernelval(float x, int w, const ColumnVector& kernel)
{
  if (std::fabs(x) > w) return 0.0f;
  const int nk = kernel.Nrows();
  const float halfnk = (nk - 1) * 0.5f;
  if (w == 0) {
    // half-width 0 (x is 0 here): the centre sample
    const int c = static_cast<int>(halfnk + 1.0f);
    return (c >= 1 && c <= nk) ? static_cast<float>(kernel(c)) : 0.0f;
  }
  // Maps [-w, w] onto the 1-based positions 1 to nk. With w = 3 and nk = 1201, x = 1.5 gives 0.5 *
  // 600 + 600 + 1 = 901.
  const float dn = (x / w) * halfnk + halfnk + 1.0f;
  const int m = static_cast<int>(std::floor(dn));
  // Blending needs sample m + 1, so x = w, which lands on m = nk, returns 0 instead of reading
  // past the end.
  if (m >= nk || m <= 0) return 0.0f;
  const float d = dn - m;
  return static_cast<float>((1.0f - d) * kernel(m) + d * kernel(m + 1));
}

float kernelinterpolation_1d(const ColumnVector& data, float index, const ColumnVector& userkernel, int width)
{
  const int widthx = (width - 1) / 2;
  // Checked before the weights vector is sized, since a negative half-width would give a negative
  // length.
  if (widthx < 0) throw std::bad_array_new_length();
  int ix0 = 0;
  if (!index_floor(index, ix0)) return std::numeric_limits<float>::quiet_NaN();
  const int n = data.Nrows();
  std::vector<float> weights(2 * widthx + 1, 0.0f);
  for (int d = -widthx; d <= widthx; ++d)
    weights[d + widthx] = kernelval((index - ix0) + d, widthx, userkernel);
  float sum = 0.0f;
  float convsum = 0.0f;
  const long lo = static_cast<long>(ix0) - widthx, hi = static_cast<long>(ix0) + widthx;
  // Only samples inside the data contribute, so near an end the window is cut short and the sum of
  // the weights changes.
  for (long x1 = std::max(lo, 1L); x1 <= std::min(hi, static_cast<long>(n)); ++x1) {
    // The weight for sample x1 belongs to offset index - x1, stored in slot ix0 - x1 + widthx. For
    // index 4.25 and width 7, sample 5 has offset -0.75 and uses slot 2.
    const float wgt = weights[ix0 - x1 + widthx];
    sum += wgt;
    convsum = static_cast<float>(convsum + static_cast<double>(wgt) * data(static_cast<int>(x1)));
  }
  // Dividing by the weights actually used keeps constant data constant even where the window is
  // cut. With almost no weight, as when the window misses the data, the division is skipped and
  // the floored index is extrapolated.
  if (std::fabs(sum) > 1e-9) return convsum / sum;
  return extrapolate_1d(data, ix0);
}

float kernelinterpolation_1d(const ColumnVector& data, float index)
{
  // Built once, on the first call. Its width of 7 must equal the width passed below, because the
  // vector itself does not record it.
  static const ColumnVector default_kernel = sinckernel1D("hanning", 7, 1201);
  return kernelinterpolation_1d(data, index, default_kernel, 7);
}

float kernelinterpolation_1d(RowVector data, float index)
{
  // The column version takes the data length from Nrows, which is 1 for a row vector, hence the
  // transpose.
  const ColumnVector column = data.t();
  return kernelinterpolation_1d(column, index);
}

float extrapolate_1d(const ColumnVector& data, int index)
{
  const int n = data.Nrows();
  if (in_bounds(data, index)) return static_cast<float>(data(index));
  // One step beyond either end repeats the edge sample; anything further gives the mean of the
  // data. With 10 samples, index 11 returns sample 10 and index 12 the mean.
  if (index == n + 1) return static_cast<float>(data(n));
  if (index == 0) return static_cast<float>(data(1));
  return static_cast<float>(mean(data, 1).AsScalar());
}

float interpolate_1d(const ColumnVector& data, float index)
{
  if (std::isnan(index)) return std::numeric_limits<float>::quiet_NaN();
  const int n = data.Nrows();
  const double lo = std::floor(index), hi = std::ceil(index);
  // The bounds are tested as doubles, so the int casts below only see values from 1 to n. A whole
  // index has low equal to high and returns that sample.
  if (lo < 1 || hi > n) return extrapolate_1d(data, round(index));
  const int low = static_cast<int>(lo), high = static_cast<int>(hi);
  const float frac = index - low;
  return static_cast<float>(data(low) + frac * (data(high) - data(low)));
}

float hermiteinterpolation_1d(const ColumnVector& data, int p1, int p4, float t)
{
  if (!in_bounds(data, p1) || !in_bounds(data, p4)) {
    std::cerr << "Hermite Interpolation - ERROR: One or more indicies lie outside the data range. Returning ZERO"
              << std::endl;
    return 0.0f;
  }
  if (t < 0 || t > 1) {
    std::cerr << "Hermite Interpolation - ERROR: Interpolation index must lie between 0 and 1. Returning ZERO"
              << std::endl;
    return 0.0f;
  }
  // Averages the backward and forward differences, which inside the data is (data(p+1) -
  // data(p-1)) / 2. At the first or last sample the outer difference is 0, because extrapolate_1d
  // repeats the edge, so the tangent is half the one-sided difference.
  auto tangent = [&data](int p) {
    const float back = extrapolate_1d(data, p) - extrapolate_1d(data, p - 1);
    const float fwd = extrapolate_1d(data, p + 1) - extrapolate_1d(data, p);
    return static_cast<float>(0.5 * back + 0.5 * fwd);
  };
  const float r1 = tangent(p1);
  const float r4 = tangent(p4);
  const float t2 = t * t;
  const float t3 = t2 * t;
  // Cubic Hermite basis: at t = 0 only h1 is non-zero and the result is data(p1), at t = 1 only h2
  // is and it is data(p4). At t = 0.5 the four weights are 0.5, 0.5, 0.125 and -0.125.
  const float h1 = 2 * t3 - 3 * t2 + 1;
  const float h2 = -2 * t3 + 3 * t2;
  const float h3 = t3 - 2 * t2 + t;
  const float h4 = t3 - t2;
  const double v = h1 * data(p1) + h2 * data(p4) + static_cast<double>(h3 * r1) + static_cast<double>(h4 * r4);
  return static_cast<float>(v);
}

}  // namespace NUMERIKON
