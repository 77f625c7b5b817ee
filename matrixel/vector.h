#ifndef MATRIXEL_VECTOR_H
#define MATRIXEL_VECTOR_H

#include "matrixel/matrix.h"

namespace matrixel {

// A matrix meant to be n x 1; nothing checks the shape, and assigning a matrix of
// another shape takes that shape.
template <typename elem_type>
class MXColVector : public MXMatrix<elem_type>
{
  typedef MXMatrix<elem_type> matrix;

public:
  MXColVector() {}
  // n = 0 gives an empty 0 x 0 vector.
  explicit MXColVector(int n) : matrix(n, n == 0 ? 0 : 1) {}
  MXColVector(const MXColVector& other) : matrix(other) {}
  MXColVector(MXColVector&& other) noexcept : matrix(std::move(other)) {}
  // Takes over the storage of a returned matrix.
  MXColVector(MXMatrix<elem_type>&& other) : matrix(std::move(other)) {}
  template <typename T>
  MXColVector(const arma::Base<elem_type, T>& X) : matrix(X)
  {
  }
  virtual ~MXColVector() = default;

  MXColVector& operator=(const MXColVector& other) { matrix::operator=(other); return *this; }
  MXColVector& operator=(MXColVector&& other) noexcept { matrix::operator=(std::move(other)); return *this; }
  MXColVector& operator=(MXMatrix<elem_type>&& other) { matrix::operator=(std::move(other)); return *this; }
  template <typename T>
  MXColVector& operator=(const arma::Base<elem_type, T>& X) { matrix::operator=(X); return *this; }
  MXColVector& operator=(elem_type k) { matrix::operator=(k); return *this; }

  // n x 1; n = 0 gives 0 x 1. The values are not kept.
  void ReSize(int n) { this->set_size(static_cast<arma::uword>(n), 1); }
  using matrix::ReSize;
};

// A matrix meant to be 1 x n.
template <typename elem_type>
class MXRowVector : public MXMatrix<elem_type>
{
  typedef MXMatrix<elem_type> matrix;

public:
  MXRowVector() {}
  explicit MXRowVector(int n) : matrix(n == 0 ? 0 : 1, n) {}
  MXRowVector(const MXRowVector& other) : matrix(other) {}
  MXRowVector(MXRowVector&& other) noexcept : matrix(std::move(other)) {}
  // Takes over the storage of a returned matrix.
  MXRowVector(MXMatrix<elem_type>&& other) : matrix(std::move(other)) {}
  template <typename T>
  MXRowVector(const arma::Base<elem_type, T>& X) : matrix(X)
  {
  }
  virtual ~MXRowVector() = default;

  MXRowVector& operator=(const MXRowVector& other) { matrix::operator=(other); return *this; }
  MXRowVector& operator=(MXRowVector&& other) noexcept { matrix::operator=(std::move(other)); return *this; }
  MXRowVector& operator=(MXMatrix<elem_type>&& other) { matrix::operator=(std::move(other)); return *this; }
  template <typename T>
  MXRowVector& operator=(const arma::Base<elem_type, T>& X) { matrix::operator=(X); return *this; }
  MXRowVector& operator=(elem_type k) { matrix::operator=(k); return *this; }

  void ReSize(int n) { this->set_size(1, static_cast<arma::uword>(n)); }
  using matrix::ReSize;
};

}  // namespace matrixel

#endif
