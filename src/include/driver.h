// The driver: the complete fit. It builds the sparsity grid and the folds,
// chooses both penalties by the choice rule (alternating cross-validations
// along the sparsity grid and along diversity grids, Choose_Penalties in
// driver.cpp) and refits along the sparsity grid at the chosen diversity
// penalty. Built on the paths (paths.h).
#ifndef QUORVEX_DRIVER_H
#define QUORVEX_DRIVER_H

#include "host.h"
#include "paths.h"
#include "settings.h"

#include <functional>
#include <vector>

// The complete fit handed back to the host as a named list, in this order.
struct Quorvex_Fit {
  arma::cube betas;             // final refit along lambdas_sparsity
  double index_opt;             // 1-based position of lambda_sparsity_opt
  double lambda_sparsity_opt;
  double lambda_diversity_opt;
  arma::vec lambdas_sparsity;
  arma::vec lambdas_diversity;
  double cv_mse_opt;
};

// The ratio of the smallest to the largest sparsity penalty: the given one
// when it lies in (0, 1), else 1e-4 with more rows than columns, 1e-2 without.
double Sparsity_Grid_Ratio(const arma::uword& n, const arma::uword& p,
                           const double& lambda_min_ratio);

// The sparsity grid of the complete fit: num_lambdas values, ascending and
// log-spaced, up to the smallest penalty that keeps every coefficient of a
// cold start at zero. Also hands back the standardised data when asked
// (only without data options). With data options the upper end is the
// largest |x_j' y| / (n alpha f_j) of the standardised data over the
// variables whose sparsity factor f_j is positive (the variables without
// sparsity penalty do not set it).
arma::vec Sparsity_Grid(const arma::mat& x, const arma::vec& y, const double& alpha,
                        const arma::uword& num_lambdas, const double& lambda_min_ratio,
                        arma::mat* x_std_out = nullptr, arma::vec* y_std_out = nullptr,
                        const Data_Options& options = Data_Options());

// The complete fit with everything it can be told.
struct Complete_Fit_Settings {
  Solver_Settings solver;  // alpha, models, tolerance, iterations, mode, threads, stop, trace
  arma::uword num_lambdas_sparsity = 100;
  arma::uword num_lambdas_diversity = 100;
  // Ratio of the smallest to the largest value of the sparsity grid; 0 (or
  // anything not in (0, 1)) for 1e-4 when there are more rows than
  // columns and 1e-2 otherwise. The diversity grids keep that rule.
  double lambda_min_ratio = 0;
  // The test rows of every fold of every split (each ascending); empty for
  // num_folds contiguous folds of the rows in the given order. splits[r][k]
  // is fold k of split r; the errors of the splits are averaged.
  std::vector<std::vector<arma::uvec>> splits;
  arma::uword num_folds = 10;
  // The choice rule: at most this many passes of the alternation; a pass
  // after the first runs only while the previous one lowered the error by
  // more than solver.tolerance (relative).
  arma::uword max_passes = 11;
  // Cross-validate along the sparsity grid at the chosen diversity penalty
  // when the alternation ended on a diversity step (for the CV curve).
  bool final_sparsity_cv = false;
  // Receives every point of the final refit (its position in the grid and
  // its p x G coefficients on the data's scale) instead of the result's
  // fit.betas, e.g. to write them into the host's own memory.
  std::function<void(arma::uword, const arma::mat&)> on_final_point;
};

// One cross-validation of the alternation.
struct CV_Step {
  Penalty_Path along;
  double lambda_fixed;
  arma::vec grid;
  arma::mat fold_errors;  // L x (folds of all splits), as CV_Fold_Errors gives them
  arma::vec errors;       // L: the summed errors, averaged over the splits
  arma::uword pass;       // 1-based pass of the alternation; 0 for the final curve
  bool reused;            // answered from an identical earlier step
};

struct Complete_Fit_Result {
  Quorvex_Fit fit;
  std::vector<CV_Step> steps;
  double eps = 0;          // ratio of the sparsity grid
  bool diversity_warned = false;
};

Complete_Fit_Result Complete_Fit(const arma::mat& x, const arma::vec& y,
                                 const Complete_Fit_Settings& settings);

// The complete fit of the registered routine, with its arguments in its
// order (the routine's spare_count, which nothing reads, is not passed on).
Quorvex_Fit Main_Quorvex(const arma::mat& x, const arma::vec& y,
                         arma::uword num_lambdas_sparsity,
                         arma::uword num_lambdas_diversity, const double& alpha,
                         const arma::uword& num_models, const double& tolerance,
                         const arma::uword& max_iter, const arma::uword& num_folds);

#endif
