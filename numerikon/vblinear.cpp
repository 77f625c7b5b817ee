/*
 * Fits a linear model by cycling through three updates, each using the latest values of the
 * others: prior precisions, then coefficients with their covariance, then noise precision. The
 * data enter the loop only through X'X, X'Y and Y'Y, computed once, so the cost of a pass does not
 * grow with the number of rows.
 */
#include "numerikon/vblinear.h"

#include "matrixel/matrixel.h"

#include <iostream>
#include <stdexcept>

#include "numerikon/linalg.h"

namespace NUMERIKON {

void glm_vb(const Matrix& X, const ColumnVector& Y, ColumnVector& B, SymmetricMatrix& ilambda_B, int niters)
{
  std::cout << "\"Setup\"=" << "Setup" << std::endl;
  const int ntpts = Y.Nrows(), nevs = X.Ncols();
  if (X.Nrows() != ntpts) throw std::runtime_error("glm_vb: design and data have different numbers of rows");
  std::cout << "nevs=" << nevs << std::endl << "ntpts=" << ntpts << std::endl;

  ColumnVector gam_m(nevs);
  gam_m = 1e10;
  ColumnVector lambdaB(nevs);
  float gam_y;
  if (nevs < ntpts - 10) {
    B = NUMERIKON::pinv(X) * Y;
    const ColumnVector res = Y - X * B;
    gam_y = static_cast<float>((ntpts - nevs) / (res.t() * res).AsScalar());
    const Matrix precision = gam_y * (X.t() * X);
    ilambda_B = precision.i();
    // Despite its name, lambdaB holds posterior variances, the diagonal of the covariance.
    for (int l = 1; l <= nevs; ++l) lambdaB(l) = ilambda_B(l, l);
  } else {
    std::cout << "\"no ols\"=" << "no ols" << std::endl;
    B.ReSize(nevs);
    B = 0.0;
    lambdaB = 1.0;
    gam_y = 10.0f;
  }

  SymmetricMatrix ZZ;
  ZZ = X.t() * X;
  const ColumnVector ZY = X.t() * Y;
  float YY = 0.0f;
  for (int t = 1; t <= ntpts; ++t) {
    const double y = Y(t);
    YY = static_cast<float>(static_cast<double>(YY) + y * y);
  }

  std::cout << "\"Iterate\"=" << "Iterate" << std::endl;
  for (int i = 1; i <= niters; ++i) {
    std::cout << i << ",";
    // coefficient precisions under their Gamma hyperprior
    for (int l = 1; l <= nevs; ++l) {
      const double b = B(l);
      // The small constant keeps the result finite when coefficient and variance are both zero.
      // With b = 0 and variance 1, r is about 2 and the precision 5.
      const float r = static_cast<float>(1.0 / (0.5 * (b * b + lambdaB(l)) + 1e-10));
      gam_m(l) = 2.5f * r;
    }
    DiagonalMatrix prior(nevs);
    for (int l = 1; l <= nevs; ++l) prior(l) = gam_m(l);
    SymmetricMatrix lambda_B;
    lambda_B = prior + gam_y * ZZ;
    ilambda_B = lambda_B.i();
    B = ilambda_B * (gam_y * ZY);
    for (int l = 1; l <= nevs; ++l) lambdaB(l) = ilambda_B(l, l);

    // noise precision from the expected squared residual
    const float trace_ilambdaZZ = static_cast<float>((ilambda_B * ZZ).Trace());
    const float c_y = static_cast<float>((ntpts - 1) * 0.5 + 1);
    // The squared residual |Y - XB|^2 multiplied out; the trace then adds the part due to
    // uncertainty in B.
    const double quad = YY + (B.t() * ZZ * B).AsScalar() - 2.0 * (B.t() * ZY).AsScalar();
    const float s = static_cast<float>(quad) + trace_ilambdaZZ;
    const float r = static_cast<float>(1.0 / (0.5 * s + static_cast<double>(1e-10f)));
    gam_y = r * c_y;
  }
  std::cout << std::endl;
}

}  // namespace NUMERIKON
