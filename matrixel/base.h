/*
 * Gives matrix kinds, views and expressions one 1-based, NEWMAT-style interface on top of
 * Armadillo. MXBase declares no data members: it casts itself to the derived wrapper and from
 * there to the Armadillo object. Reductions and position searches first obtain a dense matrix from
 * eval(), while element access, value lists and sub-blocks are passed on to MXCallManager,
 * MXInsertManager and MXSubView. Armadillo stores columns one after another but positions here
 * count along rows, so the search helpers convert between the two.
 */
#ifndef MATRIXEL_BASE_H
#define MATRIXEL_BASE_H

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>

#include "matrixel/exception.h"
#include "matrixel/functions_base.h"
#include "matrixel/logandsign.h"

namespace matrixel {

// Declarations are enough at this point: MXBase names these templates in signatures and in member
// bodies that are instantiated on use, and the headers included at the end follow the class.
template <typename elem_type> class MXMatrix;
template <typename elem_type> class MXColVector;
template <typename elem_type> class MXRowVector;
template <typename elem_type> class MXSymmetricMatrix;
template <typename elem_type> class MXDiagonalMatrix;
template <typename elem_type> class MXIdentityMatrix;
template <typename elem_type, typename wT> class MXSubView;
template <typename T1, typename op_type> class MXOp;
template <typename elem_type, typename wT, bool simpleType> class MXCallManager;
template <typename elem_type, typename wT> class MXInsertManager;

namespace detail {

// Element proxies: plain references for dense storage, guarded stores elsewhere.
template <typename wT> struct simple_element : std::true_type {};
// The primary template answers true, so a further kind without a plain slot for each element needs
// its own specialisation here. The answer becomes the last template argument of MXCallManager.
template <typename eT> struct simple_element<MXSymmetricMatrix<eT>> : std::false_type {};
template <typename eT> struct simple_element<MXDiagonalMatrix<eT>> : std::false_type {};
template <typename eT> struct simple_element<MXIdentityMatrix<eT>> : std::false_type {};

// True only when the outermost operation is a matrix product; a sum that contains a product gives
// false. AsScalar uses it to choose its route.
template <typename T> struct is_times_glue : std::false_type {};
template <typename T1, typename T2>
struct is_times_glue<arma::Glue<T1, T2, arma::glue_times>> : std::true_type {};

// Block bounds: 1 <= first, first - 1 <= last <= size.
inline bool valid_range(int first, int last, arma::uword size)
{
  // last == first - 1 means an empty block, so with size 5 the range 6..5 is valid and 7..6 is
  // not. The first two tests ensure last >= 0 before the cast to unsigned, where a negative value
  // would turn into a huge one.
  return first >= 1 && last >= first - 1 && static_cast<arma::uword>(last) <= size;
}

}  // namespace detail

// An empty range in either direction makes an empty block in both.
inline void FixSubviewIndices(int& first_row, int& last_row, int& first_col, int& last_col)
{
  // Changes the caller's variables: rows 3..2 with columns 1..4 become rows 3..2 with columns
  // 1..0. A last index further below first - 1 does not count as empty and stays as it is, for
  // valid_range to reject.
  if (last_row == first_row - 1 || last_col == first_col - 1) {
    last_row = first_row - 1;
    last_col = first_col - 1;
  }
}

// Common base of every matrix kind, view and expression. wT is the derived
// wrapper, aT the Armadillo type that holds the data or describes the computation.
template <typename elem_type, typename wT, typename aT>
class MXBase
{
public:
  typedef aT mx_arma_type;
  typedef wT mx_wrapper_type;
  static constexpr bool isMat = std::is_same_v<aT, arma::Mat<elem_type>>;

  // The static casts rely on wT being the class that derives from this MXBase. The Armadillo
  // reference is reached through wT because MXBase itself is unrelated to aT.
  const wT& get_wt_ref() const { return static_cast<const wT&>(*this); }
  wT& get_wt_ref() { return static_cast<wT&>(*this); }
  const aT& get_at_ref() const { return static_cast<const aT&>(get_wt_ref()); }
  aT& get_at_ref() { return static_cast<aT&>(get_wt_ref()); }

  // The dense form: the object's own matrix for the kinds, a fresh evaluation otherwise.
  decltype(auto) eval() const
  {
    // With decltype(auto), this branch returns a const reference and copies nothing. Callers bind
    // the result to const auto&, which also keeps a freshly evaluated matrix alive for as long as
    // they use it.
    if constexpr (isMat)
      return get_at_ref();
    else
      return detail::evaluate(get_at_ref());
  }

