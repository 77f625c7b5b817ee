// B-spline interpolation of regularly sampled data in one to five dimensions,
// spline orders 0 to 7. Construction turns the samples into B-spline
// coefficients with the recursive interpolation prefilter; evaluation gives the
// value and first derivatives at real coordinates (sample i lies at coordinate i).
#ifndef NUMERIKON_KNOTWEAVER_H
#define NUMERIKON_KNOTWEAVER_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace KNOTWEAVER {

// How the interpolant continues beyond the data, one value per dimension.
enum ExtrapolationType { Zeros = 0, Constant = 1, Mirror = 2, Periodic = 3 };

class KnotweaverException : public std::exception {
public:
  explicit KnotweaverException(const std::string& msg) : m_msg(msg), m_text("Knotweaver::" + msg) {}
  ~KnotweaverException() override = default;
  const char* what() const noexcept override { return m_text.c_str(); }

  std::string m_msg;

private:
  std::string m_text;
};

namespace detail {

// Centred B-spline of degree n at x, from the truncated-power sum taken from the
// right end of the support (few terms near the edge, no large cancellation).
inline double bspline(unsigned n, double x)
{
  const double ax = std::fabs(x);
  const double half = 0.5 * (n + 1);
  if (ax >= half) return 0.0;
  if (n == 0) return 1.0;
  if (n == 1) return 1.0 - ax;
  if (n == 3) {
    if (ax < 1.0) return 2.0 / 3.0 - ax * ax + 0.5 * ax * ax * ax;
    const double u = 2.0 - ax;
    return u * u * u / 6.0;
  }
  static const double inv_factorial[8] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040};
  double sum = 0.0;
  double binom = 1.0;  // C(n+1, k)
  for (unsigned k = 0; k <= n + 1; ++k) {
    const double u = half - ax - k;
    if (u <= 0.0) break;
    double p = 1.0;
    for (unsigned e = 0; e < n; ++e) p *= u;
    sum += (k % 2 ? -binom : binom) * p;
    binom = binom * (n + 1 - k) / (k + 1);
  }
  return sum * inv_factorial[n];
}

// Store of a double into an element type: floating types round to nearest,
// integer types round half away from zero and saturate (NaN gives 0).
template <typename T>
T store_rounded(double v)
{
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    if (std::isnan(v)) return T(0);
    const double r = std::round(v);
    if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
  }
}

// Result of an evaluation as an element type: integer types truncate toward
// zero and saturate (NaN gives 0).
template <typename T>
T store_truncated(double v)
{
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    if (std::isnan(v)) return T(0);
    const double r = std::trunc(v);
    if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(r);
  }
}

// Coefficient buffers are read at random places; large ones ask for huge pages
// where the system offers them, which spares most translation misses.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
std::unique_ptr<T[], FreeDeleter> allocate_coefficients(std::size_t n)
{
  constexpr std::size_t huge = std::size_t(2) << 20;
  const std::size_t bytes = std::max<std::size_t>(n * sizeof(T), 1);
  void* p = nullptr;
  if (bytes >= 2 * huge) {
    p = std::aligned_alloc(huge, (bytes + huge - 1) / huge * huge);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p) madvise(p, (bytes + huge - 1) / huge * huge, MADV_HUGEPAGE);
#endif
  } else {
    p = std::malloc(bytes);
  }
  if (!p) throw std::bad_alloc();
  return std::unique_ptr<T[], FreeDeleter>(static_cast<T*>(p));
}

}  // namespace detail

template <typename T>
class Knotweaver {
public:
  static constexpr unsigned max_dims = 5;
  static constexpr unsigned max_order = 7;

  Knotweaver() = default;

  Knotweaver(const T* data, const std::vector<unsigned int>& dim, const std::vector<ExtrapolationType>& et,
             unsigned int order = 3, bool copy = true, double prec = 1e-8)
  {
    common_construction(data, dim, order, prec, et, copy);
  }

