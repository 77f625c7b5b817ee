#ifndef MATRIXEL_MATRIXEL_H
#define MATRIXEL_MATRIXEL_H

// The matrix layer: NEWMAT-style matrices and vectors over Armadillo.

#include "matrixel/exception.h"
#include "matrixel/logandsign.h"
#include "matrixel/functions_base.h"
#include "matrixel/base.h"
#include "matrixel/operator_call.h"
#include "matrixel/operator_insert.h"
#include "matrixel/subview.h"
#include "matrixel/exprs.h"
#include "matrixel/operator_plus.h"
#include "matrixel/operator_minus.h"
#include "matrixel/operator_times.h"
#include "matrixel/operator_div.h"
#include "matrixel/operator_ampersand.h"
#include "matrixel/function_schur.h"
#include "matrixel/matrix.h"
#include "matrixel/vector.h"
#include "matrixel/matrix_tri.h"
#include "matrixel/matrix_diag.h"
#include "matrixel/function_eigenvalues.h"
#include "matrixel/function_svd.h"
#include "matrixel/function_fft.h"
#include "matrixel/function_sort.h"
#include "matrixel/newmat.h"

#endif
