/*
 * Implements element access through a proxy that remembers a target and one or two 1-based
 * indices, then reads or writes when it is used. Reads go to lookup1D or lookup2D; writes go to
 * ref1D and ref2D for dense storage, or to assign1D and assign2D for kinds with a store rule. The
 * target's type picks the overload. A single index runs row by row over dense matrices and blocks,
 * over the lower triangle of a symmetric matrix, and along the diagonal of diagonal and identity
 * ones. Bounds are tested at use, so making a proxy does not itself report a bad index.
 */
#ifndef MATRIXEL_OPERATOR_CALL_H
#define MATRIXEL_OPERATOR_CALL_H

#include <cmath>
#include <istream>
#include <type_traits>

#include "matrixel/base.h"

namespace matrixel {

// Row-by-row numbering of the lower triangle: (0,0), (1,0), (1,1), (2,0), ...
inline double _tri(double n) { return n * (n + 1) / 2; }
// Index of the diagonal element that ends row n, as in _lt_diag(2) = 6 - 1 = 5.
inline double _lt_diag(double n) { return _tri(n + 1) - 1; }
// Inverse of _lt_diag, rounded up, which gives the row holding index n: the positive root of r * r
// + 3 * r = 2 * n. Index 3 gives ceil(2.87 - 1.5) = 2, and index 5 lands exactly on 3.5 - 1.5 = 2.
inline double _lt_diag_root(double n) { return std::ceil(std::sqrt(2 * n + 2.25) - 1.5); }

namespace detail {

// 1-based index to 0-based; 0 and negative indices wrap to values past any size.
inline arma::uword zb(int i) { return static_cast<arma::uword>(static_cast<long long>(i)) - 1u; }

// Off-diagonal reads return a const reference like the other lookups, so the zero needs static
// storage to outlive the call.
template <typename eT>
const eT& zero_value()
{
  static const eT default_val = eT(0);
  return default_val;
}

// Takes a const matrix yet returns a writable reference; the lookup functions add const again,
// while the ref and assign functions rely on the matrix object itself being modifiable.
template <typename eT>
eT& at_checked(const arma::Mat<eT>& m, arma::uword r, arma::uword c)
{
  // Unsigned comparison, so the wrapped values that zb makes from 0 and negative indices fail here
  // too.
  if (r >= m.n_rows || c >= m.n_cols) index_error();
  return const_cast<arma::Mat<eT>&>(m).at(r, c);
}

// Single index counted row by row.
template <typename eT>
eT& at_row_major(const arma::Mat<eT>& m, int i)
{
  const arma::uword k = zb(i);
  // Also stops an empty matrix before the division by n_cols. In a 2 x 3 matrix i = 5 gives k = 4,
  // so row 1, column 1.
  if (k >= m.n_elem) index_error();
  return const_cast<arma::Mat<eT>&>(m).at(k / m.n_cols, k % m.n_cols);
}

// Maps a 1-based triangle index to a 0-based row and column, handed back through r and c so that
// assign1D can find the mirror element. i = 5 gives k = 4, row 2, column 4 - 3 = 1.
template <typename eT>
eT& at_lower_triangle(const arma::Mat<eT>& m, int i, arma::uword& r, arma::uword& c)
{
  // Tested before the square root, whose argument would be negative for a negative i.
  if (i < 1) index_error();
  const double k = static_cast<double>(i) - 1;
  const double row = _lt_diag_root(k);
  const double col = k - _tri(row);
  if (!(col >= 0 && col <= row)) index_error();
  r = static_cast<arma::uword>(row);
  c = static_cast<arma::uword>(col);
  return at_checked(m, r, c);
}

// Diagonal and identity: off-diagonal reads give 0 once both indices are inside.
template <typename eT>
const eT& read_diagonal(const arma::Mat<eT>& m, int r, int c)
{
  if (r == c) return at_checked(m, zb(r), zb(r));
  if (zb(r) >= m.n_rows || zb(c) >= m.n_cols) index_error();
  return zero_value<eT>();
}

template <typename eT>
eT& ref_diagonal(const arma::Mat<eT>& m, int r, int c)
{
  if (r == c) return at_checked(m, zb(r), zb(r));
  // Range comes before the diagonal rule: in a 3 x 3 matrix (1, 4) is an index error, while (1, 2)
  // raises MXException.
  if (zb(r) >= m.n_rows || zb(c) >= m.n_cols) index_error();
  throw MXException(off_diagonal_message);
}

// Kinds that store only their diagonal.
template <typename M> struct diagonal_kind : std::false_type {};
template <typename eT> struct diagonal_kind<MXDiagonalMatrix<eT>> : std::true_type {};
template <typename eT> struct diagonal_kind<MXIdentityMatrix<eT>> : std::true_type {};
template <typename M> using if_diagonal_kind = std::enable_if_t<diagonal_kind<M>::value, int>;

}  // namespace detail

// ---- per-kind element rules ------------------------------------------------

template <typename eT>
const eT& lookup2D(const MXMatrix<eT>& m, int r, int c)
{
  return detail::at_checked<eT>(m, detail::zb(r), detail::zb(c));
}
template <typename eT>
const eT& lookup1D(const MXMatrix<eT>& m, int i)
{
  return detail::at_row_major<eT>(m, i);
}
template <typename eT>
eT& ref2D(const MXMatrix<eT>& m, int r, int c)
{
  return detail::at_checked<eT>(m, detail::zb(r), detail::zb(c));
}
template <typename eT>
eT& ref1D(const MXMatrix<eT>& m, int i)
{
  return detail::at_row_major<eT>(m, i);
}

template <typename eT>
const eT& lookup2D(const MXSymmetricMatrix<eT>& m, int r, int c)
{
  return detail::at_checked<eT>(m, detail::zb(r), detail::zb(c));
}
template <typename eT>
const eT& lookup1D(const MXSymmetricMatrix<eT>& m, int i)
{
  arma::uword r, c;
  return detail::at_lower_triangle<eT>(m, i, r, c);
}
// Both mirror elements are stored.
template <typename eT>
void assign2D(const MXSymmetricMatrix<eT>& m, int r, int c, eT v)
{
  detail::at_checked<eT>(m, detail::zb(r), detail::zb(c)) = v;
  detail::at_checked<eT>(m, detail::zb(c), detail::zb(r)) = v;
}
template <typename eT>
void assign1D(const MXSymmetricMatrix<eT>& m, int i, eT v)
{
  arma::uword r, c;
  detail::at_lower_triangle<eT>(m, i, r, c) = v;
  detail::at_checked<eT>(m, c, r) = v;
}

// Diagonal and identity matrices share one set of rules.
template <typename M, detail::if_diagonal_kind<M> = 0>
const typename M::elem_type& lookup2D(const M& m, int r, int c)
{
  return detail::read_diagonal<typename M::elem_type>(m, r, c);
}
template <typename M, detail::if_diagonal_kind<M> = 0>
const typename M::elem_type& lookup1D(const M& m, int i)
{
  return detail::at_checked<typename M::elem_type>(m, detail::zb(i), detail::zb(i));
}
template <typename M, detail::if_diagonal_kind<M> = 0>
typename M::elem_type& ref2D(const M& m, int r, int c)
{
  return detail::ref_diagonal<typename M::elem_type>(m, r, c);
}
template <typename M, detail::if_diagonal_kind<M> = 0>
typename M::elem_type& ref1D(const M& m, int i)
{
  return detail::at_checked<typename M::elem_type>(m, detail::zb(i), detail::zb(i));
}
template <typename M, detail::if_diagonal_kind<M> = 0>
void assign2D(const M& m, int r, int c, typename M::elem_type v)
{
  ref2D(m, r, c) = v;
}
template <typename M, detail::if_diagonal_kind<M> = 0>
void assign1D(const M& m, int i, typename M::elem_type v)
{
  ref1D(m, i) = v;
}

// Elements of a block, addressed within the block.
template <typename eT, typename wT>
const eT& lookup2D(const MXSubView<eT, wT>& s, int r, int c)
{
  const arma::uword rr = detail::zb(r), cc = detail::zb(c);
  // Checked against the block, not the parent matrix, so an index cannot reach neighbouring
  // elements.
  if (rr >= s.n_rows || cc >= s.n_cols) detail::index_error();
  return s.m.at(s.aux_row1 + rr, s.aux_col1 + cc);
}
template <typename eT, typename wT>
const eT& lookup1D(const MXSubView<eT, wT>& s, int i)
{
  const arma::uword k = detail::zb(i);
  if (k >= s.n_elem) detail::index_error();
  // In a 2 x 2 block i = 3 gives k = 2, so row 1, column 0 counted from the block's corner.
  return s.m.at(s.aux_row1 + k / s.n_cols, s.aux_col1 + k % s.n_cols);
}
template <typename eT, typename wT>
eT& ref2D(const MXSubView<eT, wT>& s, int r, int c)
{
  return const_cast<eT&>(lookup2D(s, r, c));
}
template <typename eT, typename wT>
eT& ref1D(const MXSubView<eT, wT>& s, int i)
{
  return const_cast<eT&>(lookup1D(s, i));
}

// ---- the element proxy -----------------------------------------------------

template <typename elem_type, typename wT>
class MXCallManagerBase
{
public:
  // Held by reference, so the proxy must not outlive its target.
  const wT& target;
  // -1 here selects the two-index form. A caller's own single index of -1 then falls to row = col
  // = -1, which the bounds check rejects.
  const int i;
  const int row;
  const int col;