  Knotweaver(const Knotweaver& other) { assign_from(other); }

  Knotweaver& operator=(const Knotweaver& other)
  {
    if (this != &other) assign_from(other);
    return *this;
  }

  Knotweaver(Knotweaver&& other) noexcept { take_from(other); }

  Knotweaver& operator=(Knotweaver&& other) noexcept
  {
    if (this != &other) take_from(other);
    return *this;
  }

  ~Knotweaver() = default;

  bool Valid() const { return _valid; }
  unsigned int Order() const { return _order; }
  unsigned int NDim() const { return _ndim; }
  double Precision() const { return _prec; }
  // Size of dimension d (1 for dimensions beyond NDim(), 0 when not valid).
  unsigned int Size(unsigned int d) const { return d < _dim.size() ? _dim[d] : (_valid ? 1u : 0u); }
  bool OwnsCoefficients() const { return _own_coef; }
  // The coefficients, dimension 0 varying fastest (null when not valid).
  const T* Coefficients() const { return coef(); }

  ExtrapolationType Extrapolation(unsigned int dim) const
  {
    if (dim >= _ndim) throw KnotweaverException("Extrapolation: Invalid dimension");
    return _et[dim];
  }

  // Value at (x, y, z, t); coordinates of missing dimensions must be 0.
  T operator()(double x, double y = 0.0, double z = 0.0, double t = 0.0) const
  {
    if (!_valid) throw KnotweaverException("operator(): Cannot interpolate un-initialized object");
    if (_ndim > 4 || (t != 0.0 && _ndim < 4) || (z != 0.0 && _ndim < 3) || (y != 0.0 && _ndim < 2))
      throw KnotweaverException("operator(): input has wrong dimensionality");
    const double coord[max_dims] = {x, y, z, t, 0.0};
    return detail::store_truncated<T>(value_at(coord));
  }

  // Value at (x, y, z) and the first derivative along dimension dd into *dval.
  T operator()(double x, double y, double z, unsigned int dd, T* dval) const
  {
    if (!_valid) throw KnotweaverException("operator(): Cannot interpolate un-initialized object");
    if (_ndim > 3 || (z != 0.0 && _ndim < 3) || (y != 0.0 && _ndim < 2))
      throw KnotweaverException("operator(): input has wrong dimensionality");
    if (dd >= _ndim) throw KnotweaverException("operator(): derivative specified for invalid direction");
    const double coord[max_dims] = {x, y, z, 0.0, 0.0};
    unsigned int deriv[max_dims] = {0, 0, 0, 0, 0};
    deriv[dd] = 1;
    double d = 0.0;
    const double v = value_and_derivatives_at(coord, deriv, &d);
    if (dval) *dval = detail::store_truncated<T>(d);
    return detail::store_truncated<T>(v);
  }

  // Value at (x, y, z) of a 3-D object and its three first derivatives.
  T ValAndDerivs(double x, double y, double z, std::vector<T>& rderiv) const
  {
    if (!_valid) throw KnotweaverException("ValAndDerivs: Cannot interpolate un-initialized object");
    if (_ndim != 3 || rderiv.size() != 3) throw KnotweaverException("ValAndDerivs: input has wrong dimensionality");
    const double coord[max_dims] = {x, y, z, 0.0, 0.0};
    const unsigned int deriv[max_dims] = {1, 1, 1, 0, 0};
    double d[3] = {0.0, 0.0, 0.0};
    const double v = value_and_derivatives_at(coord, deriv, d);
    for (int k = 0; k < 3; ++k) rderiv[k] = detail::store_truncated<T>(d[k]);
    return detail::store_truncated<T>(v);
  }

