/*
 * Writes and reads matrices as text with a short keyword header. The writer puts the column and
 * row counts before the values; the reader collects those counts word by word until the matrix
 * keyword, then reads the values row by row. Writing reports failure by status, reading by
 * exception.
 */
#include "numerikon/qarnmatrix.h"

#include "matrixel/matrixel.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "numerikon/asciimatrix.h"

namespace NUMERIKON {

namespace {

// Characters left between the read position and the end of the file; -1 when unknown.
std::int64_t bytes_left(std::istream& fs)
{
  // tellg gives -1 on a stream already at its end, as when /Matrix is the file's last word without
  // a newline.
  const std::streampos here = fs.tellg();
  if (here < 0) return -1;
  fs.seekg(0, std::ios::end);
  const std::streampos end = fs.tellg();
  fs.seekg(here);
  return end < 0 ? -1 : static_cast<std::int64_t>(end - here);
}

ReturnMatrix read_values(std::istream& fs, int rows, int cols, const std::string& filename)
{
  // every value takes at least one character: a size beyond that cannot be in the file
  const std::int64_t left = bytes_left(fs);
  // Widened before multiplying, since 100000 x 100000 overflows int. Checking first also avoids
  // allocating a matrix for an impossible size.
  if (left >= 0 && static_cast<std::int64_t>(rows) * cols > left)
    throw std::runtime_error(filename + " has insufficient data points");
  Matrix mat(rows, cols);
  // No values to read, however many rows (up to the largest int) the header gives.
  if (cols == 0) return mat;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      if (fs.eof()) throw std::runtime_error(filename + " has insufficient data points");
      fs >> std::ws;
      double v = 0.0;
      fs >> v;
      mat(r, c) = fs.fail() ? 0.0 : v;
      // Skipping trailing blanks sets eof after the file's last value, so the check above catches
      // a missing one.
      fs >> std::ws;
    }
  return mat;
}

}  // namespace

int write_qarn(const Matrix& mat, std::string filename, int precision)
{
  std::ofstream fs(filename.c_str(), std::ios::out | std::ios::trunc);
  if (!fs.is_open()) {
    std::cerr << "Unable to open " << filename << std::endl;
    return -1;
  }
  fs << "! QARN-Waveform File\n"
     << "/NumWaves\t" << mat.Ncols() << "\n"
     << "/NumPoints\t" << mat.Nrows() << "\n"
     << "/Skip\n\n"
     << "/Matrix\n";
  const int status = write_ascii_matrix(mat, fs, precision);
  fs.close();
  // close() flushes, so testing afterwards also catches a write that fails only then.
  if (status != 0 || fs.fail()) {
    std::cerr << "Could not write file " << filename << std::endl;
    return -1;
  }
  return 0;
}

int write_qarn(std::string filename, const Matrix& mat, int precision)
{
  return write_qarn(mat, std::move(filename), precision);
}

ReturnMatrix read_qarn(std::string filename)
{
  std::ifstream fs(filename.c_str());
  if (!fs.is_open()) throw std::runtime_error("Unable to open " + filename);
  int rows = 0, cols = 0;
  std::string word;
  // Unknown words are skipped and the counts may come in either order, but both must precede
  // /Matrix; a missing one stays 0. An unreadable count ends the loop and leads to the error
  // below.
  while (fs.good() && fs >> word) {
    if (word == "/NumWaves")
      fs >> cols;
    else if (word == "/NumPoints" || word == "/NumContrasts")
      fs >> rows;
    else if (word == "/Matrix") {
      if (rows < 0 || cols < 0) break;
      return read_values(fs, rows, cols, filename);
    }
  }
  throw std::runtime_error(filename + " is not a valid qarn file");
}

}  // namespace NUMERIKON