  MXCallManagerBase(const wT& t, int index) : target(t), i(index), row(-1), col(-1) {}
  MXCallManagerBase(const wT& t, int r, int c) : target(t), i(-1), row(r), col(c) {}

  operator const elem_type&() const { return read(); }

  const elem_type& read() const { return i != -1 ? lookup1D(target, i) : lookup2D(target, row, col); }
};

// Dense storage: writes go through a plain reference to the element.
template <typename elem_type, typename wT>
class MXCallManager<elem_type, wT, true> : public MXCallManagerBase<elem_type, wT>
{
  typedef MXCallManagerBase<elem_type, wT> base;

public:
  using base::base;

  elem_type& ref() const { return this->i != -1 ? ref1D(this->target, this->i) : ref2D(this->target, this->row, this->col); }

  operator elem_type&() { return ref(); }
  elem_type* operator&() { return &ref(); }

  elem_type operator=(elem_type v) { ref() = v; return v; }
  // Copies the element. The implicit version would be deleted, as the class has reference and
  // const members, and a(1) = b(1) would not compile.
  elem_type operator=(const MXCallManager& other)
  {
    const elem_type v = other.read();
    ref() = v;
    return v;
  }
  template <typename V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
  elem_type operator+=(V v) { return ref() += v; }
  template <typename V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
  elem_type operator-=(V v) { return ref() -= v; }
  template <typename V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
  elem_type operator*=(V v) { return ref() *= v; }
  template <typename V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
  elem_type operator/=(V v) { return ref() /= v; }
  elem_type operator++() { return ++ref(); }
  elem_type operator--() { return --ref(); }
  elem_type operator++(int) { return ref()++; }
  elem_type operator--(int) { return ref()--; }
};

// Symmetric, diagonal and identity kinds: every write goes through the kind's
// store rule (both mirrors for a symmetric matrix; diagonal only otherwise).
template <typename elem_type, typename wT>
class MXCallManager<elem_type, wT, false> : public MXCallManagerBase<elem_type, wT>
{
  typedef MXCallManagerBase<elem_type, wT> base;

public:
  using base::base;

