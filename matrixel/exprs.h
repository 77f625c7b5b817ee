#ifndef MATRIXEL_EXPRS_H
#define MATRIXEL_EXPRS_H

#include <memory>

#include "matrixel/base.h"
#include "matrixel/subview.h"

namespace matrixel {

// Common base of the unevaluated results of the layer's arithmetic. Views of an
// expression evaluate it once and own the value.
template <typename elem_type, typename wT, typename aT>
class MXExpr : public MXBase<elem_type, wT, aT>
{
  typedef MXSubView<elem_type, arma::Mat<elem_type>> owning_view;

public:
  owning_view SubMatrix(int first_row, int last_row, int first_col, int last_col) const
  {
    return view([=](const arma::Mat<elem_type>&, int& fr, int& lr, int& fc, int& lc) {
      fr = first_row, lr = last_row, fc = first_col, lc = last_col;
    });
  }
  owning_view SymSubMatrix(int first, int last) const { return SubMatrix(first, last, first, last); }
  owning_view Rows(int first, int last) const
  {
    return view([=](const arma::Mat<elem_type>& m, int& fr, int& lr, int& fc, int& lc) {
      fr = first, lr = last, fc = 1, lc = static_cast<int>(m.n_cols);
    });
  }
  owning_view Columns(int first, int last) const
  {
    return view([=](const arma::Mat<elem_type>& m, int& fr, int& lr, int& fc, int& lc) {
      fr = 1, lr = static_cast<int>(m.n_rows), fc = first, lc = last;
    });
  }
  owning_view Row(int i) const { return Rows(i, i); }
  owning_view Column(int j) const { return Columns(j, j); }

protected:
  MXExpr() = default;
  MXExpr(const MXExpr&) = default;
  ~MXExpr() = default;

private:
  template <typename Bounds>
  owning_view view(Bounds bounds) const
  {
    auto value = std::make_unique<arma::Mat<elem_type>>(this->eval());
    int fr, lr, fc, lc;
    bounds(*value, fr, lr, fc, lc);
    if (!detail::valid_range(fr, lr, value->n_rows) || !detail::valid_range(fc, lc, value->n_cols))
      detail::submat_error();
    FixSubviewIndices(fr, lr, fc, lc);
    owning_view v(*value, fr, lr, fc, lc, value.get());
    value.release();
    return v;
  }
};

#define MATRIXEL_EXPR_NAMES(base_type) \
  using base_type::eval;               \
  using base_type::t;                  \
  using base_type::operator();

// An arma expression node A with the layer's interface; A's constructors are kept.
template <typename A>
class MXExprNode : public A, public MXExpr<typename A::elem_type, MXExprNode<A>, A>
{
  typedef MXExpr<typename A::elem_type, MXExprNode<A>, A> mx_base;

public:
  using A::A;
  virtual ~MXExprNode() = default;
  MATRIXEL_EXPR_NAMES(mx_base)
};

// Element-wise operation on two operands; a product operand is evaluated when built.
template <typename T1, typename T2, typename eglue_type>
using MXEGlue = MXExprNode<arma::eGlue<T1, T2, eglue_type>>;

// Matrix product or vertical join: only references until used.
template <typename T1, typename T2, typename glue_type>
using MXGlue = MXExprNode<arma::Glue<T1, T2, glue_type>>;

// Element-wise operation on one operand, with a scalar except for negation.
template <typename T1, typename eop_type>
using MXEOp = MXExprNode<arma::eOp<T1, eop_type>>;

// Transpose, flips and flattening. ptr is an evaluated operand the object owns, if any.
template <typename T1, typename op_type>
class MXOp : public arma::Op<T1, op_type>,
             public MXExpr<typename T1::elem_type, MXOp<T1, op_type>, arma::Op<T1, op_type>>
{
  typedef MXExpr<typename T1::elem_type, MXOp<T1, op_type>, arma::Op<T1, op_type>> mx_base;

public:
  T1* ptr = nullptr;

  explicit MXOp(const T1& a) : arma::Op<T1, op_type>(a) {}
  MXOp(const T1& a, arma::uword aux_a, arma::uword aux_b) : arma::Op<T1, op_type>(a, aux_a, aux_b) {}
  // With owner set, a takes over a heap-allocated operand.
  MXOp(bool owner, const T1& a) : arma::Op<T1, op_type>(a), ptr(owner ? const_cast<T1*>(&a) : nullptr) {}
  MXOp(bool owner, const T1& a, arma::uword aux_a, arma::uword aux_b)
    : arma::Op<T1, op_type>(a, aux_a, aux_b), ptr(owner ? const_cast<T1*>(&a) : nullptr)
  {
  }
  MXOp(const MXOp&) = delete;
  MXOp& operator=(const MXOp&) = delete;
  virtual ~MXOp() { delete ptr; }
  MATRIXEL_EXPR_NAMES(mx_base)
};

#undef MATRIXEL_EXPR_NAMES

template <typename elem_type, typename wT, typename aT>
MXOp<aT, arma::op_htrans> MXBase<elem_type, wT, aT>::t() const
{
  return MXOp<aT, arma::op_htrans>(get_at_ref());
}

template <typename elem_type, typename wT, typename aT>
MXOp<aT, arma::op_htrans> MXBase<elem_type, wT, aT>::Transpose() const
{
  return MXOp<aT, arma::op_htrans>(get_at_ref());
}

template <typename elem_type, typename wT, typename aT>
MXOp<arma::Op<aT, arma::op_flipud>, arma::op_fliplr> MXBase<elem_type, wT, aT>::Reverse() const
{
  // The inner flip lives on the heap and is owned by the outer one.
  auto* inner = new arma::Op<aT, arma::op_flipud>(get_at_ref());
  return MXOp<arma::Op<aT, arma::op_flipud>, arma::op_fliplr>(true, *inner);
}

template <typename elem_type, typename wT, typename aT>
MXOp<aT, arma::op_vectorise_all> MXBase<elem_type, wT, aT>::AsRow() const
{
  return MXOp<aT, arma::op_vectorise_all>(get_at_ref(), arma::uword(1), arma::uword(0));
}

template <typename elem_type, typename wT, typename aT>
MXOp<aT, arma::op_vectorise_all> MXBase<elem_type, wT, aT>::AsColumn() const
{
  return MXOp<aT, arma::op_vectorise_all>(get_at_ref(), arma::uword(0), arma::uword(0));
}

}  // namespace matrixel

#endif
