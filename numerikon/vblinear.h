// Variational Bayes fit of Y = X B + noise with a Gaussian noise precision and
// one prior precision per regressor (automatic relevance determination).
#ifndef NUMERIKON_VBLINEAR_H
#define NUMERIKON_VBLINEAR_H

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// B: posterior mean of the coefficients; ilambda_B: their posterior covariance.
// Starts from least squares when X has more than ten rows more than columns.
// Writes a progress trace to standard output; throws std::runtime_error when
// X and Y differ in rows. niters <= 0 returns the start values.
void glm_vb(const Matrix& X, const ColumnVector& Y, ColumnVector& B, SymmetricMatrix& ilambda_B, int niters);

}  // namespace NUMERIKON

#endif
