/*
 * Reads and writes matrices as text. A sized read goes one data line at a time: skip_alpha finds
 * the line and puts the stream back at its start, then the reader parses the returned copy and
 * consumes the line itself. An unsized read makes two passes, one to count rows and columns and
 * one to fetch values, so it needs a seekable stream. The file-name forms open the file and add
 * its name to read errors, while unread_tokens makes its own pass to list what does not read as a
 * number.
 */
#include "numerikon/asciimatrix.h"

#include "matrixel/matrixel.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace NUMERIKON {

namespace {

const char* const not_enough_numbers = "Could not find enough numbers in matrix file";
const char* const ragged_rows = "Rows of different lengths in matrix file";

// A UTF-8 byte order mark at the start of a line (files saved by some editors)
// is not part of the first number.
std::string without_bom(const std::string& line)
{
  static const std::string bom = "\xEF\xBB\xBF";
  return line.compare(0, bom.size(), bom) == 0 ? line.substr(bom.size()) : line;
}

std::string first_token(const std::string& line)
{
  std::istringstream ss(without_bom(line));
  std::string token;
  ss >> token;
  return token;
}

int count_tokens(const std::string& line)
{
  std::istringstream ss(without_bom(line));
  std::string token;
  int n = 0;
  while (ss >> token) ++n;
  return n;
}

// Length of the non-finite number (nan, inf, infinity, nan(...), any case, with an
// optional sign) that forms the whole next token of text, as strtod reads it; 0 when the
// token is something else (a word such as "info" stays unreadable).
std::size_t non_finite_length(const char* text, double& value)
{
  // The text must begin at the token itself, because a leading blank fails the word test below.
  // For "-inf 3" the result is 4 and value becomes minus infinity; for "info" strtod stops at the
  // "o", so the result is 0 and value keeps what it had.
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  const auto starts_with = [p](const char* word) {
    for (std::size_t i = 0; word[i] != '\0'; ++i)
      if (std::tolower(static_cast<unsigned char>(p[i])) != word[i]) return false;
    return true;
  };
  if (!starts_with("nan") && !starts_with("inf")) return 0;
  char* end = nullptr;
  const double read = std::strtod(text, &end);
  if (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))) return 0;
  value = read;
  return static_cast<std::size_t>(end - text);
}

void check_size(int nrows, int ncols)
{
  if (nrows < 0 || ncols < 0) throw std::runtime_error("read_ascii_matrix: negative matrix size requested");
}

// Opens a matrix file for reading; false (with the message, unless quiet) when it cannot be read.
bool open_for_reading(const std::string& filename, std::ifstream& fs, bool quiet = false)
{
  std::error_code ec;
  // On some platforms a directory opens like a file and fails only when read, so it is ruled out
  // first. The error_code form keeps a missing path from throwing here; the open then fails and is
  // reported below.
  if (!std::filesystem::is_directory(filename, ec)) fs.open(filename.c_str());
  if (!fs.is_open()) {
    if (!quiet) std::cerr << "Could not open matrix file " << filename << std::endl;
    return false;
  }
  return true;
}

// Whether the reader takes all of `token` as one entry: a non-finite word or a number that
// formatted extraction consumes entirely.
bool reads_as_number(const std::string& token)
{
  double value = 0.0;
  // The token must not be empty: a length of 0 would equal its size and count as a number.
  if (non_finite_length(token.c_str(), value) == token.size()) return true;
  std::istringstream ss(token);
  ss >> value;
  // The order matters, since peek at the end of the text may itself set the fail bit. For "1.5x"
  // the extraction stops at "x", so peek does not find the end.
  return !ss.fail() && ss.peek() == std::char_traits<char>::eof();
}

// Whether `token` is wholly a number too large for a double ("1e400", "-2e308").
bool out_of_range(const std::string& token)
{
  const char* begin = token.c_str();
  char* end = nullptr;
  // strtod sets errno only on an error, so an old value has to be cleared first. ERANGE can also
  // mean underflow; the comparison with HUGE_VAL keeps "1e-400" from counting as too large.
  errno = 0;
  const double value = std::strtod(begin, &end);
  return end != begin && *end == '\0' && errno == ERANGE && std::fabs(value) == HUGE_VAL;
}

