// The complete fit: standardise, build the sparsity grid, choose both
// penalties by alternating cross-validation, refit along the sparsity grid.
#include "selection.h"

Quorvex_Fit Main_Quorvex(const arma::mat& x, const arma::vec& y,
                         arma::uword num_lambdas_sparsity,
                         arma::uword num_lambdas_diversity, const double& alpha,
                         const arma::uword& num_models, const double& tolerance,
                         const arma::uword& max_iter, const arma::uword& num_folds,
                         const arma::uword& spare_count) {
  const arma::uword n = x.n_rows;
  const arma::uword p = x.n_cols;
  const double eps = n > p ? 0.0001 : 0.01;

  // The response's statistics first: mean() of an empty y is the first
  // failure, and the column statistics of x cannot fail.
  const double y_mean = arma::mean(y);
  const double sd_y = std::sqrt(arma::var(y, 1));
  arma::mat x_std, mu_x, sd_x;
  Standardise_Columns(x, x_std, mu_x, sd_x);
  const arma::vec y_std = (y - y_mean) / sd_y;

  const arma::mat xty = y_std.t() * x_std;
  const double lambda_sparsity_max = arma::max(arma::abs(arma::vectorise(xty))) * (1 / alpha) / n;
  const arma::vec lambdas_sparsity = Log_Spaced_Grid(lambda_sparsity_max, eps, num_lambdas_sparsity);

  double lambda_sparsity_opt = 0, lambda_diversity_opt = 0, cv_mse_opt = 0;
  arma::vec lambdas_diversity;
  arma::uword passes = 0;
  double rel_improvement = 1;
  bool diversity_enabled = true;

  // The first pass always runs (a sparsity and a diversity step); the stopping
  // test applies from the second pass on, so a tolerance of 1 or more still
  // yields a measured fit.
  do {
    ++passes;

    const arma::vec cv_sparsity = CV_Quorvex(x, y, 1, lambdas_sparsity, lambda_diversity_opt,
                                             alpha, num_models, num_folds, tolerance,
                                             max_iter, spare_count);
    const arma::uword k = arma::index_min(cv_sparsity);
    const double m = arma::min(cv_sparsity);
    if (passes == 1 || m < cv_mse_opt) {
      lambda_sparsity_opt = lambdas_sparsity(k);
      cv_mse_opt = m;
    } else {
      diversity_enabled = false;
      rel_improvement = 0;
      continue;
    }
    if (!diversity_enabled) {
      rel_improvement = 0;
      continue;
    }

    const arma::vec new_lambdas_diversity =
        Lambdas_Diversity_Grid(x_std, y_std, lambda_sparsity_opt, num_lambdas_diversity,
                               alpha, eps, num_models, tolerance, max_iter);
    const arma::vec cv_diversity =
        CV_Quorvex(x, y, 2, new_lambdas_diversity, lambda_sparsity_opt, alpha, num_models,
                   num_folds, tolerance, max_iter, spare_count);
    const arma::uword k2 = arma::index_min(cv_diversity);
    const double m2 = arma::min(cv_diversity);
    if (passes == 1) lambdas_diversity = new_lambdas_diversity;
    if (m2 < cv_mse_opt) {
      lambdas_diversity = new_lambdas_diversity;
      rel_improvement = (cv_mse_opt - m2) / m2;
      cv_mse_opt = m2;
      lambda_diversity_opt = new_lambdas_diversity(k2);
    } else {
      rel_improvement = 0;
    }
  } while (passes <= 10 && rel_improvement > tolerance);

  Quorvex_Fit fit;
  fit.betas = Quorvex_Grid(x, y, 1, lambdas_sparsity, lambda_diversity_opt, alpha,
                           num_models, tolerance, max_iter);

  // No grid value equals the choice only when the grid is not finite.
  const arma::uvec at_opt = arma::find(lambdas_sparsity == lambda_sparsity_opt, 1);
  fit.index_opt = at_opt.n_elem > 0 ? 1.0 + at_opt(0) : arma::datum::nan;
  fit.lambda_sparsity_opt = lambda_sparsity_opt;
  fit.lambda_diversity_opt = lambda_diversity_opt;
  fit.lambdas_sparsity = lambdas_sparsity;
  fit.lambdas_diversity = lambdas_diversity;
  fit.cv_mse_opt = cv_mse_opt;
  return fit;
}
