#ifndef MATRIXEL_NEWMAT_H
#define MATRIXEL_NEWMAT_H

#include <string>

#include "matrixel/matrix.h"
#include "matrixel/matrix_diag.h"
#include "matrixel/matrix_tri.h"
#include "matrixel/vector.h"

namespace NEWMAT {

typedef double Real;
typedef matrixel::MXMatrix<Real> Matrix;
typedef matrixel::MXRowVector<Real> RowVector;
typedef matrixel::MXColVector<Real> ColumnVector;
typedef matrixel::MXIdentityMatrix<Real> IdentityMatrix;
typedef matrixel::MXDiagonalMatrix<Real> DiagonalMatrix;
typedef matrixel::MXSymmetricMatrix<Real> SymmetricMatrix;
// The result type of routines that build a matrix and return it by value.
typedef Matrix ReturnMatrix;
// Declared with a routine's name at its top; only builds the string.
typedef std::string Tracer;

}  // namespace NEWMAT

// The type names are used unqualified throughout the system.
using NEWMAT::ColumnVector;
using NEWMAT::DiagonalMatrix;
using NEWMAT::IdentityMatrix;
using NEWMAT::Matrix;
using NEWMAT::Real;
using NEWMAT::ReturnMatrix;
using NEWMAT::RowVector;
using NEWMAT::SymmetricMatrix;
using NEWMAT::Tracer;

#endif
