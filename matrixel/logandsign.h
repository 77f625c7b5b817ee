/*
 * Works on the logarithm and the sign apart, so products and powers stay representable where the
 * plain number would overflow; only Value() goes back through exp.
 */
#ifndef MATRIXEL_LOGANDSIGN_H
#define MATRIXEL_LOGANDSIGN_H

#include <cmath>

namespace matrixel {

// A number held as sign * exp(log_value); a sign of 0 marks a failed computation.
template <typename elem_type>
class MXLogAndSign
{
public:
  elem_type log_value;
  int sign;

  MXLogAndSign() : log_value(0), sign(1) {}

  explicit MXLogAndSign(elem_type value)
    : log_value(std::log(std::abs(value))), sign(value < 0 ? -1 : 1)
  {
  }

  MXLogAndSign(elem_type log_val, int s) : log_value(log_val), sign(s) {}

  void operator*=(elem_type factor)
  {
    if (factor < 0) sign = -sign;
    log_value += std::log(std::abs(factor));
  }

  void PowEq(int k)
  {
    // An even power loses the sign, so -2 with k = 2 gives exp(2 log 2) = 4, while the failure
    // mark 0 survives.
    if (k % 2 == 0 && sign != 0) sign = 1;
    log_value *= k;
  }

  void ChangeSign() { sign = -sign; }

  elem_type LogValue() const { return log_value; }
  int Sign() const { return sign; }
  elem_type Value() const { return sign * std::exp(log_value); }
};

}  // namespace matrixel

#endif