  // Value at a coordinate of five entries (entries beyond NDim() are not read).
  // The object must be valid.
  double value_at(const double* coord_in) const
  {
    if (should_be_zero(coord_in)) return 0.0;
    double coord[max_dims];
    if (!reduce_coordinates(coord_in, coord)) return std::numeric_limits<double>::quiet_NaN();
    if (_ndim == 3) {
      switch (_order) {
      case 0: return value_at_3d<0>(coord);
      case 1: return value_at_3d<1>(coord);
      case 2: return value_at_3d<2>(coord);
      case 3: return value_at_3d<3>(coord);
      case 4: return value_at_3d<4>(coord);
      case 5: return value_at_3d<5>(coord);
      case 6: return value_at_3d<6>(coord);
      case 7: return value_at_3d<7>(coord);
      default: break;
      }
    }
    Window w;
    fill_window(coord, w);
    const T* c = coef();
    const unsigned n0 = w.len[0], n1 = w.len[1];
    double sum = 0.0;
    for (unsigned i4 = 0; i4 < w.len[4]; ++i4) {
      for (unsigned i3 = 0; i3 < w.len[3]; ++i3) {
        const double w43 = w.wgt[4][i4] * w.wgt[3][i3];
        const std::ptrdiff_t o43 = w.off[4][i4] + w.off[3][i3];
        for (unsigned i2 = 0; i2 < w.len[2]; ++i2) {
          const double w432 = w43 * w.wgt[2][i2];
          const std::ptrdiff_t o432 = o43 + w.off[2][i2];
          for (unsigned i1 = 0; i1 < n1; ++i1) {
            const double w1 = w.wgt[1][i1] * w432;
            const T* row = c + o432 + w.off[1][i1];
            double rs = 0.0;
            for (unsigned i0 = 0; i0 < n0; ++i0) rs += static_cast<double>(row[w.off[0][i0]]) * w.wgt[0][i0];
            sum += rs * w1;
          }
        }
      }
    }
    return sum;
  }

