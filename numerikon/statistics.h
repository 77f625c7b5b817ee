// Descriptive statistics over matrices: sums, means, sample variance and
// standard deviation, mean removal, linear interpolation of a table, and
// percentiles and quantiles. dim = 1 works down each column and gives a row;
// any other value works along each row and gives a column.
#ifndef NUMERIKON_STATISTICS_H
#define NUMERIKON_STATISTICS_H

#include "matrixel/matrixel.h"

namespace NUMERIKON {

ReturnMatrix sum(const Matrix& mat, int dim = 1);
ReturnMatrix mean(const Matrix& mat, int dim = 1);
// Weighted sums (weights not normalised); weights indexed along the summed axis.
ReturnMatrix mean(const Matrix& mat, const RowVector& weights, int dim = 1);
// Sample variance (divides by N - 1); zeros when N is 1 or less.
ReturnMatrix var(const Matrix& mat, int dim = 1);
ReturnMatrix stdev(const Matrix& mat, int dim = 1);

void remmean(Matrix& mat, Matrix& matmean, int dim = 1);
void remmean_econ(Matrix& mat, int dim = 1);
ReturnMatrix remmean(const Matrix& mat, int dim = 1);
void remmean(const Matrix& mat, Matrix& demeanedmat, Matrix& Mean, int dim = 1);

// Linear interpolation of the table (x(k), y(k)), x ascending; constant beyond
// its ends. Single-precision result.
float interp1(const ColumnVector& x, const ColumnVector& y, float xi);
// p in percent; the samples sit at 100 (k - 0.5) / N, constant beyond them.
float percentile(const ColumnVector& in, float p);
ReturnMatrix percentile(const Matrix& in, float p);
// which 1..4 gives the 25th, 50th, 75th and 100th percentile, anything else the minimum.
float quantile(const ColumnVector& in, int which);
ReturnMatrix quantile(const Matrix& in, int which);

}  // namespace NUMERIKON

#endif
