// Folds of the residual sweeps on the shared rows of x (see fold_view.h).
//
// With the shared values c_j of the training rows, their row roots v and
// the fold's weights c w_i (c rescales them to sum to the fold's n_f), the
// fold's standardised column sqrt(c w_i) (x_ij - mu_j) / sd_j is
// a_j (c_j - m_j v) with m_j = v' c_j / v' v (0 without intercept) and
// a_j = 1 / sqrt(||c_j - m_j v||^2 / n_f): both follow from the shared
// values alone, and the fold's mean and scale on the data's scale are
// centre_j + scale_j m_j and sqrt(c) scale_j / a_j.
#include "fold_view.h"

#include <cmath>

namespace {

// The values of a fold's column: `split` from `first`, then the rest from
// `second`.
struct Runs {
  const double *first, *second;
  arma::uword split, n;
  double operator[](const arma::uword i) const { return i < split ? first[i] : second[i - split]; }
};

double Dot_Of(const double* v, const Runs& c) {
  double sum = 0;
  for (arma::uword i = 0; i < c.n; ++i) sum += v[i] * c[i];
  return sum;
}

// ||c - m v||^2.
double Spread(const Runs& c, const double m, const double* v) {
  double sum = 0;
  for (arma::uword i = 0; i < c.n; ++i) {
    const double d = c[i] - m * v[i];
    sum += d * d;
  }
  return sum;
}

}  // namespace

Shared_Fold_Rows Share_Fold_Rows(const arma::mat& x, const std::vector<arma::uvec>& folds,
                                 const Data_Options& options) {
  const arma::uword n = x.n_rows, p = x.n_cols, K = folds.size();
  Shared_Fold_Rows shared;
  shared.order.set_size(n);
  shared.start.set_size(K);
  arma::uword position = 0;
  for (arma::uword k = 0; k < K; ++k) {
    shared.start[k] = position;
    for (const arma::uword i : folds[k]) shared.order[position++] = i;
  }
  arma::vec w(n, arma::fill::ones);
  if (options.weights != nullptr)
    w = *options.weights * (static_cast<double>(n) / arma::accu(*options.weights));
  shared.roots.set_size(n);
  for (arma::uword t = 0; t < n; ++t) shared.roots[t] = std::sqrt(w[shared.order[t]]);
  shared.centre.zeros(p);
  shared.scale.ones(p);
  shared.values.set_size(n, p);
  const double count = static_cast<double>(n);
  for (arma::uword j = 0; j < p; ++j) {
    const double* column = x.colptr(j);
    double centre = 0;
    if (options.intercept) {
      for (arma::uword i = 0; i < n; ++i) centre += w[i] * column[i];
      centre /= count;
    }
    double square = 0;
    for (arma::uword i = 0; i < n; ++i) square += w[i] * (column[i] - centre) * (column[i] - centre);
    const double scale = std::sqrt(square / count);
    shared.centre[j] = centre;
    if (scale > 0 && std::isfinite(scale)) shared.scale[j] = scale;
    double* to = shared.values.colptr(j);
    for (arma::uword t = 0; t < n; ++t)
      to[t] = shared.roots[t] * ((column[shared.order[t]] - centre) / shared.scale[j]);
  }
  return shared;
}

bool Fold_From_Shared_Rows(const Shared_Fold_Rows& shared, const arma::vec& y,
                           const arma::uword k,
                           const arma::uvec& columns, const Data_Options& fold_options,
                           Grid_Data& data) {
  const arma::uword n = shared.order.n_elem, p = columns.n_elem;
  // The training rows: positions [0, split), then [split + gap, n).
  const arma::uword split = shared.start[k];
  const arma::uword gap = (k + 1 < shared.start.n_elem ? shared.start[k + 1] : n) - split;
  const arma::uword m = n - gap;
  const auto position = [&](const arma::uword t) { return t < split ? t : t + gap; };
  const double count = static_cast<double>(m);
  arma::vec roots(m);
  for (arma::uword t = 0; t < m; ++t) roots[t] = shared.roots[position(t)];
  const double* v = roots.memptr();
  const double root_square = arma::dot(roots, roots);
  // The fold's weights are c w_i: c = m / sum of the training w_i.
  const double c = count / root_square;
  const bool intercept = fold_options.intercept;

  Standardised_View view;
  view.n_rows = m;
  // (A fold first in the order has its training rows in one run.)
  view.split = split > 0 ? split : m;
  view.gap = split > 0 ? gap : 0;
  const arma::uword offset = split > 0 ? 0 : gap;
  view.columns.resize(p);
  view.scales.set_size(p);
  view.shifts.zeros(p);
  data.mu_x.zeros(1, p);
  arma::rowvec sd_x(p), centred_sd;
  if (!intercept && fold_options.standardize) centred_sd.set_size(p);
  for (arma::uword j = 0; j < p; ++j) {
    const arma::uword column = columns[j];
    view.columns[j] = shared.values.colptr(column) + offset;
    const Runs values{view.columns[j], view.columns[j] + view.split + view.gap, view.split, m};
    const double mean = Dot_Of(v, values) / root_square;
    const double shift = intercept ? mean : 0.0;
    const double spread = Spread(values, shift, v);
    const double scale = 1 / std::sqrt(spread / count);
    if (!(spread > 0) || !std::isfinite(scale)) return false;
    view.shifts[j] = shift;
    view.scales[j] = scale;
    const double centre = shared.centre[column], unit = shared.scale[column];
    if (intercept) data.mu_x[j] = centre + unit * shift;
    sd_x[j] = std::sqrt(c) * unit / scale;
    if (!centred_sd.is_empty())
      centred_sd[j] = std::sqrt(c) * unit * std::sqrt(Spread(values, mean, v) / count);
  }
  view.row_roots = std::move(roots);
  view.finite = view.scales.is_finite() && view.shifts.is_finite();
  data.standardised.x = std::move(view);

  // y on the training rows, in the order of the shared rows.
  arma::vec y_fold(m), w_fold(m);
  for (arma::uword t = 0; t < m; ++t) {
    y_fold[t] = y[shared.order[position(t)]];
    w_fold[t] = c * v[t] * v[t];
  }
  data.y_mean = intercept ? arma::dot(w_fold, y_fold) / count : 0.0;
  arma::vec& y_std = data.standardised.y;
  y_std = y_fold - data.y_mean;
  const double sd_y = std::sqrt(arma::dot(w_fold, arma::square(y_std)) / count);
  y_std /= sd_y;
  y_std %= arma::sqrt(w_fold);
  data.y_sd = sd_y;
  data.sd_ratio = arma::vectorise(sd_x / sd_y);
  const Penalty_Factors& factors = data.standardised.factors =
      Stated_Penalty_Factors(fold_options, sd_x, centred_sd);
  return y_std.is_finite() && factors.sparsity.is_finite() && factors.square.is_finite();
}
