/*
 * Computes dense matrix results from Armadillo decompositions and plain matrix products. The
 * pseudo-inverse feeds both the least squares fit and its degrees of freedom, while the rank and
 * the square root start from singular values. The exponential picks a Pade degree from the norm
 * and scales the matrix only when the norm exceeds the last threshold. Apart from constant tables
 * nothing is kept between calls.
 */
#include "numerikon/linalg.h"

#include "matrixel/matrixel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "numerikon/elementwise.h"
#include "numerikon/statistics.h"
#include "numerikon/structural.h"

namespace NUMERIKON {

namespace {

const arma::mat& arma_of(const Matrix& m) { return static_cast<const arma::mat&>(m); }

// Pade approximant of degree m of exp(a): U and V from the shared even powers,
// then (V - U) R = U + V.
arma::mat pade(const arma::mat& a, int m)
{
  // Coefficients in ascending powers of A: even indices go into V, odd ones into U, so degree m
  // needs m + 1 entries.
  static const std::vector<double> b3 = {120, 60, 12, 1};
  static const std::vector<double> b5 = {30240, 15120, 3360, 420, 30, 1};
  static const std::vector<double> b7 = {17297280, 8648640, 1995840, 277200, 25200, 1512, 56, 1};
  static const std::vector<double> b9 = {17643225600, 8821612800, 2075673600, 302702400, 30270240,
                                         2162160,     110880,     3960,       90,        1};
  static const std::vector<double> b13 = {64764752532480000, 32382376266240000, 7771770303897600,
                                          1187353796428800,  129060195264000,   10559470521600,
                                          670442572800,      33522128640,       1323241920,
                                          40840800,          960960,            16380,
                                          182,               1};
  const arma::mat ident = arma::eye(a.n_rows, a.n_cols);
  const arma::mat a2 = a * a;
  arma::mat u, v;
  if (m == 13) {
    const std::vector<double>& b = b13;
    // Grouping around A^6 reaches A^13 in U and A^12 in V with six matrix products in all.
    const arma::mat a4 = a2 * a2, a6 = a4 * a2;
    u = a * (a6 * (b[13] * a6 + b[11] * a4 + b[9] * a2) + b[7] * a6 + b[5] * a4 + b[3] * a2 + b[1] * ident);
    v = a6 * (b[12] * a6 + b[10] * a4 + b[8] * a2) + b[6] * a6 + b[4] * a4 + b[2] * a2 + b[0] * ident;
  } else {
    const std::vector<double>& b = m == 3 ? b3 : m == 5 ? b5 : m == 7 ? b7 : b9;
    // even powers I, A^2, A^4, ... up to A^(m-1)
    std::vector<arma::mat> powers = {ident, a2};
    while (static_cast<int>(powers.size()) * 2 <= m - 1) powers.push_back(powers.back() * a2);
    arma::mat odd(a.n_rows, a.n_cols, arma::fill::zeros);
    v.zeros(a.n_rows, a.n_cols);
    for (std::size_t k = 0; k < powers.size(); ++k) {
      odd += b[2 * k + 1] * powers[k];
      v += b[2 * k] * powers[k];
    }
    u = a * odd;
  }
  arma::mat r;
  // With no_approx a singular V - U fails here instead of yielding an approximate solution.
  if (!arma::solve(r, v - u, u + v, arma::solve_opts::no_approx))
    throw std::runtime_error("solve(): solution not found");
  return r;
}

}  // namespace

ReturnMatrix pinv(const Matrix& input)
{
  // Only the first failure is caught: the retry runs outside the try, so its exception reaches the
  // caller.
  try {
    return Matrix(arma::mat(arma::pinv(arma_of(input), 0.0, "dc")));
  } catch (const std::runtime_error&) {
    std::cerr << std::endl << "Error during NUMERIKON::pinv using dc, attempting once more with std." << std::endl;
  }
  return Matrix(arma::mat(arma::pinv(arma_of(input), 0.0, "std")));
}

int rank(const Matrix& X)
{
  DiagonalMatrix d;
  SVD(X, d);
  // A 100 x 3 matrix with largest singular value 5 gives 5 * 100 * 1e-16 = 5e-14. The strict
  // comparison below keeps a zero matrix at rank 0.
  const double tolerance = d.Maximum() * std::max(X.Nrows(), X.Ncols()) * 1e-16;
  int r = 0;
  for (int i = 1; i <= d.Nrows(); ++i)
    if (d(i) > tolerance) ++r;
  return r;
}

void ols(const Matrix& data, const Matrix& des, const Matrix& tc, Matrix& cope, Matrix& varcope)
{
  if (data.Nrows() != des.Nrows()) {
    std::cerr << "NUMERIKON::ols - data and design have different number of time points" << std::endl;
    std::exit(-1);
  }
  if (des.Ncols() != tc.Ncols()) {
    std::cerr << "NUMERIKON::ols - design and contrast matrix have different number of EVs" << std::endl;
    std::exit(-1);
  }
  const Matrix pdes = NUMERIKON::pinv(des);
  // One variance factor per contrast, still to be scaled by the residual variance of each data
  // column.
  const Matrix prevar = NUMERIKON::diag(Matrix(tc * pdes * pdes.t() * tc.t()));
  // trace(I - des pdes) without forming the projection
  const float tR = static_cast<float>(des.Nrows() - (des * pdes).Trace());
  const Matrix pe = pdes * data;
  cope = tc * pe;
  const Matrix res = data - des * pe;
  // Residual sum of squares of each data column over the degrees of freedom; the column prevar
  // times this row fills varcope.
  const Matrix sigsq = NUMERIKON::sum(Matrix(SP(res, res)), 1) / tR;
  varcope = prevar * sigsq;
}

float ols_dof(const Matrix& des)
{
  // Skips the pseudo-inverse for long designs. Both formulas give 97 for 100 rows and 3
  // independent columns, but if one column repeats another the trace gives 98.
  if (des.Nrows() > 4000) return static_cast<float>(des.Nrows() - des.Ncols());
  try {
    // trace(I - des pdes) from the diagonal of the product alone
    const Matrix pdes = NUMERIKON::pinv(des);
    return static_cast<float>(des.Nrows() - (des * pdes).Trace());
  } catch (const std::exception&) {
    std::cerr << "ols_dof: Error in determining the trace, resorting to basic calculation" << std::endl;
  }
  return static_cast<float>(des.Nrows() - des.Ncols());
}

// Each pass moves x along pk and updates the residual rk1 by recurrence, reusing A * pk so that A
// is multiplied once per pass. x changes in place and keeps the last iterate whatever the return
// code.
int conjgrad(ColumnVector& x, const Matrix& A, const ColumnVector& b, int maxit, float reltol)
{
  ColumnVector rk1 = b - A * x;
  if (maxit < 1) return 0;
  // Squared to match the squared norms: reltol 1e-3 stops once rk1rk1 is below 1e-6 of r00, which
  // belongs to the start value of x, not to b.
  const float reltol2 = reltol * reltol;
  ColumnVector pk, apk;
  double r00 = 0.0, rk2rk2 = 0.0;
  for (int k = 1;; ++k) {
    const double rk1rk1 = (rk1.t() * rk1).AsScalar();
    if (k == 1) {
      pk = rk1;
      r00 = rk1rk1;
    } else {
      // rk2rk2 is the previous pass's rk1rk1 and divides betak; a tiny value only warns, zero or
      // less ends the run.
      if (rk2rk2 < rk1rk1 * 1e-10) {
        std::cerr << "WARNING:: Conj Grad - low demoninator (rk2rk2)" << std::endl;
        if (rk2rk2 <= 0) {
          std::cerr << "Aborting conj grad ..." << std::endl;
          return 1;
        }
      }
      const double betak = rk1rk1 / rk2rk2;
      pk = rk1 + betak * pk;
    }
    if (rk1rk1 < reltol2 * r00) return 0;

    apk = A * pk;
    const double pap = (pk.t() * apk).AsScalar();
    if (pap < 0) {
      std::cerr << "ERROR:: Conj Grad - negative eigenvector found (matrix must be symmetric and positive-definite)"
                << std::endl
                << "Aborting ... " << std::endl;
      return 2;
    }
    if (pap < 1e-10) {
      std::cerr << "WARNING:: Conj Grad - nearly null eigenvector found (terminating early)" << std::endl;
      return 1;
    }
    const double alphak = rk1rk1 / pap;
    x = x + alphak * pk;
    rk1 = rk1 - alphak * apk;
    // Leaves after exactly maxit updates of x.
    if (k + 1 > maxit) return 0;
    rk2rk2 = rk1rk1;
  }
}

int conjgrad(ColumnVector& x, const Matrix& A, const ColumnVector& b, int maxit)
{
  return conjgrad(x, A, b, maxit, 1e-10f);
}

ReturnMatrix sqrtm(const Matrix& mat)
{
  DiagonalMatrix d;
  Matrix u, v;
  SVD(mat, d, u, v);
  // Singular values are not negative, so the roots are real. With a negative eigenvalue u and v
  // differ in sign and the result is no root: the 1 x 1 matrix -4 gives -2.
  for (int i = 1; i <= d.Nrows(); ++i) d(i) = std::sqrt(double(d(i)));
  return u * d * v.t();
}

ReturnMatrix expm(const Matrix& mat)
{
  static const std::array<int, 4> degrees = {3, 5, 7, 9};
  static const std::array<double, 4> thetas = {0.01495585217958292, 0.253939833006323, 0.9504178996162932,
                                               2.097847961257068};
  const double theta13 = 5.371920351148152;
  if (mat.Nrows() == 0 && mat.Ncols() == 0) return Matrix();
  const arma::mat& a = arma_of(mat);
  const double nmat = static_cast<float>(mat.Norm1());
  // The first threshold that covers the norm wins, so thetas must stay ascending and aligned with
  // degrees.
  for (std::size_t k = 0; k < thetas.size(); ++k)
    if (nmat <= thetas[k]) return Matrix(pade(a, degrees[k]));
  if (nmat <= theta13) return Matrix(pade(a, 13));

  int e = 0;
  // frexp gives f * 2^e with f in [0.5, 1), and s is the fewest halvings that bring the norm down
  // to theta13. Ratio 3 is 0.75 * 2^2, so s = 2; ratio 4 is 0.5 * 2^3, where e - 1 = 2 suffices. A
  // non-finite norm is not scaled.
  const double f = std::frexp(nmat / theta13, &e);
  const int s = std::isfinite(nmat) ? (f == 0.5 ? e - 1 : e) : 0;
  arma::mat r = pade(std::ldexp(1.0, -s) * a, 13);
  // Undoes the scaling, as exp(A) = exp(A / 2^s)^(2^s).
  for (int k = 0; k < s; ++k) r = r * r;
  return Matrix(r);
}

}  // namespace NUMERIKON
