#ifndef MATRIXEL_OPERATOR_INSERT_H
#define MATRIXEL_OPERATOR_INSERT_H

#include <exception>

#include "matrixel/base.h"

namespace matrixel {

// A value list: the matrix is zero-filled, then each value goes to the next
// element in the kind's single-index order (row by row for dense matrices). At the
// end of the statement a list shorter than Storage() raises MXException.
template <typename elem_type, typename wT>
class MXInsertManager
{
public:
  wT& target;
  int count;

  MXInsertManager(wT& t, elem_type first)
    : target(t), count(0), uncaught_(std::uncaught_exceptions())
  {
    static_cast<arma::Mat<elem_type>&>(target).zeros();
    store(first);
  }

  MXInsertManager(const MXInsertManager&) = delete;
  MXInsertManager& operator=(const MXInsertManager&) = delete;

  MXInsertManager& operator<<(elem_type v)
  {
    store(v);
    return *this;
  }

  ~MXInsertManager() noexcept(false)
  {
    if (std::uncaught_exceptions() == uncaught_ && count != target.Storage())
      throw MXException(detail::too_short_message);
  }

private:
  int uncaught_;

  void store(elem_type v)
  {
    target(count + 1) = v;
    ++count;
  }
};

}  // namespace matrixel

#endif