  // Value and the first derivatives along the flagged dimensions (non-zero
  // entries of deriv below NDim()), stored into dval in ascending order.
  double value_and_derivatives_at(const double* coord_in, const unsigned int* deriv, double* dval) const
  {
    unsigned flagged[max_dims];
    unsigned nd = 0;
    for (unsigned d = 0; d < _ndim; ++d)
      if (deriv[d]) flagged[nd++] = d;
    for (unsigned k = 0; k < nd; ++k) dval[k] = 0.0;
    if (should_be_zero(coord_in)) return 0.0;
    if (nd > 0 && (_order == 0 || _order > max_order)) throw KnotweaverException("get_dwgts: invalid order spline");
    double coord[max_dims];
    if (!reduce_coordinates(coord_in, coord)) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      for (unsigned k = 0; k < nd; ++k) dval[k] = nan;
      return nan;
    }
    if (_ndim == 3) {
      double d3[3];
      double v = 0.0;
      switch (_order) {
      case 1: v = value_and_derivatives_3d<1>(coord, deriv, d3); break;
      case 2: v = value_and_derivatives_3d<2>(coord, deriv, d3); break;
      case 3: v = value_and_derivatives_3d<3>(coord, deriv, d3); break;
      case 4: v = value_and_derivatives_3d<4>(coord, deriv, d3); break;
      case 5: v = value_and_derivatives_3d<5>(coord, deriv, d3); break;
      case 6: v = value_and_derivatives_3d<6>(coord, deriv, d3); break;
      case 7: v = value_and_derivatives_3d<7>(coord, deriv, d3); break;
      default: return value_at(coord);  // order 0 and no derivative asked for
      }
      for (unsigned k = 0; k < nd; ++k) dval[k] = d3[flagged[k]];
      return v;
    }
    Window w;
    fill_window(coord, w);
    double dwgt[max_dims][max_order + 1];
    for (unsigned k = 0; k < nd; ++k) {
      const unsigned d = flagged[k];
      for (unsigned j = 0; j <= _order; ++j)
        dwgt[d][j] = _order == 1 ? (j == 0 ? -1.0 : 1.0) : get_dwgt(coord[d] - (w.start[d] + static_cast<int>(j)));
    }
    const T* c = coef();
    double sum = 0.0;
    unsigned idx[max_dims];
    for (idx[4] = 0; idx[4] < w.len[4]; ++idx[4])
      for (idx[3] = 0; idx[3] < w.len[3]; ++idx[3])
        for (idx[2] = 0; idx[2] < w.len[2]; ++idx[2])
          for (idx[1] = 0; idx[1] < w.len[1]; ++idx[1])
            for (idx[0] = 0; idx[0] < w.len[0]; ++idx[0]) {
              const std::ptrdiff_t o = w.off[0][idx[0]] + w.off[1][idx[1]] + w.off[2][idx[2]] + w.off[3][idx[3]] +
                                       w.off[4][idx[4]];
              const double cv = static_cast<double>(c[o]);
              sum += cv * w.wgt[0][idx[0]] *
                     (w.wgt[1][idx[1]] * ((w.wgt[4][idx[4]] * w.wgt[3][idx[3]]) * w.wgt[2][idx[2]]));
              for (unsigned k = 0; k < nd; ++k) {
                double p = cv;
                for (unsigned d = 0; d < max_dims; ++d)
                  p *= (d == flagged[k]) ? dwgt[d][idx[d]] : w.wgt[d][idx[d]];
                dval[k] += p;
              }
            }
    return sum;
  }

  // B-spline basis of this object's order at x, and its first derivative.
  double get_wgt(double x) const
  {
    if (_order > max_order) throw KnotweaverException("get_wgt: invalid order spline");
    return detail::bspline(_order, x);
  }

  double get_dwgt(double x) const
  {
    if (_order < 2 || _order > max_order) throw KnotweaverException("get_dwgt: invalid order spline");
    if (std::fabs(x) >= 0.5 * (_order + 1)) return 0.0;
    return detail::bspline(_order - 1, x + 0.5) - detail::bspline(_order - 1, x - 0.5);
  }

  // Maps an index of dimension dim into 0 .. size-1 by that dimension's rule.
  int indx2indx(int i, unsigned int dim) const
  {
    const int n = static_cast<int>(_dim[dim]);
    if (i >= 0 && i < n) return i;
    switch (_et[dim]) {
    case Constant:
      return i < 0 ? 0 : n - 1;
    case Periodic:
      i %= n;
      return i < 0 ? i + n : i;
    case Zeros:
    case Mirror:
    default: {
      // Reflection about -0.5 and n-0.5, period 2n.
      const int period = 2 * n;
      i %= period;
      if (i < 0) i += period;
      return i < n ? i : period - i - 1;
    }
    }
  }

  // True when a Zeros dimension has its coordinate outside [0, size-1].
  bool should_be_zero(const double* coord) const
  {
    for (unsigned d = 0; d < _ndim; ++d)
      if (_et[d] == Zeros && (coord[d] < 0.0 || coord[d] > static_cast<double>(_dim[d]) - 1.0)) return true;
    return false;
  }

  // First index of the support window of each dimension; returns order + 1.
  unsigned int get_start_indicies(const double* coord, int* sinds) const
  {
    for (unsigned d = 0; d < max_dims; ++d) {
      if (d >= _ndim) {
        sinds[d] = 0;
        continue;
      }
      const double x = coord[d];
      const int r = static_cast<int>(std::floor(x + 0.5));
      const int ord = static_cast<int>(_order);
      if (ord % 2)
        sinds[d] = x > r ? r - ord / 2 : r - (ord + 1) / 2;
      else
        sinds[d] = r - ord / 2;
    }
    return _order + 1;
  }

