// The frame every registered routine runs in: Rcpp's random-number scope,
// argument views converted in list order, one model call, the result wrapped
// and protected, and any exception turned into an R error condition.
#ifndef QUORVEX_ENTRY_FRAME_H
#define QUORVEX_ENTRY_FRAME_H

#include "host.h"
#include "settings.h"
#include "solver.h"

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

// What is wrong with the structure of the "dgCMatrix" x, as a phrase (""
// when nothing): its slots' types and lengths, column starts from 0, not
// decreasing and ending at the number of values, row indices in range and
// increasing within each column, and with `finite_values` its values finite.
// One pass over the slots, nothing copied (sparse_check.cpp).
std::string Sparse_Problem(SEXP x, bool finite_values);

// A "dgCMatrix" viewed in R's memory, not copied: its slots are held (and
// so protected) by the argument, and its 32-bit row indices and column
// starts have the layout of the matrix library's index words. Its structure
// and values are checked first (Sparse_Problem); the error names the
// argument (`name`).
class Sparse_Argument {
 public:
  Sparse_Argument(SEXP x, const char* name) : object_(Checked(x, name)) {
    static_assert(sizeof(arma::uword) == sizeof(int), "R's indices are the index words");
    rows_ = object_.slot("i");
    starts_ = object_.slot("p");
    values_ = object_.slot("x");
    const Rcpp::IntegerVector dim = object_.slot("Dim");
    view_.n_rows = static_cast<arma::uword>(dim[0]);
    view_.n_cols = static_cast<arma::uword>(dim[1]);
    view_.col_ptrs = reinterpret_cast<const arma::uword*>(starts_.begin());
    view_.row_indices = reinterpret_cast<const arma::uword*>(rows_.begin());
    view_.values = values_.begin();
  }
  const Sparse_View& View() const { return view_; }
  static bool Is_Sparse(SEXP x) { return Rf_isS4(x) && Rf_inherits(x, "dgCMatrix"); }

 private:
  static SEXP Checked(SEXP x, const char* name) {
    const std::string problem = Sparse_Problem(x, true);
    if (!problem.empty())
      throw std::invalid_argument(std::string(name) + " is not a well-formed sparse matrix (" +
                                  "dgCMatrix): " + problem);
    return x;
  }
  Rcpp::S4 object_;
  Rcpp::IntegerVector rows_, starts_;
  Rcpp::NumericVector values_;
  Sparse_View view_;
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
