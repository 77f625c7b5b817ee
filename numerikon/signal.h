// Time series (one row per time point, one column per series): autocorrelation
// through the Fourier transform, power spectra and polynomial detrending; and
// the special functions csevl (Chebyshev series), digamma and sinc.
#ifndef NUMERIKON_SIGNAL_H
#define NUMERIKON_SIGNAL_H

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// ret: lag x Ncols cyclic autocorrelation sums of each column zero-padded to
// p_zeropad rows (0: no padding; lag 0: all rows); rows 1 .. lag - 1 are divided
// by (Nrows - j) times the column's sample variance, row lag keeps the raw sum.
// Columns are not demeaned here.
void xcorr(const Matrix& p_ts, Matrix& ret, int lag = 0, int p_zeropad = 0);
ReturnMatrix xcorr(const Matrix& p_ts, int lag = 0, int p_zeropad = 0);

// Power at frequencies 1 .. n/2 of each column (n rows), natural log of it with useLog.
void powerspectrum(const Matrix& Mat1, Matrix& Result, bool useLog);

// Removes from each column its least-squares polynomial trend of degree p_level.
void detrend(Matrix& p_ts, int p_level);

// Clenshaw sum of the Chebyshev series cs(1..n) at x in [-1, 1]; 0 for n <= 0.
float csevl(float x, const ColumnVector& cs, int n);
// psi(x) for x >= 0, in single precision; negative non-integers by reflection,
// NaN at the poles of negative integers.
float digamma(float x);
// sin(pi x) / (pi x), 1 at 0.
float Sinc(float x);
double Sinc(double x);

}  // namespace NUMERIKON

#endif
