#ifndef MATRIXEL_EXCEPTION_H
#define MATRIXEL_EXCEPTION_H

#include <stdexcept>

namespace matrixel {

// The layer's own error: raised for a value list that ends too short and for a
// writable reference to an off-diagonal element of a diagonal matrix.
class MXException : public std::runtime_error
{
public:
  explicit MXException(const char* message) : std::runtime_error(message) {}
};

namespace detail {

inline constexpr const char* too_short_message = "A list of values was too short";
inline constexpr const char* off_diagonal_message =
  "Attempt to obtain a reference to a non-diagonal element in an MXDiagonalMatrix";

// Element index outside the matrix: the same type and text as Armadillo's own check.
[[noreturn]] inline void index_error()
{
  throw std::out_of_range("Mat::operator(): index out of bounds");
}

// Block bounds outside the matrix.
[[noreturn]] inline void submat_error()
{
  throw std::out_of_range("Mat::submat(): indices out of bounds or incorrectly used");
}

}  // namespace detail
}  // namespace matrixel

#endif
