// Block coordinate descent over the models of the ensemble for one pair of
// penalties, from the warm start the caller passes in.
#include "solver.h"

namespace {

// One cycle: every model in turn gets one sweep, charged for the variables
// the other models use at that moment.
void Run_Cycle(const arma::mat& x, const arma::vec& y, const double& lambda_diversity,
               const double& sparsity_level, const double& denominator,
               const arma::uword& num_models, arma::mat& thresholds,
               arma::mat& current_res, arma::mat& betas) {
  for (arma::uword g = 0; g < num_models; ++g) {
    const arma::mat weights = beta_weights(betas, g);
    thresholds = lambda_diversity * weights + sparsity_level;
    Cycling(x, y, thresholds, denominator, g, current_res, betas);
  }
}

}  // namespace

void Quorvex_Solver(const arma::mat& x, const arma::vec& y,
                    const double& lambda_sparsity, const double& lambda_diversity,
                    const double& alpha, const arma::uword& num_models,
                    const double& tolerance, const arma::uword& max_iter,
                    arma::mat& current_res, arma::mat& betas) {
  const double denominator = (1 - alpha) * lambda_sparsity + 1;
  const double sparsity_level = lambda_sparsity * alpha;
  arma::mat thresholds;

  Run_Cycle(x, y, lambda_diversity, sparsity_level, denominator, num_models,
            thresholds, current_res, betas);

  arma::mat betas_old = betas;
  arma::uword iteration = 1;
  double max_change = 1;

  while (iteration <= max_iter && max_change > tolerance) {
    ++iteration;
    Run_Cycle(x, y, lambda_diversity, sparsity_level, denominator, num_models,
              thresholds, current_res, betas);
    // Convergence is judged on the ensemble average of each variable, so
    // models that trade a variable between them count as converged.
    const arma::vec mean_old = arma::vectorise(arma::mean(betas_old, 1));
    const arma::vec mean_new = arma::vectorise(arma::mean(betas, 1));
    // max() skips NaN terms and fails on an empty vector.
    max_change = arma::max(arma::square(mean_old - mean_new));
    betas_old = betas;
  }
}
