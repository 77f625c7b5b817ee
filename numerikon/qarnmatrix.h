// QARN waveform files: a text matrix after a small header giving the number of
// columns ("/NumWaves") and rows ("/NumPoints" or "/NumContrasts"); the values
// follow "/Matrix", row by row.
#ifndef NUMERIKON_QARNMATRIX_H
#define NUMERIKON_QARNMATRIX_H

#include <string>

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// Returns 0, or -1 when the file cannot be created or written (with a message).
// precision: significant digits, 10 when not above 0.
int write_qarn(const Matrix& mat, std::string filename, int precision = -1);
int write_qarn(std::string filename, const Matrix& mat, int precision = -1);

// Throws std::runtime_error for a file that cannot be opened, one without a
// "/Matrix" section (or with a negative count) and one that ends before all
// values. A value word that is not a number reads as 0, and so does every later one.
ReturnMatrix read_qarn(std::string filename);

}  // namespace NUMERIKON

#endif
