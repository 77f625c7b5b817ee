/*
 * Gives writable 1-based blocks of a matrix by wrapping an Armadillo subview. SubMatrix passes the
 * bounds and the source's own extents to make_view, which validates the bounds, runs them through
 * FixSubviewIndices and adds any offset before building an MXSubView on the underlying matrix.
 * Assignments then write through to that matrix. A view borrows its target unless ptr is set, in
 * which case it deletes that matrix when it is destroyed.
 */
#ifndef MATRIXEL_SUBVIEW_H
#define MATRIXEL_SUBVIEW_H

#include <memory>

#include "matrixel/base.h"

namespace matrixel {

// A rectangular block of a matrix (or of an evaluated expression, which the view
// then owns), with 1-based inclusive bounds. Writes go straight into the target.
template <typename elem_type, typename wT>
class MXSubView : public arma::subview<elem_type>,
                  public MXBase<elem_type, MXSubView<elem_type, wT>, arma::subview<elem_type>>
{
  typedef arma::subview<elem_type> arma_view;
  typedef MXBase<elem_type, MXSubView<elem_type, wT>, arma::subview<elem_type>> mx_base;

public:
  const arma::Mat<elem_type>& target;
  // Rows 2 to 4 become a view starting at 0-based row 1 with 4 - 2 + 1 = 3 rows; columns work
  // alike.
  const int first_row;
  const int last_row;
  const int first_col;
  const int last_col;
  // Null for a borrowed target; otherwise a heap matrix that this view deletes.
  arma::Mat<elem_type>* ptr;

  // Bounds are the fixed, validated ones.
  MXSubView(const arma::Mat<elem_type>& t, int fr, int lr, int fc, int lc, arma::Mat<elem_type>* owned = nullptr)
    : arma_view(t, static_cast<arma::uword>(fr - 1), static_cast<arma::uword>(fc - 1),
                static_cast<arma::uword>(lr - fr + 1), static_cast<arma::uword>(lc - fc + 1)),
      target(t), first_row(fr), last_row(lr), first_col(fc), last_col(lc), ptr(owned)
  {
  }

  // Two copies would both delete ptr.
  MXSubView(const MXSubView&) = delete;
  MXSubView(MXSubView&& o)
    : arma_view(o), mx_base(), target(o.target), first_row(o.first_row), last_row(o.last_row),
      first_col(o.first_col), last_col(o.last_col), ptr(o.ptr)
  {
    // Leaves one owner. The matrix stays where it is on the heap, so the target reference taken
    // from o remains valid.
    o.ptr = nullptr;
  }

  ~MXSubView() { delete ptr; }

  using mx_base::eval;
  using mx_base::operator();
  using mx_base::t;

  int Storage() const override { return subview_storage(*this); }

  // ---- writing into the block ----------------------------------------------

  template <typename T>
  MXSubView& operator=(const arma::Base<elem_type, T>& X)
  {
    detail::translating_errors([&]() -> void { arma_view::operator=(X); });
    return *this;
  }

  // Needed beside the template: a template is never the copy assignment, and the implicit one
  // would be deleted because of the const and reference members.
  MXSubView& operator=(const MXSubView& other)
  {
    arma_view::operator=(static_cast<const arma_view&>(other));
    return *this;
  }

  template <typename T>
  MXSubView& operator-=(const arma::Base<elem_type, T>& X)
  {
    detail::translating_errors([&]() -> void { arma_view::operator-=(X); });
    return *this;
  }

  template <typename T>
  MXSubView& operator+=(const arma::Base<elem_type, T>& X)
  {
    detail::translating_errors([&]() -> void { arma_view::operator+=(X); });
    return *this;
  }

  MXSubView& operator=(elem_type k) { arma_view::fill(k); return *this; }
  MXSubView& operator+=(elem_type k) { arma_view::operator+=(k); return *this; }
  MXSubView& operator-=(elem_type k) { arma_view::operator-=(k); return *this; }
  MXSubView& operator*=(elem_type k) { arma_view::operator*=(k); return *this; }
  MXSubView& operator/=(elem_type k) { arma_view::operator/=(k); return *this; }
};

// The generic count: the elements of the copied block.
template <typename elem_type, typename wT>
int subview_storage(const MXSubView<elem_type, wT>& s)
{
  return static_cast<int>(s.eval().n_elem);
}

namespace detail {

template <typename elem_type>
MXSubView<elem_type, MXMatrix<elem_type>> make_view(const arma::Mat<elem_type>& m, int fr, int lr, int fc, int lc,
                                                    arma::uword row_offset = 0, arma::uword col_offset = 0,
                                                    arma::uword n_rows = 0, arma::uword n_cols = 0)
{
  // Tested while the bounds are still relative to the source, so a block of a block is held to the
  // inner block's extents, not the whole matrix's.
  if (!valid_range(fr, lr, n_rows) || !valid_range(fc, lc, n_cols)) submat_error();
  FixSubviewIndices(fr, lr, fc, lc);
  const int ro = static_cast<int>(row_offset), co = static_cast<int>(col_offset);
  return MXSubView<elem_type, MXMatrix<elem_type>>(m, fr + ro, lr + ro, fc + co, lc + co);
}

}  // namespace detail

template <typename elem_type, typename wT, typename aT>
MXSubView<elem_type, MXMatrix<elem_type>> MXBase<elem_type, wT, aT>::SubMatrix(int first_row, int last_row,
                                                                             int first_col, int last_col) const
{
  if constexpr (isMat) {
    const arma::Mat<elem_type>& m = get_at_ref();
    return detail::make_view(m, first_row, last_row, first_col, last_col, 0, 0, m.n_rows, m.n_cols);
  } else {
    static_assert(std::is_same_v<aT, arma::subview<elem_type>>, "expressions make their own views");
    const arma::subview<elem_type>& s = get_at_ref();
    // s.m is the matrix beneath the block, so views do not nest: row 1 of a block with aux_row1 =
    // 2 becomes row 1 + 2 = 3 there.
    return detail::make_view(s.m, first_row, last_row, first_col, last_col, s.aux_row1, s.aux_col1, s.n_rows,
                             s.n_cols);
  }
}

}  // namespace matrixel

#endif
