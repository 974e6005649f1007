// The data preparation of the package's R functions in one pass over the
// columns of x: which columns are constant, the power of two that brings
// each other column (and y) into [1, 2) in absolute value, the scaled copy
// of those columns, and the means and standard deviations of the scaled
// data. Every number is computed with the operations of the R expressions it
// replaces (R's sums and means accumulate in long double), so the fits are
// those of the R code it replaces.
#include "entry_frame.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using quorvex::Argument;
using quorvex::Entry_Frame;

namespace {

// v * 2^k in two steps, as R's times_power_of_two, so that neither power
// leaves the double range.
double Times_Power_Of_Two(const double v, const double k) {
  const double half = std::trunc(k / 2);
  return v * std::ldexp(1.0, static_cast<int>(half)) * std::ldexp(1.0, static_cast<int>(k - half));
}

// The exponent e with max|v| * 2^-e in [1, 2); 0 for zeros.
double Scale_Exponent(const double* v, const arma::uword n) {
  double top = 0;
  for (arma::uword i = 0; i < n; ++i) top = std::max(top, std::abs(v[i]));
  if (top == 0) return 0;
  int exponent = 0;
  std::frexp(top, &exponent);  // top = m 2^exponent, m in [0.5, 1)
  return exponent - 1.0;
}

// R's mean(): a long double sum over n, refined by the mean residual.
double Mean(const double* v, const arma::uword n) {
  long double s = 0;
  for (arma::uword i = 0; i < n; ++i) s += v[i];
  s /= n;
  if (std::isfinite(static_cast<double>(s))) {
    long double t = 0;
    for (arma::uword i = 0; i < n; ++i) t += v[i] - s;
    s += t / n;
  }
  return static_cast<double>(s);
}

// R's colMeans() of one column: a long double sum over n.
double Column_Mean(const double* v, const arma::uword n) {
  long double s = 0;
  for (arma::uword i = 0; i < n; ++i) s += v[i];
  s /= n;
  return static_cast<double>(s);
}

// sqrt(sum((v - mean)^2) / n), the sum in long double as R's sum().
double Standard_Deviation(const double* v, const arma::uword n, const double mean) {
  long double s = 0;
  for (arma::uword i = 0; i < n; ++i) {
    const double d = v[i] - mean;
    s += d * d;
  }
  return std::sqrt(static_cast<double>(s) / static_cast<double>(n));
}

}  // namespace

// x (n x p, finite) and y (n, finite), as the R functions checked them.
extern "C" SEXP _Quorvex_Prepare_Data(SEXP xSEXP, SEXP ySEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x_argument(xSEXP);
    Argument<const arma::vec&> y_argument(ySEXP);
    const arma::mat& x = x_argument;
    const arma::vec& y = y_argument;
    const arma::uword n = x.n_rows, p = x.n_cols;
    if (y.n_elem != n) throw std::invalid_argument("y must have one value per row of x");

    // Constant columns: max - min within 64 ulps of the larger magnitude.
    Rcpp::LogicalVector constant(p);
    arma::uword kept = 0;
    for (arma::uword j = 0; j < p; ++j) {
      const double* column = x.colptr(j);
      bool flat = true;
      if (n > 0) {
        double lo = column[0], hi = column[0];
        for (arma::uword i = 1; i < n; ++i) {
          lo = std::min(lo, column[i]);
          hi = std::max(hi, column[i]);
        }
        flat = hi - lo <= 64 * DBL_EPSILON * std::max(std::abs(lo), std::abs(hi));
      }
      constant[j] = flat;
      if (!flat) ++kept;
    }

    Rcpp::NumericMatrix scaled(n, kept);
    Rcpp::NumericVector exponents(kept), means(kept), sds(kept), constant_means(p - kept);
    for (arma::uword j = 0, k = 0, c = 0; j < p; ++j) {
      const double* column = x.colptr(j);
      if (constant[j]) {
        constant_means[c++] = Column_Mean(column, n);
        continue;
      }
      const double exponent = Scale_Exponent(column, n);
      double* out = scaled.begin() + k * n;
      for (arma::uword i = 0; i < n; ++i) out[i] = Times_Power_Of_Two(column[i], -exponent);
      exponents[k] = exponent;
      means[k] = Column_Mean(out, n);
      sds[k] = Standard_Deviation(out, n, means[k]);
      ++k;
    }
    const double y_exponent = Scale_Exponent(y.memptr(), n);
    Rcpp::NumericVector y_scaled(n);
    for (arma::uword i = 0; i < n; ++i) y_scaled[i] = Times_Power_Of_Two(y[i], -y_exponent);
    const double y_mean = Mean(y_scaled.begin(), n);
    return Rcpp::List::create(
        Rcpp::Named("x") = scaled, Rcpp::Named("y") = y_scaled,
        Rcpp::Named("x_exponents") = exponents, Rcpp::Named("y_exponent") = y_exponent,
        Rcpp::Named("keep") = !constant, Rcpp::Named("constant_means") = constant_means,
        Rcpp::Named("x_means") = means, Rcpp::Named("x_sds") = sds,
        Rcpp::Named("y_mean") = y_mean,
        Rcpp::Named("y_sd") = Standard_Deviation(y_scaled.begin(), n, y_mean));
  });
}

