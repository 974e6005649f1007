// Standardisation and fitting along one penalty grid.
//
// Convention shared with the main driver: means, standard deviations
// normalised by n (not n - 1), every column centred first and then divided.
// Coefficients go back to the scale of x and y by division by sd_x / sd_y.
#include "fast_paths.h"
#include "selection.h"
#include "solver.h"

#include <algorithm>
#include <cmath>

namespace {

// mu_x and sd_x of x, then x centred and divided in place.
void Standardise_In_Place(arma::mat& x, arma::mat& mu_x, arma::mat& sd_x) {
  mu_x = arma::mean(x, 0);
  sd_x = arma::stddev(x, 1, 0);
  x.each_row() -= mu_x;
  x.each_row() /= sd_x;
}

bool All_Finite_And_Non_Negative(const arma::vec& values) {
  for (const double value : values)
    if (!(value >= 0) || !std::isfinite(value)) return false;
  return true;
}

}  // namespace

void Standardise_Columns(const arma::mat& x, arma::mat& x_std, arma::mat& mu_x,
                         arma::mat& sd_x) {
  x_std = x;
  Standardise_In_Place(x_std, mu_x, sd_x);
}

Grid_Data Standardise_Grid_Data(arma::mat&& x, const arma::vec& y) {
  Grid_Data data;
  data.x_std = std::move(x);
  arma::mat sd_x;
  Standardise_In_Place(data.x_std, data.mu_x, sd_x);
  data.y_mean = arma::mean(y);
  data.y_std = y - data.y_mean;
  const double sd_y = arma::stddev(data.y_std, 1);
  data.y_std /= sd_y;
  data.sd_ratio = arma::vectorise(sd_x / sd_y);
  return data;
}

arma::vec Log_Spaced_Grid(const double& upper, const double& eps,
                          const arma::uword& num) {
  const arma::uword count = num < 2 ? 1 : num;
  return arma::exp(arma::linspace<arma::vec>(std::log(eps * upper), std::log(upper), count));
}

void Fit_Grid_Points(const Grid_Data& data, const Penalty_Path& along,
                     const arma::vec& lambdas_grid, const double& lambda_fixed,
                     const Solver_Settings& settings, const Grid_Visitor& visit) {
  const arma::mat& x_std = data.x_std;
  const arma::vec& y_std = data.y_std;
  const arma::uword n = x_std.n_rows;
  const arma::uword p = x_std.n_cols;
  const arma::uword G = settings.num_models;
  const arma::uword L = lambdas_grid.n_elem;

  arma::mat betas(p, G, arma::fill::zeros);
  arma::mat current_res(n, G, arma::fill::zeros);
  current_res.each_col() = y_std;  // residuals of all-zero coefficients; checks length(y) == n
  if (settings.trace != nullptr) ++settings.trace->grid_fits;
  if (L == 0) return;

  // The bounds of the screened sweep and the bookkeeping by changed rows
  // hold for finite data and finite levels >= 0 with a denominator >= 1.
  const double alpha = settings.alpha;
  const bool sane = alpha >= 0 && alpha <= 1 && All_Finite_And_Non_Negative(lambdas_grid) &&
                    All_Finite_And_Non_Negative(arma::vec{lambda_fixed}) &&
                    x_std.is_finite() && y_std.is_finite();
  Solver_State state;
  Start_Solver_State(state, settings, x_std, current_res, betas, sane);
  arma::mat betas_start, scaled;
  bool stop = false;

  // Largest penalty first (for ascending grids): each fit warm-starts the next.
  for (arma::uword j = L; j-- > 0;) {
    const bool over_sparsity = along == Penalty_Path::Sparsity;
    const double lambda_sparsity = over_sparsity ? lambdas_grid(j) : lambda_fixed;
    const double lambda_diversity = over_sparsity ? lambda_fixed : lambdas_grid(j);
    if (state.mode == Sweep_Mode::Cached) betas_start = betas;
    arma::uword cycles = Solve(x_std, y_std, lambda_sparsity, lambda_diversity, settings, state,
                               current_res, betas);
    if (state.mode == Sweep_Mode::Cached && cycles == 0) {
      // More variables in use than the cache holds: this point again, from
      // the same start, along the residuals, and so on to the end.
      if (settings.trace != nullptr) settings.trace->cross_products += state.cache.computed;
      betas = betas_start;
      current_res.each_col() = y_std;
      current_res -= x_std * betas;
      Solver_Settings fallback = settings;
      fallback.mode = Sweep_Mode::Screened;
      state = Solver_State();
      Start_Solver_State(state, fallback, x_std, current_res, betas, sane);
      cycles = Solve(x_std, y_std, lambda_sparsity, lambda_diversity, fallback, state,
                     current_res, betas);
    }
    if (settings.trace != nullptr && state.mode == Sweep_Mode::Cached)
      ++settings.trace->cached_points;
    scaled = betas;
    // As in prediction: no broadcast over columns without rows (p = 0).
    if (p > 0) scaled.each_col() /= data.sd_ratio;
    visit(Grid_Point{j, cycles, scaled, &stop});
    if (settings.control != nullptr) ++settings.control->points_done;
    if (stop) break;
  }
  if (settings.trace != nullptr && state.mode == Sweep_Mode::Cached)
    settings.trace->cross_products += state.cache.computed;
}

arma::cube Fit_Grid(const arma::mat& x, const arma::vec& y, const Penalty_Path& along,
                    const arma::vec& lambdas_grid, const double& lambda_fixed,
                    const Solver_Settings& settings, const Grid_Visitor* visit) {
  const Grid_Data data = Standardise_Grid_Data(arma::mat(x), y);
  arma::cube betas_grid;
  bool allocated = false;
  Fit_Grid_Points(data, along, lambdas_grid, lambda_fixed, settings,
                  [&](const Grid_Point& point) {
                    if (!allocated) {
                      betas_grid.zeros(point.betas.n_rows, point.betas.n_cols,
                                       lambdas_grid.n_elem);
                      allocated = true;
                    }
                    betas_grid.slice(point.index) = point.betas;
                    if (visit != nullptr) (*visit)(point);
                  });
  if (!allocated) betas_grid.zeros(x.n_cols, settings.num_models, lambdas_grid.n_elem);
  return betas_grid;
}

arma::cube Quorvex_Grid(const arma::mat& x, const arma::vec& y,
                        const int& which_lambda, const arma::vec& lambdas_grid,
                        const double& lambda_fixed, const double& alpha,
                        const arma::uword& num_models, const double& tolerance,
                        const arma::uword& max_iter) {
  const Solver_Settings settings = Routine_Settings(alpha, num_models, tolerance, max_iter);
  return Fit_Grid(x, y, which_lambda == 1 ? Penalty_Path::Sparsity : Penalty_Path::Diversity,
                  lambdas_grid, lambda_fixed, settings);
}
