#ifndef MATRIXEL_FUNCTION_FFT_H
#define MATRIXEL_FUNCTION_FFT_H

#include <complex>

#include "matrixel/vector.h"

namespace matrixel {

namespace detail {

template <typename elem_type>
void split_complex(const arma::Mat<std::complex<elem_type>>& z, MXColVector<elem_type>& re, MXColVector<elem_type>& im)
{
  re = arma::Mat<elem_type>(arma::vectorise(arma::real(z)));
  im = arma::Mat<elem_type>(arma::vectorise(arma::imag(z)));
}

}  // namespace detail

// Forward transform of X + iY, unscaled, into F + iG.
template <typename elem_type>
void FFT(const MXColVector<elem_type>& X, const MXColVector<elem_type>& Y, MXColVector<elem_type>& F,
         MXColVector<elem_type>& G)
{
  const arma::Mat<std::complex<elem_type>> z(static_cast<const arma::Mat<elem_type>&>(X),
                                             static_cast<const arma::Mat<elem_type>&>(Y));
  const arma::Mat<std::complex<elem_type>> w = arma::fft(z);
  detail::split_complex(w, F, G);
}

// Inverse transform of F + iG, scaled by 1/n, into X + iY.
template <typename elem_type>
void FFTI(const MXColVector<elem_type>& F, const MXColVector<elem_type>& G, MXColVector<elem_type>& X,
          MXColVector<elem_type>& Y)
{
  const arma::Mat<std::complex<elem_type>> w(static_cast<const arma::Mat<elem_type>&>(F),
                                             static_cast<const arma::Mat<elem_type>&>(G));
  const arma::Mat<std::complex<elem_type>> z = arma::ifft(w);
  detail::split_complex(z, X, Y);
}

// Transform of a real vector of n values: coefficients 0 .. n/2 (integer division).
template <typename elem_type>
void RealFFT(const MXColVector<elem_type>& X, MXColVector<elem_type>& F, MXColVector<elem_type>& G)
{
  const arma::Col<elem_type> x = arma::vectorise(static_cast<const arma::Mat<elem_type>&>(X));
  const arma::Mat<std::complex<elem_type>> w = arma::fft(x);
  const arma::Mat<std::complex<elem_type>> half = w.submat(0, 0, x.n_elem / 2, 0);
  detail::split_complex(half, F, G);
}

}  // namespace matrixel

#endif
