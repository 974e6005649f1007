// Where a sparsity path stops: the lasso on the whole data, fitted from the
// largest penalty down, ends once the share of the deviance it explains
// reaches its ceiling or stops growing; smaller penalties fit the noise at
// a growing cost and change nothing a user could choose.
#include "paths.h"

#include <algorithm>

namespace {

// The weighted mean square of the residuals of model 0 on the standardised
// scale. A dense copy holds its rows times the roots of their weights, so
// its plain mean square is the weighted one; its residuals are rebuilt from
// the coefficients in use (the cached sweep keeps gradients instead).
double Residual_Mean_Square(const Grid_Data& data, const Grid_Point& point) {
  const Standardised_Data& s = data.standardised;
  if (s.Kind() == Representation::Sparse) {
    const Standardised_Sparse& sparse = s.As<Standardised_Sparse>();
    const arma::vec residual = point.residuals.col(0);
    return arma::dot(sparse.row_weights, arma::square(residual)) / sparse.count;
  }
  const arma::mat& z = s.As<arma::mat>();
  arma::vec residual = s.y;
  for (arma::uword j = 0; j < z.n_cols; ++j) {
    const double b = point.betas(j, 0) * data.sd_ratio(j);  // back to the standardised scale
    if (b != 0) residual -= b * z.col(j);
  }
  return arma::dot(residual, residual) / static_cast<double>(z.n_rows);
}

double Mean_Square_Of_Y(const Grid_Data& data) {
  const Standardised_Data& s = data.standardised;
  if (s.Kind() == Representation::Sparse) {
    const Standardised_Sparse& sparse = s.As<Standardised_Sparse>();
    return arma::dot(sparse.row_weights, arma::square(s.y)) / sparse.count;
  }
  return arma::dot(s.y, s.y) / static_cast<double>(s.y.n_elem);
}

}  // namespace

arma::uword Path_Start(const Grid_Data& data, const arma::vec& grid,
                       const Solver_Settings& settings, const Path_Stop_Rule& rule,
                       bool* at_floor, const std::function<bool(arma::uword)>& give_up) {
  if (at_floor != nullptr) *at_floor = false;
  const Standardised_Data& s = data.standardised;
  if (grid.n_elem == 0 ||
      !(s.Kind() == Representation::Dense || s.Kind() == Representation::Sparse))
    return 0;
  const double total = Mean_Square_Of_Y(data);
  if (!(total > 0) || !std::isfinite(total)) return 0;
  Solver_Settings lasso = settings;
  lasso.num_models = 1;  // without diversity every model is this one
  arma::uword first = 0, fitted = 0;
  double explained_before = 0;
  Fit_Grid_Points(data, Penalty_Path::Sparsity, grid, 0.0, lasso, [&](const Grid_Point& point) {
    ++fitted;
    first = point.index;
    const double explained = 1 - Residual_Mean_Square(data, point) / total;
    const bool full = explained >= rule.max_explained;
    const bool still = explained - explained_before < rule.min_gain * explained;
    explained_before = explained;
    if (fitted >= rule.min_points && (full || still)) {
      *point.stop = true;
      if (at_floor != nullptr) *at_floor = point.index == 0;
    } else if (give_up && give_up(point.index)) {
      *point.stop = true;
    }
  });
  return first;
}
