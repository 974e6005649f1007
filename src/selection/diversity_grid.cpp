// Interaction checks and the grid of diversity penalties. An interaction is
// a variable with a non-zero coefficient in two or more models.
#include "selection.h"

bool Check_Interactions_Beta(const arma::mat& betas) {
  for (arma::uword k = 0; k < betas.n_rows; ++k) {
    arma::uword used = 0;
    for (arma::uword g = 0; g < betas.n_cols; ++g)
      if (betas(k, g) != 0) ++used;  // NaN compares unequal, so it counts as used
    if (used > 1) return true;
  }
  return false;
}

arma::uvec Check_Interactions(const arma::cube& betas_grid) {
  arma::uvec interactions(betas_grid.n_slices, arma::fill::zeros);
  for (arma::uword s = 0; s < betas_grid.n_slices; ++s)
    interactions(s) = Check_Interactions_Beta(betas_grid.slice(s)) ? 1 : 0;
  return interactions;
}

arma::vec Lambdas_Diversity_Grid(const arma::mat& x, const arma::vec& y,
                                 const double& lambda_sparsity,
                                 const arma::uword& num_lambdas, const double& alpha,
                                 const double& eps, const arma::uword& num_models,
                                 const double& tolerance, const arma::uword& max_iter) {
  const int over_diversity = 2;
  double lambda_max = static_cast<double>(num_models);
  arma::vec trial_grid = Log_Spaced_Grid(lambda_max, eps, num_lambdas);
  arma::cube trial_fits = Quorvex_Grid(x, y, over_diversity, trial_grid, lambda_sparsity,
                                       alpha, num_models, tolerance, max_iter);

  // Double the upper end (G, 2G, ..., 64G) until the fit at the largest value
  // leaves no variable shared; each attempt is a fresh fit from zero.
  unsigned doublings = 0;
  while (Check_Interactions_Beta(trial_fits.slice(num_lambdas - 1))) {
    if (doublings > 5) {
      Host_Warning("Failure to find lambda_diversity that kills all interactions");
      return trial_grid;
    }
    ++doublings;
    lambda_max *= 2;
    trial_grid = Log_Spaced_Grid(lambda_max, eps, num_lambdas);
    trial_fits = Quorvex_Grid(x, y, over_diversity, trial_grid, lambda_sparsity, alpha,
                              num_models, tolerance, max_iter);
  }

  // The smallest value of the trial grid whose fit shares no variable.
  const arma::uvec interactions = Check_Interactions(trial_fits);
  const arma::uvec clean = arma::find(interactions == 0, 1);
  const double lambda_kill = trial_grid(clean(0));

  arma::vec grid(num_lambdas + 1);
  grid(0) = 0.0;
  grid.tail(num_lambdas) = Log_Spaced_Grid(lambda_kill, eps, num_lambdas);
  return grid;
}