// Runs read and rethrows a std::runtime_error with the file name after its message; exceptions of
// other types pass through unchanged.
template <typename Read>
ReturnMatrix read_named(const std::string& filename, Read read)
{
  try {
    return read();
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(e.what()) + " " + filename);
  }
}

}  // namespace

// Words that strtod knows, such as "nan" and "inf", count as numbers, but "3abc" does not. A
// trailing blank also makes the result false, so callers pass a single token and not a whole line.
bool isNumber(const std::string& text)
{
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  std::strtod(begin, &end);
  return end != begin && *end == '\0';
}

std::string skip_alpha(std::istream& fs)
{
  if (fs.eof()) return "";
  while (true) {
    // The position is taken before the line is read, so that the stream can return to it once the
    // line proves to be data.
    const std::streampos start = fs.tellg();
    std::string line;
    if (!std::getline(fs, line)) return "";
    line = without_bom(line) + " ";
    if (isNumber(first_token(line))) {
      // A last line without a newline sets the end-of-file bit although it was read in full; it is
      // cleared so that the line can be read again.
      if (fs.eof()) fs.clear();
      fs.seekg(start);
      return line;
    }
    if (!fs.good()) return "";
  }
}

ReturnMatrix read_ascii_matrix(std::istream& fs, int nrows, int ncols)
{
  check_size(nrows, ncols);
  Matrix mat(nrows, ncols);
  std::string text = skip_alpha(fs);
  for (int r = 1; r <= nrows; ++r) {
    std::istringstream ss(text);
    bool unreadable = false;  // after a token that is no number, the rest of the row is 0
    for (int c = 1; c <= ncols && !unreadable; ++c) {
      ss >> std::ws;
      // This also covers a file with too few data lines: skip_alpha then returns "", and the first
      // column already finds the end.
      if (ss.eof()) throw std::runtime_error(not_enough_numbers);
      double v = 0.0;
      // The stream was built from text, so its position is also an index into text. Non-finite
      // words are handled apart because formatted extraction does not read them.
      const std::streampos at = ss.tellg();
      const std::size_t special = non_finite_length(text.c_str() + static_cast<std::streamoff>(at), v);
      if (special > 0)
        ss.seekg(at + static_cast<std::streamoff>(special));
      else
        ss >> v;
      if (ss.fail()) unreadable = true;
      mat(r, c) = v;
    }
    if (r < nrows) {
      // skip_alpha left the stream at the start of the current row; without this getline it would
      // return the same row again.
      std::string used;
      std::getline(fs, used);
      text = skip_alpha(fs);
    }
  }
  return mat;
}

ReturnMatrix read_ascii_matrix(int nrows, int ncols, std::istream& fs) { return read_ascii_matrix(fs, nrows, ncols); }

ReturnMatrix read_ascii_matrix(std::istream& fs)
{
  const std::string first = skip_alpha(fs);
  // A line that was found has a blank appended, so an empty string can only mean that there is no
  // data line.
  if (first.empty()) return Matrix();
  const int ncols = count_tokens(first);
  int nrows = 0;
  std::string line;
  // The stream is back at the first data line, so that line is counted too. With "1 2 3" first, a
  // later "4 5" throws for too few numbers and "4 5 6 7" for rows of different lengths.
  while (std::getline(fs, line)) {
    if (!isNumber(first_token(line))) continue;
    ++nrows;
    const int n = count_tokens(line);
    if (n < ncols) throw std::runtime_error(not_enough_numbers);
    if (n > ncols) throw std::runtime_error(ragged_rows);
  }
  // The counting loop ended on a failed getline; the state must be cleared before the stream can
  // rewind and be read again.
  fs.clear();
  fs.seekg(0);
  return read_ascii_matrix(fs, nrows, ncols);
}