  int Nrows() const
  {
    // A matrix and a subview store their size. Other expressions are asked through an Armadillo
    // Proxy, which may have to compute the expression, a product for instance, so this call is not
    // always cheap. Building the proxy can also throw on mismatched sizes, hence the error
    // translation. Ncols works the same way.
    if constexpr (isMat || std::is_same_v<aT, arma::subview<elem_type>>)
      return static_cast<int>(get_at_ref().n_rows);
    else
      return detail::translating_errors([this] {
        const arma::Proxy<aT> P(get_at_ref());
        return static_cast<int>(P.get_n_rows());
      });
  }

  int Ncols() const
  {
    if constexpr (isMat || std::is_same_v<aT, arma::subview<elem_type>>)
      return static_cast<int>(get_at_ref().n_cols);
    else
      return detail::translating_errors([this] {
        const arma::Proxy<aT> P(get_at_ref());
        return static_cast<int>(P.get_n_cols());
      });
  }

  // ---- the fifteen reductions, in their fixed order ------------------------

  virtual int Storage() const { return static_cast<int>(eval().n_elem); }
  // The matrixel:: prefix is needed, because the bare name would find this member, which takes no
  // argument. Being virtual, these can be overridden by a kind that knows a shorter way. On an
  // expression each call evaluates it anew, so several reductions are cheaper on a stored matrix.
  virtual elem_type Minimum() const { return matrixel::Minimum(eval()); }
  virtual elem_type Maximum() const { return matrixel::Maximum(eval()); }
  virtual elem_type MinimumAbsoluteValue() const { return matrixel::MinimumAbsoluteValue(eval()); }
  virtual elem_type MaximumAbsoluteValue() const { return matrixel::MaximumAbsoluteValue(eval()); }
  virtual elem_type SumSquare() const { return matrixel::SumSquare(eval()); }
  virtual elem_type SumAbsoluteValue() const { return matrixel::SumAbsoluteValue(eval()); }
  virtual elem_type Sum() const { return matrixel::Sum(eval()); }
  virtual elem_type Trace() const { return matrixel::Trace(eval()); }
  virtual elem_type Norm1() const { return matrixel::Norm1(eval()); }
  virtual elem_type NormInfinity() const { return matrixel::NormInfinity(eval()); }
  // Goes through the virtual SumSquare, so a kind that overrides that one gets a matching norm.
  virtual elem_type NormFrobenius() const { return std::sqrt(SumSquare()); }
  virtual elem_type Determinant() const { return arma::det(eval()); }
  virtual MXLogAndSign<elem_type> LogDeterminant() const { return matrixel::LogDeterminant(eval()); }
  // Exact comparison: -0.0 counts as zero, NaN never does; no elements is zero.
  virtual bool IsZero() const
  {
    // The empty case is tested first, so it counts as zero without asking is_zero.
    const auto& m = eval();
    return m.n_elem == 0 || m.is_zero(elem_type(0));
  }

  // Smallest element; i receives its 1-based row-major position (first in storage order).
  elem_type Minimum1(int& i) const
  {
    return located(i, [](const arma::Mat<elem_type>& m, arma::uword& p) { return m.min(p); });
  }

  // The same with positions: 1-based row-major index, or row and column.
  elem_type Maximum1(int& i) const { return located(i, [](const arma::Mat<elem_type>& m, arma::uword& p) { return m.max(p); }); }
  elem_type MinimumAbsoluteValue1(int& i) const
  {
    // The returned value is the absolute one, not the signed element. abs keeps the layout, so p
    // is still the position in m.
    return located(i, [](const arma::Mat<elem_type>& m, arma::uword& p) { return arma::Mat<elem_type>(arma::abs(m)).min(p); });
  }
  elem_type MaximumAbsoluteValue1(int& i) const
  {
    return located(i, [](const arma::Mat<elem_type>& m, arma::uword& p) { return arma::Mat<elem_type>(arma::abs(m)).max(p); });
  }
  // The two-index forms run the one-index search through a member pointer and split its result, so
  // both report the same element when there are ties.
  elem_type Minimum2(int& r, int& c) const { return two_index(&MXBase::Minimum1, r, c); }
  elem_type Maximum2(int& r, int& c) const { return two_index(&MXBase::Maximum1, r, c); }
  elem_type MinimumAbsoluteValue2(int& r, int& c) const { return two_index(&MXBase::MinimumAbsoluteValue1, r, c); }
  elem_type MaximumAbsoluteValue2(int& r, int& c) const { return two_index(&MXBase::MaximumAbsoluteValue1, r, c); }

