/*
 * Rearranges matrices and builds new ones from them, with rows and columns numbered from 1. The
 * extrema share one scan that takes the comparison as a parameter. Row sorting takes two calls:
 * get_sortindex yields a permutation and apply_sortindex moves the rows by it, with the same mode
 * passed to both.
 */
#include "numerikon/structural.h"

#include "matrixel/matrixel.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "numerikon/scalar.h"

namespace NUMERIKON {

ReturnMatrix flipud(const Matrix& mat)
{
  const int nr = mat.Nrows(), nc = mat.Ncols();
  Matrix res(nr, nc);
  for (int c = 1; c <= nc; ++c)
    for (int r = 1; r <= nr; ++r) res(r, c) = mat(nr - r + 1, c);
  return res;
}

ReturnMatrix fliplr(const Matrix& mat)
{
  const int nr = mat.Nrows(), nc = mat.Ncols();
  Matrix res(nr, nc);
  for (int c = 1; c <= nc; ++c)
    for (int r = 1; r <= nr; ++r) res(r, c) = mat(r, nc - c + 1);
  return res;
}

void reshape(Matrix& r, const Matrix& m, int dim1, int dim2)
{
  // The product is formed in long long, since two int sizes can overflow int. The negative test is
  // separate because -2 times -3 would match 6 elements.
  const long long want = static_cast<long long>(dim1) * dim2;
  const long long have = static_cast<long long>(m.Nrows()) * m.Ncols();
  if (dim1 < 0 || dim2 < 0 || want != have) {
    std::cerr << "WARNING: cannot reshape " << m.Nrows() << "x" << m.Ncols() << " matrix into " << dim1 << "x" << dim2
              << std::endl;
    std::cerr << " Returning original matrix instead" << std::endl;
    r = m;
    return;
  }
  Matrix res(dim1, dim2);
  // Copies in storage order: rows (1 2 3), (4 5 6) are stored as 1 4 2 5 3 6 and become the 3 x 2
  // rows (1 5), (4 3), (2 6).
  std::copy(m.Store(), m.Store() + have, res.Store());
  r = res;
}

ReturnMatrix reshape(const Matrix& m, int dim1, int dim2)
{
  Matrix r;
  reshape(r, m, dim1, dim2);
  return r;
}

// m keeps its size here, unlike in the ColumnVector overloads, so it needs at least as many
// columns as rows, and pdiag one value per row.
int diag(Matrix& m, const float* pdiag)
{
  m = 0.0;
  for (int j = 1; j <= m.Nrows(); ++j) m(j, j) = pdiag[j - 1];
  return 0;
}

int diag(DiagonalMatrix& m, const ColumnVector& pdiag)
{
  const int n = pdiag.Nrows();
  m.ReSize(n);
  for (int j = 1; j <= n; ++j) m(j, j) = pdiag(j);
  return 0;
}

int diag(Matrix& m, const ColumnVector& pdiag)
{
  const int n = pdiag.Nrows();
  Matrix res(n, n);
  for (int j = 1; j <= n; ++j) res(j, j) = pdiag(j);
  m = res;
  return 0;
}

ReturnMatrix diag(const Matrix& mat)
{
  if (mat.Ncols() == 1) {
    const int n = mat.Nrows();
    Matrix res(n, n);
    for (int j = 1; j <= n; ++j) res(j, j) = mat(j, 1);
    return res;
  }
  const int n = std::min(mat.Nrows(), mat.Ncols());
  Matrix res(n, 1);
  for (int j = 1; j <= n; ++j) res(j, 1) = mat(j, j);
  return res;
}

namespace {

// First extreme of each column (or of the single row) by strict comparison.
template <typename Better>
ReturnMatrix extrema(const Matrix& mat, ColumnVector* index, Better better)
{
  // A single row is searched along its columns instead. The matrix must hold at least one element.
  if (mat.Nrows() < 2) {
    Matrix res(1, 1);
    double best = mat(1, 1);
    int at = 1;
    for (int c = 2; c <= mat.Ncols(); ++c)
      if (better(mat(1, c), best)) {
        best = mat(1, c);
        at = c;
      }
    res(1, 1) = best;
    if (index) {
      ColumnVector idx(1);
      idx(1) = at;
      *index = idx;
    }
    return res;
  }
  const int nr = mat.Nrows(), nc = mat.Ncols();
  Matrix res(1, nc);
  ColumnVector idx(nc);
  for (int c = 1; c <= nc; ++c) {
    double best = mat(1, c);
    int at = 1;
    // In (3, 7, 7) the maximum is reported at 2. A NaN further down is skipped, but one in row 1
    // stays, as nothing compares better than it.
    for (int r = 2; r <= nr; ++r)
      if (better(mat(r, c), best)) {
        best = mat(r, c);
        at = r;
      }
    res(1, c) = best;
    if (nc > 0) idx(c) = at;
  }
  if (index) *index = idx;
  return res;
}

}  // namespace

ReturnMatrix max(const Matrix& mat) { return extrema(mat, nullptr, [](double a, double b) { return a > b; }); }

ReturnMatrix max(const Matrix& mat, ColumnVector& index)
{
  return extrema(mat, &index, [](double a, double b) { return a > b; });
}

ReturnMatrix min(const Matrix& mat) { return extrema(mat, nullptr, [](double a, double b) { return a < b; }); }

int addrow(Matrix& m, int ncols)
{
  // An empty matrix takes its width from ncols; otherwise ncols has to equal the width of m.
  if (m.Nrows() == 0) {
    m = Matrix(1, ncols);
    return 0;
  }
  const Matrix zero_row(1, ncols);
  m &= zero_row;
  return 0;
}

ReturnMatrix repmat(const Matrix& mat, int rows, int cols)
{
  // Tiles sideways first, then stacks the strip: a 2 x 3 matrix with rows 2 and cols 3 ends as 4 x
  // 9. Counts below 1 act as 1.
  Matrix strip(mat);
  for (int c = 1; c < cols; ++c) strip |= mat;
  Matrix res(strip);
  for (int r = 1; r < rows; ++r) res &= strip;
  return res;
}

ReturnMatrix dist2(const Matrix& mat1, const Matrix& mat2)
{
  if (mat1.Nrows() != mat2.Nrows()) {
    // the layer's own size error
    const Matrix difference = Matrix(mat1.Nrows(), 1) - Matrix(mat2.Nrows(), 1);
    (void)difference;
  }
  const int n = mat1.Nrows();
  Matrix res(mat1.Ncols(), mat2.Ncols());
  for (int i = 1; i <= mat1.Ncols(); ++i)
    for (int j = 1; j <= mat2.Ncols(); ++j) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) {
        const double d = mat1(k, i) - mat2(k, j);
        s += d * d;
      }
      res(i, j) = std::sqrt(s);
    }
  return res;
}

