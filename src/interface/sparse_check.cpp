// The structure of a "dgCMatrix" handed to the native routines, checked in
// one pass over its slots before anything reads through them: the R
// functions call it (through _Quorvex_Sparse_Problem) to refuse a malformed
// matrix by the name of their argument, and Sparse_Argument calls it again,
// so that no routine reads outside the vectors it was given whoever calls it.
#include "entry_frame.h"

#include <cmath>
#include <string>

namespace {

std::string Text(const R_xlen_t value) { return std::to_string(static_cast<long long>(value)); }

// The slot `name` of x when it exists and has type `type`, else R_NilValue.
SEXP Slot_Of_Type(SEXP x, const char* name, const SEXPTYPE type) {
  SEXP symbol = Rf_install(name);
  if (!R_has_slot(x, symbol)) return R_NilValue;
  SEXP slot = R_do_slot(x, symbol);
  return TYPEOF(slot) == type ? slot : R_NilValue;
}

}  // namespace

namespace quorvex {

std::string Sparse_Problem(SEXP x, const bool finite_values) {
  if (!(Rf_isS4(x) && Rf_inherits(x, "dgCMatrix"))) return "it is not a dgCMatrix";
  SEXP dim = Slot_Of_Type(x, "Dim", INTSXP);
  SEXP rows = Slot_Of_Type(x, "i", INTSXP);
  SEXP starts = Slot_Of_Type(x, "p", INTSXP);
  SEXP values = Slot_Of_Type(x, "x", REALSXP);
  if (dim == R_NilValue || XLENGTH(dim) != 2)
    return "its dimensions (slot Dim) must be two integers";
  const int n_rows = INTEGER(dim)[0], n_cols = INTEGER(dim)[1];
  if (n_rows == NA_INTEGER || n_cols == NA_INTEGER || n_rows < 0 || n_cols < 0)
    return "its dimensions (slot Dim) must be two integers >= 0";
  if (rows == R_NilValue) return "its row indices (slot i) must be an integer vector";
  if (starts == R_NilValue) return "its column starts (slot p) must be an integer vector";
  if (values == R_NilValue) return "its values (slot x) must be a double vector";
  const R_xlen_t count = XLENGTH(values);
  if (XLENGTH(rows) != count)
    return "it must have one row index (slot i) per value (slot x); it has " +
           Text(XLENGTH(rows)) + " row indices and " + Text(count) + " values";
  if (XLENGTH(starts) != static_cast<R_xlen_t>(n_cols) + 1)
    return "its column starts (slot p) must have one more value than its " + Text(n_cols) +
           " columns; it has " + Text(XLENGTH(starts));
  const int* p = INTEGER(starts);
  const int* i = INTEGER(rows);
  const double* v = REAL(values);
  if (p[0] != 0) return "its column starts (slot p) must begin at 0";
  for (int j = 0; j < n_cols; ++j) {
    const int first = p[j], end = p[j + 1];
    if (end == NA_INTEGER || end < first || end > count)
      return "its column starts (slot p) must not decrease and must end at its " +
             Text(count) + " values; column " + Text(j + 1) + " runs from " + Text(first) +
             " to " + (end == NA_INTEGER ? std::string("NA") : Text(end));
    for (int k = first; k < end; ++k) {
      if (i[k] == NA_INTEGER || i[k] < 0 || i[k] >= n_rows)
        return "its row indices (slot i) must be from 0 to " + Text(n_rows - 1) +
               "; column " + Text(j + 1) + " has " +
               (i[k] == NA_INTEGER ? std::string("NA") : Text(i[k]));
      if (k > first && i[k] <= i[k - 1])
        return "its row indices (slot i) must increase within each column; column " +
               Text(j + 1) + " has " + Text(i[k - 1]) + " before " + Text(i[k]);
      if (finite_values && !std::isfinite(v[k]))
        return "its values (slot x) must not be NA, NaN or infinite; column " + Text(j + 1) +
               " has one";
    }
  }
  if (p[n_cols] != count)
    return "its column starts (slot p) must end at its " + Text(count) + " values; they end at " +
           Text(p[n_cols]);
  return "";
}

}  // namespace quorvex

// The problem of a sparse x (a "dgCMatrix") as a sentence, or NULL when it
// is well formed; its values are not read.
extern "C" SEXP _Quorvex_Sparse_Problem(SEXP xSEXP) {
  return quorvex::Entry_Frame([&]() -> Rcpp::RObject {
    const std::string problem = quorvex::Sparse_Problem(xSEXP, false);
    if (problem.empty()) return R_NilValue;
    return Rcpp::wrap(problem);
  });
}