  void store(elem_type v) const
  {
    if (this->i != -1)
      assign1D(this->target, this->i, v);
    else
      assign2D(this->target, this->row, this->col, v);
  }

  elem_type* operator&() { return &(this->i != -1 ? ref1D(this->target, this->i) : ref2D(this->target, this->row, this->col)); }

  elem_type operator=(elem_type v) { store(v); return v; }
  elem_type operator=(const MXCallManager& other)
  {
    const elem_type v = other.read();
    store(v);
    return v;
  }
  // Reads first and stores after, so an in-range off-diagonal element of a diagonal matrix reads
  // as 0 and then throws in store, even when v is 0.
  template <typename V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
  elem_type operator+=(V v) { return update(this->read() + v); }
  template <typename V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
  elem_type operator-=(V v) { return update(this->read() - v); }
  template <typename V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
  elem_type operator*=(V v) { return update(this->read() * v); }
  template <typename V, std::enable_if_t<std::is_arithmetic_v<V>, int> = 0>
  elem_type operator/=(V v) { return update(this->read() / v); }
  elem_type operator++() { return update(this->read() + 1); }
  elem_type operator--() { return update(this->read() - 1); }
  // Copied by value because read() returns a reference into storage that update overwrites.
  elem_type operator++(int) { const elem_type old = this->read(); update(old + 1); return old; }
  elem_type operator--(int) { const elem_type old = this->read(); update(old - 1); return old; }

private:
  elem_type update(elem_type v) { store(v); return v; }
};

// Reads one number, then stores it into the addressed element.
template <typename elem_type, typename wT, bool simpleType>
std::istream& operator>>(std::istream& s, const MXCallManager<elem_type, wT, simpleType>& e)
{
  // Stays 0 when no number can be read, and that 0 is still stored; the stream's fail state is
  // left for the caller.
  elem_type v = elem_type(0);
  s >> v;
  // The proxy comes in by const reference so that a temporary such as m(1, 2) can bind, but its
  // operator= is non-const.
  const_cast<MXCallManager<elem_type, wT, simpleType>&>(e) = v;
  return s;
}

}  // namespace matrixel

#endif
