/*
 * Writes and reads matrices in a binary form with a four-word header, and reverses byte order in
 * place. The reader tells the file's byte order from the magic number, and that one decision then
 * governs the size words and the values. It collects all values in a buffer before it touches the
 * target matrix, which is why a failed read leaves the target as it was. The file-name forms add
 * opening and error reporting around the stream forms.
 */
#include "numerikon/binarymatrix.h"

#include "matrixel/matrixel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

namespace NUMERIKON {

namespace {

const std::int32_t binary_magic = 42;

// Works on bytes, so the buffer needs no particular alignment. With Size 4, the bytes 01 02 03 04
// become 04 03 02 01; a second call restores them.
template <int Size>
void swap_items(std::int64_t n, void* buffer)
{
  unsigned char* p = static_cast<unsigned char*>(buffer);
  for (std::int64_t i = 0; i < n; ++i, p += Size) std::reverse(p, p + Size);
}

bool read_word(std::istream& fs, std::int32_t& word, bool swapped)
{
  if (!fs.read(reinterpret_cast<char*>(&word), sizeof word)) return false;
  if (swapped) Swap_4bytes(1, &word);
  return true;
}

void write_word(std::ostream& fs, std::int32_t word) { fs.write(reinterpret_cast<const char*>(&word), sizeof word); }

// The values of a rows x columns file, column by column. The buffer grows only
// as data arrives, so a header that claims more than the file holds costs no
// more memory than the file itself.
bool read_values(std::istream& fs, std::uint64_t count, bool swapped, std::vector<double>& values)
{
  // The chunk is 65536 values. A count of 100000 is read as 65536 and then 34464 values.
  const std::uint64_t chunk = 1 << 16;
  values.clear();
  while (values.size() < count) {
    const std::size_t have = values.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, count - have));
    values.resize(have + want);
    if (!fs.read(reinterpret_cast<char*>(values.data() + have), static_cast<std::streamsize>(want * sizeof(double))))
      return false;
  }
  // Swapping waits until all the values have arrived, so each one is reversed exactly once.
  if (swapped) swap_items<8>(static_cast<std::int64_t>(values.size()), values.data());
  return true;
}

}  // namespace

int write_binary_matrix(const Matrix& mat, std::ostream& fs)
{
  // The sizes are held as 32-bit integers to match the header words; the byte count further down
  // widens rows first, since a product such as 50000 x 50000 does not fit in 32 bits.
  const std::int32_t rows = mat.Nrows(), cols = mat.Ncols();
  write_word(fs, binary_magic);
  write_word(fs, 0);
  write_word(fs, rows);
  write_word(fs, cols);
  // column-major storage is the file's order
  fs.write(reinterpret_cast<const char*>(mat.Store()),
           static_cast<std::streamsize>(static_cast<std::uint64_t>(rows) * cols * sizeof(double)));
  return fs ? 0 : -1;
}

int write_binary_matrix(const Matrix& mat, const std::string& filename)
{
  if (filename.empty()) return -1;
  std::ofstream fs(filename.c_str(), std::ios::out | std::ios::binary | std::ios::trunc);
  if (!fs.is_open()) {
    std::cerr << "Could not open file " << filename << " for writing" << std::endl;
    return -1;
  }
  const int status = write_binary_matrix(mat, fs);
  fs.close();
  if (status != 0 || fs.fail()) {
    std::cerr << "Could not write file " << filename << std::endl;
    return -1;
  }
  return 0;
}

int read_binary_matrix(Matrix& mat, std::istream& fs)
{
  std::int32_t magic = 0;
  bool swapped = false;
  // Read in the other byte order, 42 appears as 704643072, and swapping gives 42 again. An empty
  // stream leaves magic at 0, which is rejected below.
  if (read_word(fs, magic, false) && magic != binary_magic) {
    Swap_4bytes(1, &magic);
    swapped = true;
  }
  if (magic != binary_magic) {
    std::cerr << "Unrecognised binary matrix file format" << std::endl;
    return 2;
  }
  std::int32_t reserved = 0, rows = 0, cols = 0;
  // The reserved word is read only to move past it, so it is not swapped.
  if (!read_word(fs, reserved, false) || !read_word(fs, rows, swapped) || !read_word(fs, cols, swapped)) {
    std::cerr << "Binary matrix file ends within its header" << std::endl;
    return 2;
  }
  // Must come before the count is formed: a negative size converted to an unsigned type would
  // become a huge one.
  if (rows < 0 || cols < 0) {
    std::cerr << "Binary matrix file gives a negative size " << rows << " x " << cols << std::endl;
    return 2;
  }
  std::vector<double> values;
  if (!read_values(fs, static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols), swapped, values)) {
    std::cerr << "Binary matrix file holds fewer values than its size " << rows << " x " << cols << std::endl;
    return 2;
  }
  // One dimension that is too small is enough to resize both. A 3 x 10 mat that receives a 5 x 4
  // file becomes 5 x 4 and loses its old contents.
  if (cols > mat.Ncols() || rows > mat.Nrows()) mat.ReSize(rows, cols);
  const double* v = values.data();
  // With no rows there are no values, however many columns (up to the largest int) the header gives.
  if (rows > 0) {
    for (int c = 1; c <= cols; ++c)
      for (int r = 1; r <= rows; ++r) mat(r, c) = *v++;
  }
  return 0;
}

int read_binary_matrix(Matrix& mat, const std::string& filename)
{
  if (filename.empty()) return 1;
  std::ifstream fs(filename.c_str(), std::ios::in | std::ios::binary);
  if (!fs.is_open()) {
    std::cerr << "Could not open matrix file " << filename << std::endl;
    return 2;
  }
  return read_binary_matrix(mat, fs);
}

ReturnMatrix read_binary_matrix(const std::string& filename)
{
  // Starting from an empty matrix makes the result take the file's size, instead of filling the
  // corner of a larger one.
  Matrix mat;
  if (read_binary_matrix(mat, filename) != 0) return Matrix();
  return mat;
}

ReturnMatrix read_binary_matrix(std::istream& fs)
{
  Matrix mat;
  if (read_binary_matrix(mat, fs) != 0) return Matrix();
  return mat;
}

void Swap_2bytes(int n, void* buffer) { swap_items<2>(n, buffer); }
void Swap_4bytes(int n, void* buffer) { swap_items<4>(n, buffer); }
void Swap_8bytes(int n, void* buffer) { swap_items<8>(n, buffer); }
void Swap_16bytes(int n, void* buffer) { swap_items<16>(n, buffer); }

// Here n counts items, not bytes: n = 3 with size 8 covers 24 bytes.
void Swap_Nbytes(int n, int size, void* buffer)
{
  switch (size) {
  case 2: Swap_2bytes(n, buffer); break;
  case 4: Swap_4bytes(n, buffer); break;
  case 8: Swap_8bytes(n, buffer); break;
  case 16: Swap_16bytes(n, buffer); break;
  default: break;
  }
}

}  // namespace NUMERIKON