  // ---- element access (1-based; element() is 0-based) --------------------

  elem_type operator()(int i) const { return lookup1D(get_wt_ref(), i); }
  elem_type operator()(int r, int c) const { return lookup2D(get_wt_ref(), r, c); }
  auto operator()(int i)
  {
    return MXCallManager<elem_type, wT, detail::simple_element<wT>::value>(get_wt_ref(), i);
  }
  auto operator()(int r, int c)
  {
    return MXCallManager<elem_type, wT, detail::simple_element<wT>::value>(get_wt_ref(), r, c);
  }
  // Shifts to the 1-based operators, which do the rest: element(0) is (*this)(1), and element(1,
  // 2) is (*this)(2, 3).
  elem_type element(int k) const { return (*this)(k + 1); }
  elem_type element(int r, int c) const { return (*this)(r + 1, c + 1); }
  auto element(int k) { return (*this)(k + 1); }
  auto element(int r, int c) { return (*this)(r + 1, c + 1); }

  // ---- value lists, resizing, joining --------------------------------------

  auto operator<<(elem_type v) { return MXInsertManager<elem_type, wT>(get_wt_ref(), v); }
  // Converts the int before the list starts. With elem_type int this overload would repeat the one
  // above, so the class cannot be instantiated for int.
  auto operator<<(int v) { return MXInsertManager<elem_type, wT>(get_wt_ref(), elem_type(v)); }

  // Fills the whole matrix, row by row, from p[0] .. p[Storage() - 1].
  template <typename P,
            std::enable_if_t<std::is_pointer_v<P> && std::is_convertible_v<P, const elem_type*>, int> = 0>
  void operator<<(P p)
  {
    fill_from(p, static_cast<std::size_t>(Storage()));
  }

  // As the pointer form, but never reads past the array: a shorter array is a short list.
  template <std::size_t N>
  void operator<<(const elem_type (&a)[N])
  {
    // fill_from takes the smaller of N and Storage(), so surplus array elements are ignored.
    fill_from(a, N);
  }

  void ReSize(int r, int c)
  {
    // Checked only when ReSize is actually used, so views and expressions can still inherit it.
    // set_size neither keeps nor clears the old elements, so they have to be filled afterwards.
    static_assert(isMat, "ReSize needs a matrix");
    mat().set_size(static_cast<arma::uword>(r), static_cast<arma::uword>(c));
  }

  elem_type AsScalar() const
  {
    // Hands a product to Armadillo unevaluated, so that as_scalar can reduce a row times a column
    // without forming intermediate matrices.
    if constexpr (detail::is_times_glue<aT>::value) {
      return detail::translating_errors([this] { return elem_type(arma::as_scalar(get_at_ref())); });
    } else {
      const auto& m = eval();
      // Rejects an empty result as well as one with several elements.
      if (m.n_elem != 1)
        throw std::logic_error("as_scalar(): expression doesn't evaluate to exactly one element");
      return m[0];
    }
  }

  // All elements as one row (row by row) or one column (column by column), unevaluated.
  MXOp<aT, arma::op_vectorise_all> AsRow() const;
  // AsRow has the same return type, so the direction is a value carried by the returned object
  // rather than part of its type.
  MXOp<aT, arma::op_vectorise_all> AsColumn() const;

  template <typename T>
  wT& operator|=(const arma::Base<elem_type, T>& B)
  {
    static_assert(isMat, "only a matrix grows");
    // Inserting at n_cols appends on the right. B needs as many rows as a non-empty matrix already
    // has; otherwise Armadillo throws and the error is translated. operator&= does the same below
    // the last row, where the column counts must agree.
    detail::translating_errors([&]() -> void { mat().insert_cols(mat().n_cols, B.get_ref()); });
    return get_wt_ref();
  }

  template <typename T>
  wT& operator&=(const arma::Base<elem_type, T>& B)
  {
    static_assert(isMat, "only a matrix grows");
    detail::translating_errors([&]() -> void { mat().insert_rows(mat().n_rows, B.get_ref()); });
    return get_wt_ref();
  }

