// The maths library: matrix text files, number helpers, element-wise and
// structural matrix functions, statistics and vector geometry.
// The interpolation kernels (kernel.h) and the spline interpolator
// (knotweaver.h) have headers of their own.
#ifndef NUMERIKON_NUMERIKON_H
#define NUMERIKON_NUMERIKON_H

#include "matrixel/matrixel.h"
#include "numerikon/asciimatrix.h"
#include "numerikon/construct.h"
#include "numerikon/elementwise.h"
#include "numerikon/orientation.h"
#include "numerikon/scalar.h"
#include "numerikon/statistics.h"
#include "numerikon/structural.h"

#endif
