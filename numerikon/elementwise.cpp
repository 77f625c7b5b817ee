/*
 * Applies functions, quotients, products and comparisons to matrices one element at a time.
 * Single-matrix operations go through apply_in_place, which runs over the storage directly; the
 * copying forms duplicate their argument and change the duplicate. Two-matrix arithmetic insists
 * on equal sizes and ends the process otherwise, whereas comparisons cut both operands to their
 * common size.
 */
#include "numerikon/elementwise.h"

#include "matrixel/matrixel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace NUMERIKON {

namespace {

template <typename F>
void apply_in_place(Matrix& mat, F f)
{
  // The elements are visited as one run of Nrows x Ncols doubles, so f must not depend on an
  // element's position.
  double* p = mat.Store();
  const long n = static_cast<long>(mat.Nrows()) * mat.Ncols();
  for (long i = 0; i < n; ++i) p[i] = f(p[i]);
}

template <typename F>
ReturnMatrix applied(const Matrix& mat, F f)
{
  Matrix res(mat);
  apply_in_place(res, f);
  return res;
}

void check_same_size(const Matrix& a, const Matrix& b)
{
  if (a.Nrows() != b.Nrows() || a.Ncols() != b.Ncols()) {
    std::cerr << "NUMERIKON::SD - matrices are of different dimensions" << std::endl;
    std::exit(-1);
  }
}

// The test also catches negative zero, and 0 / 0 gives 0. A NaN divisor is not caught and gives
// NaN.
double safe_quotient(double x, double y) { return y == 0.0 ? 0.0 : x / y; }

template <typename C>
ReturnMatrix compared(const Matrix& a, const Matrix& b, C holds)
{
  // Comparing a 3 x 2 with a 2 x 4 matrix gives a 2 x 2 result. Only the ones are written, which
  // relies on a new matrix holding zeros.
  const int nr = std::min(a.Nrows(), b.Nrows());
  const int nc = std::min(a.Ncols(), b.Ncols());
  Matrix res(nr, nc);
  for (int c = 1; c <= nc; ++c)
    for (int r = 1; r <= nr; ++r)
      if (holds(a(r, c), b(r, c))) res(r, c) = 1.0;
  return res;
}

}  // namespace

ReturnMatrix abs(const Matrix& mat) { return applied(mat, [](double x) { return std::fabs(x); }); }
void abs_econ(Matrix& mat) { apply_in_place(mat, [](double x) { return std::fabs(x); }); }
// An element of -9 gives 3. The std:: prefix matters: inside this namespace the plain name finds
// the matrix function.
ReturnMatrix sqrt(const Matrix& mat) { return applied(mat, [](double x) { return std::sqrt(std::fabs(x)); }); }
void sqrt_econ(Matrix& mat) { apply_in_place(mat, [](double x) { return std::sqrt(std::fabs(x)); }); }
ReturnMatrix log(const Matrix& mat) { return applied(mat, [](double x) { return std::log(std::fabs(x)); }); }
void log_econ(Matrix& mat) { apply_in_place(mat, [](double x) { return std::log(std::fabs(x)); }); }
ReturnMatrix exp(const Matrix& mat) { return applied(mat, [](double x) { return std::exp(x); }); }
void exp_econ(Matrix& mat) { apply_in_place(mat, [](double x) { return std::exp(x); }); }
ReturnMatrix tanh(const Matrix& mat) { return applied(mat, [](double x) { return std::tanh(x); }); }
void tanh_econ(Matrix& mat) { apply_in_place(mat, [](double x) { return std::tanh(x); }); }

ReturnMatrix pow(const Matrix& mat, double exponent)
{
  Matrix res(mat);
  pow_econ(res, exponent);
  return res;
}

void pow_econ(Matrix& mat, double exponent)
{
  // Squares need no call to std::pow. For other exponents its rules apply, so a negative element
  // with a fractional exponent gives NaN.
  if (exponent == 2.0)
    apply_in_place(mat, [](double x) { return x * x; });
  else
    apply_in_place(mat, [exponent](double x) { return std::pow(x, exponent); });
}

ReturnMatrix SD(const Matrix& a, const Matrix& b)
{
  Matrix res(a);
  SD_econ(res, b);
  return res;
}

void SD_econ(Matrix& a, const Matrix& b)
{
  // Must precede the loop, which takes its length from a alone and would run past the end of a
  // smaller b.
  check_same_size(a, b);
  double* pa = a.Store();
  const double* pb = b.Store();
  const long n = static_cast<long>(a.Nrows()) * a.Ncols();
  for (long i = 0; i < n; ++i) pa[i] = safe_quotient(pa[i], pb[i]);
}

void SP_econ(Matrix& a, const Matrix& b)
{
  check_same_size(a, b);
  double* pa = a.Store();
  const double* pb = b.Store();
  const long n = static_cast<long>(a.Nrows()) * a.Ncols();
  // There is no guard here as there is in SD_econ, so 0 times infinity gives NaN.
  for (long i = 0; i < n; ++i) pa[i] *= pb[i];
}

void element_mod_n(Matrix& mat, double n)
{
  // Written as a negation so that a NaN n is also turned away.
  if (!(std::isfinite(n) && n > 0.0)) return;
  apply_in_place(mat, [n](double x) {
    if (!std::isfinite(x)) return x;
    // one reduction lands in (0, n] up to rounding; a second covers the rounding
    for (int pass = 0; pass < 2 && !(x > 0.0 && x < n); ++pass) {
      // Subtracts the nearest multiple of n, then moves a result that is not positive up by n.
      // With n = 10, 27 becomes -3 and then 7, and 13 becomes 3.
      x -= std::floor(x / n + 0.5) * n;
      if (!(x > 0.0)) x += n;
    }
    // Multiples of n end here: with n = 10, 20 goes to 0 and then to 10 in both passes, is not
    // below n, and so becomes 0.
    return (x > 0.0 && x < n) ? x : 0.0;
  });
}

ReturnMatrix gt(const Matrix& a, const Matrix& b) { return compared(a, b, [](double x, double y) { return x > y; }); }
ReturnMatrix lt(const Matrix& a, const Matrix& b) { return compared(a, b, [](double x, double y) { return x < y; }); }
ReturnMatrix geqt(const Matrix& a, const Matrix& b)
{
  return compared(a, b, [](double x, double y) { return x >= y; });
}
ReturnMatrix leqt(const Matrix& a, const Matrix& b)
{
  return compared(a, b, [](double x, double y) { return x <= y; });
}
ReturnMatrix eq(const Matrix& a, const Matrix& b) { return compared(a, b, [](double x, double y) { return x == y; }); }
// A NaN differs from everything, itself included, so it gives 1 here and 0 in the other
// comparisons.
ReturnMatrix neq(const Matrix& a, const Matrix& b) { return compared(a, b, [](double x, double y) { return x != y; }); }

ReturnMatrix geqt(const Matrix& mat, float value)
{
  // The float is widened, not rounded to the nearest decimal: 0.1f becomes about 0.1000000015, so
  // an element of 0.1 counts as smaller and gives 0.
  const double v = value;
  return applied(mat, [v](double x) { return x >= v ? 1.0 : 0.0; });
}

}  // namespace NUMERIKON
