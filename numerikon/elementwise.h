// Element-by-element functions of matrices, the guarded element-wise quotient
// and product, a modulo reduction and comparisons giving 0/1 matrices.
#ifndef NUMERIKON_ELEMENTWISE_H
#define NUMERIKON_ELEMENTWISE_H

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// Copying forms return a new matrix; the _econ forms change their argument.
ReturnMatrix abs(const Matrix& mat);
void abs_econ(Matrix& mat);
// Root of the absolute value: never NaN.
ReturnMatrix sqrt(const Matrix& mat);
void sqrt_econ(Matrix& mat);
// Logarithm of the absolute value: 0 gives minus infinity.
ReturnMatrix log(const Matrix& mat);
void log_econ(Matrix& mat);
ReturnMatrix exp(const Matrix& mat);
void exp_econ(Matrix& mat);
ReturnMatrix tanh(const Matrix& mat);
void tanh_econ(Matrix& mat);
ReturnMatrix pow(const Matrix& mat, double exponent);
void pow_econ(Matrix& mat, double exponent);

// a ./ b with 0 wherever b is 0; a size mismatch ends the program.
ReturnMatrix SD(const Matrix& a, const Matrix& b);
void SD_econ(Matrix& a, const Matrix& b);
// a := a .* b; a size mismatch ends the program.
void SP_econ(Matrix& a, const Matrix& b);

// Every element reduced into the open interval (0, n). Exact multiples of n
// become 0; NaN and infinite elements, and any n that is not a finite value
// above 0, leave the elements unchanged.
void element_mod_n(Matrix& mat, double n);

// Comparisons over the common top-left block of a and b: 1 where it holds.
ReturnMatrix gt(const Matrix& a, const Matrix& b);
ReturnMatrix lt(const Matrix& a, const Matrix& b);
ReturnMatrix geqt(const Matrix& a, const Matrix& b);
ReturnMatrix leqt(const Matrix& a, const Matrix& b);
ReturnMatrix eq(const Matrix& a, const Matrix& b);
ReturnMatrix neq(const Matrix& a, const Matrix& b);
ReturnMatrix geqt(const Matrix& mat, float value);

}  // namespace NUMERIKON

#endif
