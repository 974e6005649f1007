// Standardisation and fitting along one penalty grid.
//
// Convention shared with the main driver: means, standard deviations
// normalised by n (not n - 1), every column centred first and then divided.
// Coefficients go back to the scale of x and y by division by sd_x / sd_y.
#include "selection.h"
#include "solver.h"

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

arma::cube Quorvex_Grid(const arma::mat& x, const arma::vec& y,
                        const int& which_lambda, const arma::vec& lambdas_grid,
                        const double& lambda_fixed, const double& alpha,
                        const arma::uword& num_models, const double& tolerance,
                        const arma::uword& max_iter) {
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

  // Largest penalty first (for ascending grids): each fit warm-starts the next.
  for (arma::uword j = L; j-- > 0;) {
    const double lambda_sparsity = which_lambda == 1 ? lambdas_grid(j) : lambda_fixed;
    const double lambda_diversity = which_lambda == 1 ? lambda_fixed : lambdas_grid(j);
    Quorvex_Solver(x_std, y_std, lambda_sparsity, lambda_diversity, alpha, G, tolerance,
                   max_iter, current_res, betas);
    betas_grid.slice(j) = betas;
    // As in prediction: no broadcast over columns without rows (p = 0).
    if (p > 0) betas_grid.slice(j).each_col() /= sd_ratio_col;
  }
  return betas_grid;
}
