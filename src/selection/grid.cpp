// Standardisation and fitting along one penalty grid.
//
// Convention shared with the main driver: means, standard deviations
// normalised by n (not n - 1), every column centred first and then divided.
// Coefficients go back to the scale of x and y by division by sd_x / sd_y.
#include "fast_paths.h"
#include "selection.h"
#include "solver.h"

#include <algorithm>

void Standardise_Columns(const arma::mat& x, arma::mat& x_std, arma::mat& mu_x,
                         arma::mat& sd_x) {
  mu_x = arma::mean(x, 0);
  sd_x = arma::stddev(x, 1, 0);
  x_std = x;
  x_std.each_row() -= mu_x;
  x_std.each_row() /= sd_x;
}

arma::vec Log_Spaced_Grid(const double& upper, const double& eps,
                          const arma::uword& num) {
  const arma::uword count = num < 2 ? 1 : num;
  return arma::exp(arma::linspace<arma::vec>(std::log(eps * upper), std::log(upper), count));
}

arma::cube Quorvex_Grid_Path(const Sweep_Path& path, const Kernel& kernel,
                             const arma::mat& x, const arma::vec& y,
                             const int& which_lambda, const arma::vec& lambdas_grid,
                             const double& lambda_fixed, const double& alpha,
                             const arma::uword& num_models, const double& tolerance,
                             const arma::uword& max_iter, Grid_Trace* trace) {
  const arma::uword n = x.n_rows;
  const arma::uword p = x.n_cols;
  const arma::uword G = num_models;
  const arma::uword L = lambdas_grid.n_elem;

  arma::mat x_std, mu_x(1, p, arma::fill::zeros), sd_x(1, p, arma::fill::zeros);
  Standardise_Columns(x, x_std, mu_x, sd_x);

  const double y_mean = arma::mean(y);
  arma::vec y_std = y - y_mean;
  const double sd_y = arma::stddev(y_std, 1);
  y_std /= sd_y;

  arma::mat betas(p, G, arma::fill::zeros);
  arma::mat current_res(n, G, arma::fill::zeros);
  current_res.each_col() = y_std;  // residuals of all-zero coefficients; checks length(y) == n
  arma::cube betas_grid(p, G, L, arma::fill::zeros);

  const arma::mat sd_ratio = sd_x / sd_y;
  const arma::vec sd_ratio_col = arma::vectorise(sd_ratio);

  // The cached path needs finite data (non-finite values spread through the
  // gradients differently than through the residuals) and a cache of at most
  // min(n, p) columns, no larger than x itself.
  Sweep_Path active = path;
  arma::mat gradients;
  Cross_Product_Cache cache;
  if (active == Sweep_Path::Cached) {
    if (L == 0 || G == 0 || p == 0 || !x_std.is_finite() || !y_std.is_finite()) {
      active = Sweep_Path::Vector;
    } else {
      cache = Make_Cross_Product_Cache(p, std::min(n, p));
      gradients.set_size(p, G);
      gradients.each_col() = Gradients_From_Residuals(kernel, x_std, arma::mat(y_std));
    }
  }
  if (trace != nullptr) trace->cycles.zeros(L);
  arma::mat betas_start;

  // Largest penalty first (for ascending grids): each fit warm-starts the next.
  for (arma::uword j = L; j-- > 0;) {
    const double lambda_sparsity = which_lambda == 1 ? lambdas_grid(j) : lambda_fixed;
    const double lambda_diversity = which_lambda == 1 ? lambda_fixed : lambdas_grid(j);
    if (active == Sweep_Path::Cached) betas_start = betas;
    arma::uword cycles =
        Quorvex_Solver_Path(active, kernel, x_std, y_std, lambda_sparsity, lambda_diversity,
                            alpha, G, tolerance, max_iter, current_res, betas, gradients,
                            cache);
    if (active == Sweep_Path::Cached && cycles == 0) {
      // More variables in use than the cache holds: this point again, from
      // the same start, along the residual sweep, and so on to the end.
      betas = betas_start;
      current_res.each_col() = y_std;
      current_res -= x_std * betas;
      active = Sweep_Path::Vector;
      gradients.reset();
      cache = Cross_Product_Cache();
      cycles = Quorvex_Solver_Path(active, kernel, x_std, y_std, lambda_sparsity,
                                   lambda_diversity, alpha, G, tolerance, max_iter,
                                   current_res, betas, gradients, cache);
    }
    if (trace != nullptr) {
      trace->cycles(j) = cycles;
      if (active == Sweep_Path::Cached) ++trace->cached_points;
      trace->cross_products = std::max(trace->cross_products, cache.computed);
    }
    betas_grid.slice(j) = betas;
    // As in prediction: no broadcast over columns without rows (p = 0).
    if (p > 0) betas_grid.slice(j).each_col() /= sd_ratio_col;
  }
  return betas_grid;
}

arma::cube Quorvex_Grid(const arma::mat& x, const arma::vec& y,
                        const int& which_lambda, const arma::vec& lambdas_grid,
                        const double& lambda_fixed, const double& alpha,
                        const arma::uword& num_models, const double& tolerance,
                        const arma::uword& max_iter) {
  return Quorvex_Grid_Path(Sweep_Path::Cached, Fastest_Kernel(), x, y, which_lambda,
                           lambdas_grid, lambda_fixed, alpha, num_models, tolerance,
                           max_iter, nullptr);
}
