// The maths library: matrix text, QARN and binary files, number helpers,
// element-wise and structural matrix functions, statistics, covariance, linear
// algebra, signal and special functions, rotations, affine transforms, vector
// geometry and a variational Bayes linear model.
// The interpolation kernels (kernel.h) and the spline interpolator
// (knotweaver.h) have headers of their own.
#ifndef NUMERIKON_NUMERIKON_H
#define NUMERIKON_NUMERIKON_H

#include "matrixel/matrixel.h"
#include "numerikon/affine.h"
#include "numerikon/asciimatrix.h"
#include "numerikon/binarymatrix.h"
#include "numerikon/construct.h"
#include "numerikon/covariance.h"
#include "numerikon/elementwise.h"
#include "numerikon/linalg.h"
#include "numerikon/orientation.h"
#include "numerikon/qarnmatrix.h"
#include "numerikon/rotations.h"
#include "numerikon/scalar.h"
#include "numerikon/signal.h"
#include "numerikon/statistics.h"
#include "numerikon/structural.h"
#include "numerikon/vblinear.h"

#endif
