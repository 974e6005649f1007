// Block coordinate descent over the models of the ensemble for one pair of
// penalties, from the warm start the caller passes in.
#include "fast_paths.h"
#include "solver.h"

#include <cmath>

namespace {

// The row means of betas into `means` (p entries) with the operations of
// the matrix library's mean along rows: column sums in model order, one
// division by G, and its running mean for a row whose quotient is not finite.
void Row_Means(const arma::mat& betas, arma::vec& means) {
  const arma::uword p = betas.n_rows, G = betas.n_cols;
  means.zeros(p);
  if (G == 0) return;
  double* __restrict m = means.memptr();
  for (arma::uword h = 0; h < G; ++h) {
    const double* __restrict column = betas.colptr(h);
    for (arma::uword j = 0; j < p; ++j) m[j] += column[j];
  }
  const double count = static_cast<double>(G);
  for (arma::uword j = 0; j < p; ++j) m[j] /= count;
  for (arma::uword j = 0; j < p; ++j) {
    if (std::isfinite(m[j])) continue;
    double running = 0.0;
    for (arma::uword h = 0; h < G; ++h)
      running = running + (betas.at(j, h) - running) / static_cast<double>(h + 1);
    m[j] = running;
  }
}

// The cycles and the convergence test, shared by every sweep path.
// `sweep(thresholds, denominator, g)` runs one sweep over model g and returns
// false when it had to give up. Returns the number of cycles run, 0 after a
// sweep gave up.
template <typename Sweep>
arma::uword Block_Descent(const double& lambda_sparsity, const double& lambda_diversity,
                          const double& alpha, const arma::uword& num_models,
                          const double& tolerance, const arma::uword& max_iter,
                          arma::mat& betas, Sweep sweep) {
  const double denominator = (1 - alpha) * lambda_sparsity + 1;
  const double sparsity_level = lambda_sparsity * alpha;
  arma::mat thresholds, weights;

  // One cycle: every model in turn gets one sweep, charged for the variables
  // the other models use at that moment.
  const auto cycle = [&]() {
    for (arma::uword g = 0; g < num_models; ++g) {
      Diversity_Weights(betas, g, weights);
      thresholds.set_size(weights.n_rows, 1);
      for (arma::uword j = 0; j < weights.n_rows; ++j)
        thresholds[j] = lambda_diversity * weights[j] + sparsity_level;
      if (!sweep(thresholds, denominator, g)) return false;
    }
    return true;
  };

  if (!cycle()) return 0;

  // Convergence is judged on the ensemble average of each variable, so
  // models that trade a variable between them count as converged. The means
  // of the previous cycle are kept rather than its coefficients.
  arma::vec mean_old, mean_new;
  Row_Means(betas, mean_old);
  arma::uword iteration = 1;
  double max_change = 1;

  while (iteration <= max_iter && max_change > tolerance) {
    ++iteration;
    if (!cycle()) return 0;
    if (betas.n_rows == 0 || betas.n_cols == 0) max_change = arma::max(arma::vec());  // fails
    Row_Means(betas, mean_new);
    // The largest squared change; a NaN term never replaces the maximum.
    double largest = -arma::datum::inf;
    for (arma::uword j = 0; j < mean_new.n_elem; ++j) {
      const double change = mean_old[j] - mean_new[j];
      if (change * change > largest) largest = change * change;
    }
    max_change = largest;
    mean_old.swap(mean_new);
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
                             return true;
                           });
    case Sweep_Path::Vector:
      return Block_Descent(lambda_sparsity, lambda_diversity, alpha, num_models, tolerance,
                           max_iter, betas,
                           [&](const arma::mat& thresholds, const double& denominator,
                               const arma::uword& g) {
                             Cycling_Kernel(kernel, x, y, thresholds, denominator, g,
                                            current_res, betas);
                             return true;
                           });
    case Sweep_Path::Cached:
      break;
  }
  return Block_Descent(lambda_sparsity, lambda_diversity, alpha, num_models, tolerance,
                       max_iter, betas,
                       [&](const arma::mat& thresholds, const double& denominator,
                           const arma::uword& g) {
                         return Cycling_Cached(kernel, x, thresholds, denominator, g,
                                               gradients, betas, cache);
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