private:
  // Coordinates far outside the data are brought back to an equivalent one
  // near it, so that index arithmetic stays within int; false for NaN.
  bool reduce_coordinates(const double* in, double* out) const
  {
    static constexpr double far = 1e8;
    for (unsigned d = 0; d < max_dims; ++d) {
      double x = d < _ndim ? in[d] : 0.0;
      if (std::isnan(x)) return false;
      if (!(std::fabs(x) <= far)) {
        const double n = _dim[d];
        switch (_et[d]) {
        case Periodic:
          x = std::fmod(x, n);  // the interpolant repeats with period n
          break;
        case Constant:
          x = x < 0 ? -1.0 - _order : n + _order;  // beyond the window every index is the edge
          break;
        default:
          x = std::fmod(x + 0.5, 2.0 * n) - 0.5;  // reflection about -0.5: period 2n
          break;
        }
        if (std::isnan(x)) return false;  // infinite coordinate of a periodic or mirrored dimension
      }
      out[d] = x;
    }
    return true;
  }

  // Support window of one point: per dimension the weights and the offsets of
  // the (mapped) indices into the coefficient array.
  struct Window {
    int start[max_dims];
    unsigned len[max_dims];
    double wgt[max_dims][max_order + 1];
    std::ptrdiff_t off[max_dims][max_order + 1];
  };

  // The value of a 3-D object, with the window length known at compile time.
  template <unsigned ORD>
  double value_at_3d(const double* coord) const
  {
    constexpr unsigned L = ORD + 1;
    double w[3][L];
    std::ptrdiff_t o[3][L];
    std::ptrdiff_t stride = 1;
    for (unsigned d = 0; d < 3; ++d) {
      const double x = coord[d];
      // floor(x + 0.5) and the start index without branches (the coordinates are random)
      const double xh = x + 0.5;
      int r = static_cast<int>(xh);
      r -= static_cast<int>(xh < r);
      int s;
      if constexpr (ORD % 2)
        s = r - static_cast<int>((ORD + 1) / 2) + static_cast<int>(x > r);
      else
        s = r - static_cast<int>(ORD / 2);
      const int n = static_cast<int>(_dim[d]);
      const bool inside = s >= 0 && s + static_cast<int>(ORD) < n;
      if constexpr (ORD == 3) {
        // x lies in (s + 1, s + 2]: the four cubic pieces without branches
        const double t = x - (s + 1), u = 1.0 - t;
        w[d][0] = u * u * u * (1.0 / 6.0);
        w[d][1] = 2.0 / 3.0 - t * t + 0.5 * t * t * t;
        w[d][2] = 2.0 / 3.0 - u * u + 0.5 * u * u * u;
        w[d][3] = t * t * t * (1.0 / 6.0);
      }
      for (unsigned j = 0; j < L; ++j) {
        const int i = s + static_cast<int>(j);
        if constexpr (ORD != 3) w[d][j] = ORD == 0 ? 1.0 : detail::bspline(ORD, x - i);
        o[d][j] = static_cast<std::ptrdiff_t>(inside ? i : indx2indx(i, d)) * stride;
      }
      stride *= n;
    }
    const T* c = coef();
    double sum = 0.0;
    for (unsigned k = 0; k < L; ++k) {
      double plane = 0.0;
      for (unsigned j = 0; j < L; ++j) {
        const T* row = c + o[2][k] + o[1][j];
        double rs = 0.0;
        for (unsigned i = 0; i < L; ++i) rs += static_cast<double>(row[o[0][i]]) * w[0][i];
        plane += rs * w[1][j];
      }
      sum += plane * w[2][k];
    }
    return sum;
  }

  // Value and the three first derivatives of a 3-D object (those of unflagged
  // dimensions are left 0); order 1 or more.
  template <unsigned ORD>
  double value_and_derivatives_3d(const double* coord, const unsigned int* deriv, double* d3) const
  {
    constexpr unsigned L = ORD + 1;
    Window w;
    fill_window(coord, w);
    double dw[3][L];
    for (unsigned d = 0; d < 3; ++d)
      for (unsigned j = 0; j < L; ++j)
        dw[d][j] = !deriv[d] ? 0.0 : (ORD == 1 ? (j == 0 ? -1.0 : 1.0) : get_dwgt(coord[d] - (w.start[d] + static_cast<int>(j))));
    const T* c = coef();
    double val = 0.0, dx = 0.0, dy = 0.0, dz = 0.0;
    for (unsigned k = 0; k < L; ++k) {
      double pv = 0.0, px = 0.0, py = 0.0;
      for (unsigned j = 0; j < L; ++j) {
        const T* row = c + w.off[2][k] + w.off[1][j];
        double rv = 0.0, rx = 0.0;
        for (unsigned i = 0; i < L; ++i) {
          const double cv = static_cast<double>(row[w.off[0][i]]);
          rv += cv * w.wgt[0][i];
          rx += cv * dw[0][i];
        }
        pv += rv * w.wgt[1][j];
        px += rx * w.wgt[1][j];
        py += rv * dw[1][j];
      }
      val += pv * w.wgt[2][k];
      dx += px * w.wgt[2][k];
      dy += py * w.wgt[2][k];
      dz += pv * dw[2][k];
    }
    d3[0] = dx;
    d3[1] = dy;
    d3[2] = dz;
    return val;
  }

  void fill_window(const double* coord, Window& w) const
  {
    get_start_indicies(coord, w.start);
    std::ptrdiff_t stride = 1;
    for (unsigned d = 0; d < max_dims; ++d) {
      if (d < _ndim) {
        w.len[d] = _order + 1;
        for (unsigned j = 0; j <= _order; ++j) {
          const int i = w.start[d] + static_cast<int>(j);
          w.wgt[d][j] = _order == 0 ? 1.0 : detail::bspline(_order, coord[d] - i);
          w.off[d][j] = static_cast<std::ptrdiff_t>(indx2indx(i, d)) * stride;
        }
      } else {
        w.len[d] = 1;
        w.wgt[d][0] = 1.0;
        w.off[d][0] = 0;
      }
      stride *= _dim[d];
    }
  }

  const T* coef() const { return _own_coef ? _coef.get() : _cptr; }

  std::size_t total_size() const
  {
    std::size_t n = 1;
    for (unsigned s : _dim) n *= s;
    return n;
  }

  void assign_from(const Knotweaver& other)
  {
    _coef.reset();
    _valid = other._valid;
    _own_coef = other._own_coef;
    _prec = other._prec;
    _cptr = other._cptr;
    _order = other._order;
    _ndim = other._ndim;
    _dim = other._dim;
    _et = other._et;
    if (other._own_coef && other._coef) {
      const std::size_t n = other.total_size();
      _coef = detail::allocate_coefficients<T>(n);
      std::copy(other._coef.get(), other._coef.get() + n, _coef.get());
    }
  }

  void take_from(Knotweaver& other) noexcept
  {
    _valid = other._valid;
    _own_coef = other._own_coef;
    _coef = std::move(other._coef);
    _cptr = other._cptr;
    _order = other._order;
    _ndim = other._ndim;
    _prec = other._prec;
    _dim = std::move(other._dim);
    _et = std::move(other._et);
    other._valid = false;
    other._own_coef = false;
    other._cptr = nullptr;
    other._ndim = 0;
    other._dim.clear();
    other._et.clear();
  }

  void common_construction(const T* data, const std::vector<unsigned int>& dim, unsigned int order, double prec,
                           const std::vector<ExtrapolationType>& et, bool copy)
  {
    if (dim.empty()) throw KnotweaverException("common_construction: data has zeros dimensions");
    if (dim.size() > max_dims) throw KnotweaverException("common_construction: data cannot have more than 5 dimensions");
    if (dim.size() != et.size()) throw KnotweaverException("common_construction: dim and et must have the same size");
    for (unsigned s : dim)
      if (s == 0) throw KnotweaverException("common_construction: data cannot have zeros size in any direction");
    if (order > max_order) throw KnotweaverException("common_construction: spline order must be lesst than 7");
    if (!data) throw KnotweaverException("common_construction: zero data pointer");

    _prec = prec;
    _order = order;
    _et = et;
    _dim.assign(max_dims, 1u);
    std::copy(dim.begin(), dim.end(), _dim.begin());
    _ndim = static_cast<unsigned int>(dim.size());
    _own_coef = calc_coef(data, copy);
    _valid = true;
  }

  bool calc_coef(const T* data, bool copy)
  {
    if (_order <= 1 && !copy) {
      _cptr = data;
      return false;
    }
    const std::size_t n = total_size();
    _coef = detail::allocate_coefficients<T>(n);
    std::copy(data, data + n, _coef.get());
    if (_order >= 2)
      for (unsigned d = 0; d < max_dims; ++d)
        if (_dim[d] > 1) deconv_along(d);
    return true;
  }

  // Number of lines prefiltered together; neighbouring lines of dimensions
  // above 0 are adjacent in memory, so a block is read row by row.
  static constexpr std::size_t line_block = 16;

  void deconv_along(unsigned int dim)
  {
    const std::size_t mdim = _dim[dim];
    std::size_t mstep = 1;
    for (unsigned d = 0; d < dim; ++d) mstep *= _dim[d];
    std::size_t nouter = 1;
    for (unsigned d = dim + 1; d < max_dims; ++d) nouter *= _dim[d];
    const std::size_t plane = mstep * mdim;
    T* c = _coef.get();

    std::vector<double> col(mdim * line_block);
    SplineColumn sc;
    sc._sz = static_cast<unsigned int>(mdim);
    for (std::size_t outer = 0; outer < nouter; ++outer) {
      T* base = c + outer * plane;
      for (std::size_t inner = 0; inner < mstep; inner += line_block) {
        const std::size_t nb = std::min(line_block, mstep - inner);
        // col holds nb columns, element i of column b at col[i * nb + b]
        for (std::size_t i = 0; i < mdim; ++i) {
          const T* src = base + i * mstep + inner;
          for (std::size_t b = 0; b < nb; ++b) col[i * nb + b] = static_cast<double>(src[b]);
        }
        sc._col = col.data();
        sc._step = static_cast<unsigned int>(nb);
        sc.Deconv(_order, _et[dim], _prec);
        for (std::size_t i = 0; i < mdim; ++i) {
          T* dst = base + i * mstep + inner;
          for (std::size_t b = 0; b < nb; ++b) dst[b] = detail::store_rounded<T>(col[i * nb + b]);
        }
      }
    }
  }

