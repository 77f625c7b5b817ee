// Matrices stored exactly: a 16-byte header (magic number 42, a reserved word,
// rows, columns as 32-bit integers) and the values as 64-bit doubles, column by
// column, all in the writer's byte order. Files of either byte order are read.
// In-place byte-order swaps of 2-, 4-, 8- and 16-byte items.
#ifndef NUMERIKON_BINARYMATRIX_H
#define NUMERIKON_BINARYMATRIX_H

#include <istream>
#include <ostream>
#include <string>

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// Returns 0, or -1 when the stream has failed by the end of the write.
int write_binary_matrix(const Matrix& mat, std::ostream& fs);
// Returns 0, or -1 for an empty name (no message), a file that cannot be
// created or a write or close that fails (with a message).
int write_binary_matrix(const Matrix& mat, const std::string& filename);

// Reads into mat: a larger mat keeps its size and receives the values in its
// top-left block, a smaller one is resized to the file's size. Returns 0, or 2
// with a message for an unknown magic number, a negative size or a file that
// ends before its values; mat is then unchanged.
int read_binary_matrix(Matrix& mat, std::istream& fs);
// Also 1 for an empty name (no message), 2 for a file that cannot be opened.
int read_binary_matrix(Matrix& mat, const std::string& filename);
// The matrix of the file, or the empty matrix when the read fails.
ReturnMatrix read_binary_matrix(const std::string& filename);
ReturnMatrix read_binary_matrix(std::istream& fs);

// Reverse the bytes of each of n items of the given size, in place; nothing for n < 1.
void Swap_2bytes(int n, void* buffer);
void Swap_4bytes(int n, void* buffer);
void Swap_8bytes(int n, void* buffer);
void Swap_16bytes(int n, void* buffer);
// Item sizes 2, 4, 8 and 16; any other size leaves the buffer as it is.
void Swap_Nbytes(int n, int size, void* buffer);

}  // namespace NUMERIKON

#endif
