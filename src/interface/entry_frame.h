// The frame every registered routine runs in: Rcpp's random-number scope,
// argument views converted in list order, one model call, the result wrapped
// and protected, and any exception turned into an R error condition.
#ifndef QUORVEX_ENTRY_FRAME_H
#define QUORVEX_ENTRY_FRAME_H

#include "host.h"
#include "settings.h"

#include <string>

namespace quorvex {

// Views on R memory for matrices, vectors and cubes (a copy only when R has
// to coerce), scalars by value; the conversions and their error conditions
// are those of Rcpp and RcppArmadillo.
template <typename T>
using Argument = typename Rcpp::traits::input_parameter<T>::type;

// A count: an R double of length 1, truncated toward zero. Values that do not
// fit an unsigned 32-bit integer (negative, not finite, too large) are
// rejected here, naming the argument, before any model code runs.
class Count_Argument {
 public:
  Count_Argument(SEXP object, const char* name) {
    const double value = Rcpp::as<double>(object);
    if (!(value > -1.0 && value < 4294967296.0))
      throw std::invalid_argument(std::string(name) +
                                  " must be a whole number from 0 to 4294967295, got " +
                                  std::to_string(value));
    count_ = static_cast<arma::uword>(value);
  }
  operator const arma::uword&() const { return count_; }

 private:
  arma::uword count_;
};

// Runs `body` (conversions, the model call and the result conversion) inside
// the frame. `body` returns the protected result.
//
// The result is declared before the random-number scope, so it is destroyed
// after it: leaving the scope writes .Random.seed back, which allocates and
// may collect garbage, and an unprotected result would be freed while R is
// about to receive it.
template <typename Body>
SEXP Entry_Frame(Body body) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  try {
    result = body();
    return result;
  } catch (const Fit_Interrupted&) {
    // The fit stopped at the user's request: R's own interrupt, raised
    // once the C++ stack is unwound.
    throw Rcpp::internal::InterruptedException();
  }
  END_RCPP
}

}  // namespace quorvex

#endif