public:
  // Work column(s) of the prefilter: _sz elements; _step interleaved columns
  // are filtered together, element i of column b at _col[i * _step + b].
  class SplineColumn {
  public:
    unsigned int _sz = 0;
    unsigned int _step = 1;
    double* _col = nullptr;

    void Deconv(unsigned int order, ExtrapolationType et, double prec)
    {
      double z[3];
      double sf = 0.0;
      const unsigned np = get_poles(order, z, sf);
      const std::size_t n = _sz;
      const std::size_t nb = _step;
      if (n < 2) return;
      for (unsigned p = 0; p < np; ++p) {
        const double zp = z[p];
        const unsigned m = n_terms(zp, prec, n);
        for (std::size_t b = 0; b < nb; ++b) _col[b] = init_fwd_sweep(zp, et, m, b);
        // last values before the causal pass, needed by the mirror anticausal start
        std::vector<double>& lv = last_values_;
        lv.resize(nb);
        for (std::size_t b = 0; b < nb; ++b) lv[b] = _col[(n - 1) * nb + b];
        for (std::size_t i = 1; i < n; ++i) {
          double* cur = _col + i * nb;
          const double* prev = cur - nb;
          for (std::size_t b = 0; b < nb; ++b) cur[b] += zp * prev[b];
        }
        for (std::size_t b = 0; b < nb; ++b) _col[(n - 1) * nb + b] = init_bwd_sweep(zp, lv[b], et, m, b);
        for (std::size_t i = n - 1; i-- > 0;) {
          double* cur = _col + i * nb;
          const double* next = cur + nb;
          for (std::size_t b = 0; b < nb; ++b) cur[b] = zp * (next[b] - cur[b]);
        }
      }
      for (std::size_t i = 0; i < n * nb; ++i) _col[i] *= sf;
    }

    // Poles and gain of the prefilter of an order; returns the number of poles.
    static unsigned get_poles(unsigned int order, double* z, double& sf)
    {
      switch (order) {
      case 2:
        z[0] = -0.1715728752538097;
        sf = 8.0;
        return 1;
      case 3:
        z[0] = -0.2679491924311228;
        sf = 6.0;
        return 1;
      case 4:
        z[0] = -0.3613412259002118;
        z[1] = -0.013725429297341663;
        sf = 384.0;
        return 2;
      case 5:
        z[0] = -0.43057534709997825;
        z[1] = -0.04309628820326328;
        sf = 120.0;
        return 2;
      case 6:
        z[0] = -0.48829458930304476;
        z[1] = -0.08167927107623751;
        z[2] = -0.0014141518083258177;
        sf = 46080.0;
        return 3;
      case 7:
        z[0] = -0.5352804307964382;
        z[1] = -0.12255461519232669;
        z[2] = -0.009148694809608277;
        sf = 5040.0;
        return 3;
      default:
        throw KnotweaverException("SplineColumn::get_poles: invalid order of spline");
      }
    }

    // Length of the truncated initial sums for pole z, precision prec and a
    // column of n elements.
    static unsigned n_terms(double z, double prec, std::size_t n)
    {
      const double kd = std::trunc(1.5 + std::log(prec) / std::log(std::fabs(z)));
      // a negative (or undefined) count means the whole column
      if (!(kd >= 0.0) || kd >= static_cast<double>(n)) return static_cast<unsigned>(n);
      return static_cast<unsigned>(kd);
    }

    // Causal initial value of column b.
    double init_fwd_sweep(double z, ExtrapolationType et, unsigned m, std::size_t b) const
    {
      const std::size_t n = _sz, nb = _step;
      double iv = _col[b];
      double zk = z;
      if (et == Periodic) {
        for (unsigned k = 1; k < m; ++k, zk *= z) iv += zk * _col[(n - k) * nb + b];
      } else {
        for (unsigned k = 1; k < m; ++k, zk *= z) iv += zk * _col[k * nb + b];
      }
      return iv;
    }

    // Anticausal initial value of column b, from the causal results and the
    // last value before the causal pass.
    double init_bwd_sweep(double z, double lv, ExtrapolationType et, unsigned m, std::size_t b) const
    {
      const std::size_t n = _sz, nb = _step;
      const double last = _col[(n - 1) * nb + b];
      if (et == Periodic) {
        double num = z * last;
        double zi = z * z;
        for (unsigned i = 0; i + 1 < m; ++i, zi *= z) num += zi * _col[i * nb + b];
        double zm1 = 1.0;
        for (unsigned k = 0; k < m + 1; ++k) zm1 *= z;
        return num / (zm1 - 1.0);
      }
      return -z / (1.0 - z * z) * (2.0 * last - lv);
    }

  private:
    std::vector<double> last_values_;
  };

private:
  bool _valid = false;
  bool _own_coef = false;
  std::unique_ptr<T[], detail::FreeDeleter> _coef;
  const T* _cptr = nullptr;
  unsigned int _order = 0;
  unsigned int _ndim = 0;
  double _prec = 0.0;
  std::vector<unsigned int> _dim;
  std::vector<ExtrapolationType> _et;
};

}  // namespace KNOTWEAVER

#endif
