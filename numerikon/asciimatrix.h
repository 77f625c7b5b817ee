// Matrices as plain text: one row per line, numbers separated by whitespace.
// The reader skips header and comment lines (any line whose first token is not
// a number) and finds the size by itself unless the caller gives it.
#ifndef NUMERIKON_ASCIIMATRIX_H
#define NUMERIKON_ASCIIMATRIX_H

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "matrixel/matrixel.h"

namespace NUMERIKON {

// Non-empty text that strtod consumes entirely.
bool isNumber(const std::string& text);

// The next line whose first token is a number, with one blank appended; the
// stream is left at the start of that line. "" when the end comes first.
std::string skip_alpha(std::istream& fs);

// rows x columns from the next data lines; further tokens of a line are ignored.
// A row that ends before its columns throws std::runtime_error
// "Could not find enough numbers in matrix file".
ReturnMatrix read_ascii_matrix(std::istream& fs, int nrows, int ncols);
ReturnMatrix read_ascii_matrix(int nrows, int ncols, std::istream& fs);
// Size from the file: columns from the first data line, rows from the number of
// data lines. Every data line must hold as many tokens as the first; a shorter
// or longer one throws std::runtime_error. The stream should be at the start.
ReturnMatrix read_ascii_matrix(std::istream& fs);
// File-name forms: an empty name or an unopenable file gives the empty matrix
// (sized forms: rows x columns zeros), the latter with a message. Read errors
// are thrown with the file name appended to the message.
ReturnMatrix read_ascii_matrix(const std::string& filename);
ReturnMatrix read_ascii_matrix(const std::string& filename, int nrows, int ncols);
ReturnMatrix read_ascii_matrix(int nrows, int ncols, const std::string& filename);

// A token that the reader does not read as a number: an entry of a data line that is not wholly a
// number (it reads as 0, and so does the rest of its row), or the first token of a non-blank line
// that the reader skips as not data. Rows and columns are counted from 1; a skipped line has the
// row of the data line that follows it.
struct UnreadToken {
  int row = 0;
  int column = 0;
  std::string text;
  bool skippedLine = false;
  int lineTokens = 0;       // tokens of its line
  bool outOfRange = false;  // a number too large for a double ("1e400"), not another word
};

// The tokens of the stream's text that read_ascii_matrix(fs) does not read as numbers, in file
// order (nan and inf, which it reads, are not among them). Reads the stream to its end.
std::vector<UnreadToken> unread_tokens(std::istream& fs);

// read_ascii_matrix(filename) together with the unread tokens of the file, for callers that refuse
// them. False, with nothing printed, when the file cannot be opened for reading; read errors are
// thrown as by read_ascii_matrix(filename).
bool read_ascii_matrix(const std::string& filename, Matrix& values, std::vector<UnreadToken>& unread);

// Rows as lines, each value followed by two blanks, general notation with
// precision significant digits (10 when precision <= 0). Returns 0, or -1 when
// the stream has failed.
int write_ascii_matrix(const Matrix& mat, std::ostream& fs, int precision = -1);
int write_ascii_matrix(std::ostream& fs, const Matrix& mat, int precision = -1);
// Returns 0, or -1 for an empty name, a file that cannot be created or a write
// or close that fails (the last two with a message).
int write_ascii_matrix(const Matrix& mat, const std::string& filename, int precision = -1);
int write_ascii_matrix(const std::string& filename, const Matrix& mat, int precision = -1);

}  // namespace NUMERIKON

#endif