  // ---- views (1-based, inclusive) ------------------------------------------

  MXSubView<elem_type, MXMatrix<elem_type>> SubMatrix(int first_row, int last_row, int first_col,
                                                      int last_col) const;
  MXSubView<elem_type, MXMatrix<elem_type>> SymSubMatrix(int first, int last) const
  {
    return SubMatrix(first, last, first, last);
  }
  // The full width comes from Ncols(). Without columns that gives the range 1..0, which counts as
  // empty by the rule in valid_range.
  MXSubView<elem_type, MXMatrix<elem_type>> Rows(int first, int last) const
  {
    return SubMatrix(first, last, 1, Ncols());
  }
  MXSubView<elem_type, MXMatrix<elem_type>> Columns(int first, int last) const
  {
    return SubMatrix(1, Nrows(), first, last);
  }
  MXSubView<elem_type, MXMatrix<elem_type>> Row(int i) const { return SubMatrix(i, i, 1, Ncols()); }
  MXSubView<elem_type, MXMatrix<elem_type>> Column(int j) const { return SubMatrix(1, Nrows(), j, j); }

  // ---- transposes ------------------------------------------------------------

  MXOp<aT, arma::op_htrans> t() const;
  MXOp<aT, arma::op_htrans> Transpose() const;
  // The type nests a flip of the rows inside a flip of the columns, so the first element trades
  // places with the last.
  MXOp<arma::Op<aT, arma::op_flipud>, arma::op_fliplr> Reverse() const;

  // ---- further NEWMAT names ------------------------------------------------

  elem_type* Store() { return mat().memptr(); }
  // Points at column-major storage, so its offsets differ from the positions that Minimum1
  // reports: in a 2 x 3 matrix, Store()[1] is row 2, column 1, which is position 4.
  const elem_type* Store() const { return get_at_ref().memptr(); }
  // This and the next two do nothing: no memory is freed and the object stays usable.
  void Release() const {}
  void ReleaseAndDelete() const {}
  void ForReturn() const {}
  // Returns the object itself without computing anything, unlike eval().
  const wT& Evaluate() const { return get_wt_ref(); }
  void CleanUp() { mat().reset(); }

protected:
  // Protected, so an MXBase exists only as part of a derived object. The destructor is not
  // virtual, and being protected it keeps outside code from deleting through a base pointer.
  MXBase() = default;
  MXBase(const MXBase&) = default;
  MXBase& operator=(const MXBase&) = default;
  ~MXBase() = default;

  // Compiles only where aT is an Armadillo matrix; the members that change size depend on it.
  arma::Mat<elem_type>& mat() { return get_at_ref(); }

  // find(m, p) gives the value and its storage position p; i gets the row-major number.
  template <typename Find>
  elem_type located(int& i, Find find) const
  {
    const auto& m = eval();
    arma::uword p = 0;
    const elem_type v = find(m, p);
    // p runs down the columns. In a 2 x 3 matrix p = 3 gives r = 1 and c = 1, so i = 1 * 3 + 1 + 1
    // = 5.
    const arma::uword r = p % m.n_rows;
    const arma::uword c = p / m.n_rows;
    i = static_cast<int>(r * m.n_cols + c + 1);
    return v;
  }

  elem_type two_index(elem_type (MXBase::*one_index)(int&) const, int& r, int& c) const
  {
    int i = 0;
    const elem_type v = (this->*one_index)(i);
    const int n = Ncols();
    // Undoes the numbering of located: with 3 columns, i = 5 gives row 4 / 3 + 1 = 2 and column 4
    // % 3 + 1 = 2.
    r = (i - 1) / n + 1;
    c = (i - 1) % n + 1;
    return v;
  }

  template <typename P>
  void fill_from(const P& p, std::size_t available)
  {
    const std::size_t needed = static_cast<std::size_t>(Storage());
    // Has to come before the list is started, which reads p[0] and needs an element to put it in.
    if (needed == 0) detail::index_error();
    const std::size_t n = available < needed ? available : needed;
    // The constructor takes the first value, so the loop goes on from index 1.
    MXInsertManager<elem_type, wT> list(get_wt_ref(), p[0]);
    for (std::size_t k = 1; k < n; ++k) list << p[k];
  }
};

}  // namespace matrixel

#include "matrixel/operator_call.h"
#include "matrixel/operator_insert.h"
#include "matrixel/subview.h"
#include "matrixel/exprs.h"

#endif