// The same preparation for a sparse x ("dgCMatrix"), from its non-zeros
// without densifying it, and with the data options' statistics: a column is
// constant when it is on the rows of positive weight (`weights`, NULL for
// all rows, rescaled to sum to n), and the means and standard deviations
// are weighted, about 0 without intercept, as data_scales() computes them
// for a dense x. The scaled kept columns come back as the 0-based rows `i`,
// column starts `p` and values `x` of a compressed sparse column matrix.
extern "C" SEXP _Quorvex_Prepare_Sparse_Data(SEXP xSEXP, SEXP ySEXP, SEXP weightsSEXP,
                                             SEXP interceptSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    const quorvex::Sparse_Argument x_argument(xSEXP, "x");
    const Sparse_View& x = x_argument.View();
    Argument<const arma::vec&> y_argument(ySEXP);
    const arma::vec& y = y_argument;
    const bool intercept = Rcpp::as<bool>(interceptSEXP);
    const arma::uword n = x.n_rows, p = x.n_cols;
    if (y.n_elem != n) throw std::invalid_argument("y must have one value per row of x");
    arma::vec w(n, arma::fill::ones);
    if (!Rf_isNull(weightsSEXP)) w = Rcpp::as<arma::vec>(weightsSEXP);
    if (w.n_elem != n) throw std::invalid_argument("weights must have one value per row of x");
    arma::uword weighted_rows = 0;
    for (arma::uword i = 0; i < n; ++i)
      if (w[i] > 0) ++weighted_rows;
    const long double weight_total = arma::accu(w);

    // Constant columns on the rows of positive weight, as for dense columns.
    Rcpp::LogicalVector constant(p);
    arma::uword kept = 0, kept_values = 0;
    for (arma::uword j = 0; j < p; ++j) {
      arma::uword seen = 0;
      double lo = 0, hi = 0;
      for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k) {
        if (!(w[x.row_indices[k]] > 0)) continue;
        const double v = x.values[k];
        if (seen == 0) lo = hi = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ++seen;
      }
      if (seen < weighted_rows) {  // some weighted row holds a zero
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
      }
      const bool flat = weighted_rows == 0 ||
                        hi - lo <= 64 * DBL_EPSILON * std::max(std::abs(lo), std::abs(hi));
      constant[j] = flat;
      if (!flat) {
        ++kept;
        kept_values += x.col_ptrs[j + 1] - x.col_ptrs[j];
      }
    }

    Rcpp::IntegerVector rows(kept_values), starts(kept + 1);
    Rcpp::NumericVector values(kept_values);
    Rcpp::NumericVector exponents(kept), means(kept), sds(kept), constant_means(p - kept);
    arma::uword at = 0;
    for (arma::uword j = 0, k = 0, c = 0; j < p; ++j) {
      const arma::uword first = x.col_ptrs[j], end = x.col_ptrs[j + 1];
      long double sum = 0, weight_of_values = 0;
      if (constant[j]) {
        for (arma::uword e = first; e < end; ++e) sum += x.values[e];
        constant_means[c++] = static_cast<double>(sum / n);
        continue;
      }
      const double exponent = Scale_Exponent(x.values + first, end - first);
      starts[k] = static_cast<int>(at);
      for (arma::uword e = first; e < end; ++e, ++at) {
        const double v = Times_Power_Of_Two(x.values[e], -exponent);
        rows[at] = static_cast<int>(x.row_indices[e]);
        values[at] = v;
        sum += w[x.row_indices[e]] * v;
        weight_of_values += w[x.row_indices[e]];
      }
      const double mean = intercept ? static_cast<double>(sum / n) : 0.0;
      long double squares = (weight_total - weight_of_values) * mean * mean;
      for (arma::uword e = starts[k]; e < at; ++e) {
        const double d = values[e] - mean;
        squares += w[rows[e]] * d * d;
      }
      exponents[k] = exponent;
      means[k] = mean;
      sds[k] = std::sqrt(static_cast<double>(squares) / static_cast<double>(n));
      ++k;
    }
    starts[kept] = static_cast<int>(at);
    const double y_exponent = Scale_Exponent(y.memptr(), n);
    Rcpp::NumericVector y_scaled(n);
    long double y_sum = 0;
    for (arma::uword i = 0; i < n; ++i) {
      y_scaled[i] = Times_Power_Of_Two(y[i], -y_exponent);
      y_sum += w[i] * y_scaled[i];
    }
    const double y_mean = intercept ? static_cast<double>(y_sum / n) : 0.0;
    long double y_squares = 0;
    for (arma::uword i = 0; i < n; ++i) {
      const double d = y_scaled[i] - y_mean;
      y_squares += w[i] * d * d;
    }
    return Rcpp::List::create(
        Rcpp::Named("x") = Rcpp::List::create(Rcpp::Named("i") = rows, Rcpp::Named("p") = starts,
                                              Rcpp::Named("x") = values),
        Rcpp::Named("y") = y_scaled, Rcpp::Named("x_exponents") = exponents,
        Rcpp::Named("y_exponent") = y_exponent, Rcpp::Named("keep") = !constant,
        Rcpp::Named("constant_means") = constant_means, Rcpp::Named("x_means") = means,
        Rcpp::Named("x_sds") = sds, Rcpp::Named("y_mean") = y_mean,
        Rcpp::Named("y_sd") = std::sqrt(static_cast<double>(y_squares) / static_cast<double>(n)));
  });
}
