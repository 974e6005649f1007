// Block coordinate descent over the models of the ensemble for one pair of
// penalties, from the warm start the caller passes in.
#include "fast_paths.h"
#include "solver.h"

namespace {

// The cycles and the convergence test, shared by every sweep path.
// `sweep(thresholds, denominator, g)` runs one sweep over model g.
// Returns the number of cycles run.
template <typename Sweep>
arma::uword Block_Descent(const double& lambda_sparsity, const double& lambda_diversity,
                          const double& alpha, const arma::uword& num_models,
                          const double& tolerance, const arma::uword& max_iter,
                          arma::mat& betas, Sweep sweep) {
  const double denominator = (1 - alpha) * lambda_sparsity + 1;
  const double sparsity_level = lambda_sparsity * alpha;
  arma::mat thresholds;

  // One cycle: every model in turn gets one sweep, charged for the variables
  // the other models use at that moment.
  const auto cycle = [&]() {
    for (arma::uword g = 0; g < num_models; ++g) {
      const arma::mat weights = beta_weights(betas, g);
      thresholds = lambda_diversity * weights + sparsity_level;
      sweep(thresholds, denominator, g);
    }
  };

  cycle();

  arma::mat betas_old = betas;
  arma::uword iteration = 1;
  double max_change = 1;

  while (iteration <= max_iter && max_change > tolerance) {
    ++iteration;
    cycle();
    // Convergence is judged on the ensemble average of each variable, so
    // models that trade a variable between them count as converged.
    const arma::vec mean_old = arma::vectorise(arma::mean(betas_old, 1));
    const arma::vec mean_new = arma::vectorise(arma::mean(betas, 1));
    // max() skips NaN terms and fails on an empty vector.
    max_change = arma::max(arma::square(mean_old - mean_new));
    betas_old = betas;
  }
  return iteration;
}

}  // namespace

arma::uword Quorvex_Solver_Path(const Sweep_Path& path, const Kernel& kernel,
                                const arma::mat& x, const arma::vec& y,
                                const double& lambda_sparsity,
                                const double& lambda_diversity, const double& alpha,
                                const arma::uword& num_models, const double& tolerance,
                                const arma::uword& max_iter, arma::mat& current_res,
                                arma::mat& betas, arma::mat& gradients,
                                Cross_Product_Cache& cache) {
  switch (path) {
    case Sweep_Path::Plain:
      return Block_Descent(lambda_sparsity, lambda_diversity, alpha, num_models, tolerance,
                           max_iter, betas,
                           [&](const arma::mat& thresholds, const double& denominator,
                               const arma::uword& g) {
                             Cycling_Plain(x, y, thresholds, denominator, g, current_res,
                                           betas);
                           });
    case Sweep_Path::Vector:
      return Block_Descent(lambda_sparsity, lambda_diversity, alpha, num_models, tolerance,
                           max_iter, betas,
                           [&](const arma::mat& thresholds, const double& denominator,
                               const arma::uword& g) {
                             Cycling_Kernel(kernel, x, y, thresholds, denominator, g,
                                            current_res, betas);
                           });
    case Sweep_Path::Cached:
      break;
  }
  return Block_Descent(lambda_sparsity, lambda_diversity, alpha, num_models, tolerance,
                       max_iter, betas,
                       [&](const arma::mat& thresholds, const double& denominator,
                           const arma::uword& g) {
                         Cycling_Cached(kernel, x, thresholds, denominator, g, gradients,
                                        betas, cache);
                       });
}

void Quorvex_Solver(const arma::mat& x, const arma::vec& y,
                    const double& lambda_sparsity, const double& lambda_diversity,
                    const double& alpha, const arma::uword& num_models,
                    const double& tolerance, const arma::uword& max_iter,
                    arma::mat& current_res, arma::mat& betas) {
  arma::mat no_gradients;
  Cross_Product_Cache no_cache;
  Quorvex_Solver_Path(Sweep_Path::Vector, Fastest_Kernel(), x, y, lambda_sparsity,
                      lambda_diversity, alpha, num_models, tolerance, max_iter, current_res,
                      betas, no_gradients, no_cache);
}