ReturnMatrix read_ascii_matrix(const std::string& filename)
{
  if (filename.empty()) return Matrix();
  std::ifstream fs;
  if (!open_for_reading(filename, fs)) return Matrix();
  return read_named(filename, [&] { return read_ascii_matrix(fs); });
}

ReturnMatrix read_ascii_matrix(const std::string& filename, int nrows, int ncols)
{
  // Checked before a matrix is built, so a negative size throws even when the name is empty or the
  // file cannot be opened.
  check_size(nrows, ncols);
  if (filename.empty()) return Matrix(nrows, ncols);
  std::ifstream fs;
  if (!open_for_reading(filename, fs)) return Matrix(nrows, ncols);
  return read_named(filename, [&] { return read_ascii_matrix(fs, nrows, ncols); });
}

ReturnMatrix read_ascii_matrix(int nrows, int ncols, const std::string& filename)
{
  return read_ascii_matrix(filename, nrows, ncols);
}

std::vector<UnreadToken> unread_tokens(std::istream& fs)
{
  std::vector<UnreadToken> unread;
  int row = 0;  // data lines so far
  std::string line;
  while (std::getline(fs, line)) {
    std::istringstream ss(without_bom(line));
    std::vector<std::string> tokens;
    for (std::string token; ss >> token;) tokens.push_back(token);
    if (tokens.empty()) continue;
    if (!isNumber(tokens[0])) {
      // For the lines "x y", "1 2" and "3 foo" the list gets "x" at row 1, column 1 as a skipped
      // line, then "foo" at row 2, column 2.
      unread.push_back({row + 1, 1, tokens[0], true, static_cast<int>(tokens.size())});
      continue;
    }
    ++row;
    for (std::size_t c = 0; c < tokens.size(); ++c)
      if (!reads_as_number(tokens[c]))
        unread.push_back({row, static_cast<int>(c) + 1, tokens[c], false, static_cast<int>(tokens.size()),
                          out_of_range(tokens[c])});
  }
  return unread;
}

bool read_ascii_matrix(const std::string& filename, Matrix& values, std::vector<UnreadToken>& unread)
{
  std::ifstream fs;
  if (filename.empty() || !open_for_reading(filename, fs, true)) return false;
  // The list is filled before the values are parsed, so unread is already replaced if the parse
  // throws, while values is not.
  unread = unread_tokens(fs);
  fs.clear();
  fs.seekg(0);
  values = read_named(filename, [&] { return read_ascii_matrix(fs); });
  return true;
}

int write_ascii_matrix(const Matrix& mat, std::ostream& fs, int precision)
{
  // With no float field set, the stream uses general notation. This setting and the precision stay
  // on the caller's stream afterwards.
  fs.unsetf(std::ios_base::floatfield);
  fs.precision(precision > 0 ? precision : 10);
  for (int r = 1; r <= mat.Nrows(); ++r) {
    for (int c = 1; c <= mat.Ncols(); ++c) fs << mat(r, c) << "  ";
    fs << '\n';
    fs.flush();
  }
  return fs ? 0 : -1;
}

int write_ascii_matrix(std::ostream& fs, const Matrix& mat, int precision)
{
  return write_ascii_matrix(mat, fs, precision);
}

int write_ascii_matrix(const Matrix& mat, const std::string& filename, int precision)
{
  if (filename.empty()) return -1;
  std::ofstream fs(filename.c_str(), std::ios::out | std::ios::trunc);
  if (!fs.is_open()) {
    std::cerr << "Could not open file " << filename << " for writing" << std::endl;
    return -1;
  }
  int status = write_ascii_matrix(mat, fs, precision);
  // Buffered data may be written only on closing, so the fail bit is tested after the close.
  fs.close();
  if (status != 0 || fs.fail()) {
    std::cerr << "Could not write file " << filename << std::endl;
    return -1;
  }
  return 0;
}

int write_ascii_matrix(const std::string& filename, const Matrix& mat, int precision)
{
  return write_ascii_matrix(mat, filename, precision);
}

}  // namespace NUMERIKON
