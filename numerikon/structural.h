// Rearranging, building and summarising matrices: flips, reshaping, diagonal
// matrices, column extrema, growing by a row, tiling, distances between
// columns and sort permutations of rows.
#ifndef NUMERIKON_STRUCTURAL_H
#define NUMERIKON_STRUCTURAL_H

#include <string>
#include <vector>

#include "matrixel/matrixel.h"

namespace NUMERIKON {

ReturnMatrix flipud(const Matrix& mat);
ReturnMatrix fliplr(const Matrix& mat);

// Same elements in column-major order; on a size mismatch a warning and a copy.
void reshape(Matrix& r, const Matrix& m, int dim1, int dim2);
ReturnMatrix reshape(const Matrix& m, int dim1, int dim2);

// Zeros m, then puts pdiag[0 .. rows-1] on its diagonal.
int diag(Matrix& m, const float* pdiag);
int diag(DiagonalMatrix& m, const ColumnVector& pdiag);
int diag(Matrix& m, const ColumnVector& pdiag);
// A one-column argument gives the diagonal matrix, anything else its diagonal.
ReturnMatrix diag(const Matrix& mat);

// Column maxima as a row (a row vector gives its single maximum); index gets
// the 1-based position of each maximum.
ReturnMatrix max(const Matrix& mat);
ReturnMatrix max(const Matrix& mat, ColumnVector& index);
ReturnMatrix min(const Matrix& mat);

// One more row of zeros at the bottom.
int addrow(Matrix& m, int ncols);
ReturnMatrix repmat(const Matrix& mat, int rows, int cols);
// Euclidean distances between the columns of a (rows) and of b (columns).
ReturnMatrix dist2(const Matrix& mat1, const Matrix& mat2);

// Sort permutation of the rows by column col (1-based); mode "old2new" or "new2old".
std::vector<int> get_sortindex(const Matrix& vals, const std::string& mode, int col = 1);
// Rows of vals permuted by an index of get_sortindex; an entry outside the rows
// throws std::runtime_error.
ReturnMatrix apply_sortindex(const Matrix& vals, std::vector<int> sidx, const std::string& mode);

}  // namespace NUMERIKON

#endif