std::vector<int> get_sortindex(const Matrix& vals, const std::string& mode, int col)
{
  const int n = vals.Nrows();
  std::vector<std::pair<double, int>> pairs(n);
  for (int k = 1; k <= n; ++k) pairs[k - 1] = std::make_pair(vals(k, col), k);
  // NaN values go last so that the order stays a strict weak ordering
  std::sort(pairs.begin(), pairs.end(), [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
    if (std::isnan(a.first)) return false;
    if (std::isnan(b.first)) return true;
    // Equal values count as equivalent, and std::sort need not keep their original order.
    return strict_less_than(a, b);
  });
  // For values 30, 10, 20 the sorted rows are 2, 3, 1, which is new2old; old2new is its inverse,
  // 3, 1, 2. An unknown mode leaves all zeros.
  std::vector<int> res(n, 0);
  for (int j = 1; j <= n; ++j) {
    const int k = pairs[j - 1].second;
    if (mode == "old2new")
      res[k - 1] = j;
    else if (mode == "new2old")
      res[j - 1] = k;
    else
      std::cerr << "ERROR:: unknown mode in get_sortidx = " << mode << std::endl;
  }
  return res;
}

ReturnMatrix apply_sortindex(const Matrix& vals, std::vector<int> sidx, const std::string& mode)
{
  const int nr = vals.Nrows();
  Matrix res(nr, vals.Ncols());
  if (mode != "old2new" && mode != "new2old") {
    for (std::size_t i = 0; i < sidx.size(); ++i)
      std::cerr << "ERROR:: unknown mode in apply_sortidx = " << mode << std::endl;
    return res;
  }
  // Entries are checked before any row is copied. Fewer entries than rows are accepted, and rows
  // of res that no entry fills stay zero.
  if (static_cast<long>(sidx.size()) > nr)
    throw std::runtime_error("apply_sortindex: more index entries than matrix rows");
  for (int s : sidx)
    if (s < 1 || s > nr) throw std::runtime_error("apply_sortindex: index entry outside the matrix rows");
  for (int i = 1; i <= static_cast<int>(sidx.size()); ++i) {
    const int s = sidx[i - 1];
    // Both modes give the same matrix with their own index: in old2new an entry is a destination,
    // in new2old a source.
    if (mode == "old2new")
      res.Row(s) = vals.Row(i);
    else
      res.Row(i) = vals.Row(s);
  }
  return res;
}

}  // namespace NUMERIKON
