// Interaction checks and the grid of diversity penalties. An interaction is
// a variable with a non-zero coefficient in two or more models.
#include "paths.h"

#include <algorithm>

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

Diversity_Search Search_Diversity_Grid(const arma::mat& x, const arma::vec& y,
                                       const double& lambda_sparsity,
                                       const arma::uword& num_lambdas, const double& eps,
                                       const Solver_Settings& settings) {
  return Search_Diversity_Grid(Design(x), y, lambda_sparsity, num_lambdas, eps, settings);
}

Diversity_Search Search_Diversity_Grid(const Design& x, const arma::vec& y,
                                       const double& lambda_sparsity,
                                       const arma::uword& num_lambdas, const double& eps,
                                       const Solver_Settings& settings,
                                       const arma::uword& stop_after_shared) {
  // Every attempt fits the same data: standardise them once.
  return Search_Diversity_Grid(settings.family == Family::Binomial
                                   ? Standardise_Binomial_Data(x, y, settings.data)
                                   : Standardise_Grid_Data(x, y, settings.data),
                               lambda_sparsity,
                               num_lambdas, eps, settings, stop_after_shared);
}

Diversity_Search Search_Diversity_Grid(const Grid_Data& data, const double& lambda_sparsity,
                                       const arma::uword& num_lambdas, const double& eps,
                                       const Solver_Settings& settings,
                                       const arma::uword& stop_after_shared) {
  // A variable without diversity penalty (a penalty factor of 0) may be
  // shared at any penalty: it is not an interaction the search must end.
  const Penalty_Factors& factors = data.standardised.factors;
  const bool free_variables = !factors.Uniform() && arma::any(factors.square == 0);
  const arma::uvec charged = free_variables ? arma::find(factors.square > 0) : arma::uvec();
  const auto interacts = [&](const arma::mat& betas) {
    return free_variables ? Check_Interactions_Beta(betas.rows(charged))
                          : Check_Interactions_Beta(betas);
  };
  const arma::uword attempts = 7;  // upper ends G, 2G, ..., 64G
  std::vector<arma::vec> grids(attempts);
  std::vector<arma::uvec> interactions(attempts);
  double upper = static_cast<double>(settings.num_models);
  for (arma::uword a = 0; a < attempts; ++a, upper *= 2)
    grids[a] = Log_Spaced_Grid(upper, eps, num_lambdas);

  // An attempt whose first fit (at its largest value) shares a variable
  // fails, whatever its other fits give: they are not made. With
  // `stop_after_shared`, an attempt also ends after that many fits in a row
  // that share a variable; the values it did not fit count as shared.
  const auto attempt = [&](const arma::uword a) {
    interactions[a].ones(grids[a].n_elem);
    arma::uword shared_in_a_row = 0;
    Fit_Grid_Points(data, Penalty_Path::Diversity, grids[a], lambda_sparsity, settings,
                    [&](const Grid_Point& point) {
                      const bool shared = interacts(point.betas);
                      interactions[a][point.index] = shared ? 1 : 0;
                      shared_in_a_row = shared ? shared_in_a_row + 1 : 0;
                      if (point.index + 1 == grids[a].n_elem && shared) *point.stop = true;
                      if (stop_after_shared > 0 && shared_in_a_row >= stop_after_shared)
                        *point.stop = true;
                    });
  };
  for (arma::uword a = 0; a < attempts; ++a) {
    attempt(a);
    // The fit at the largest value of the attempt (no such slice when
    // num_lambdas is 0: the library's index error).
    if (num_lambdas == 0) (void)arma::cube().slice(num_lambdas);
    if (interactions[a][num_lambdas - 1] != 0) continue;
    // The smallest value of the trial grid whose fit shares no variable.
    const arma::uvec clean = arma::find(interactions[a] == 0, 1);
    const double lambda_kill = grids[a](clean(0));
    Diversity_Search found;
    found.grid.set_size(num_lambdas + 1);
    found.grid(0) = 0.0;
    found.grid.tail(num_lambdas) = Log_Spaced_Grid(lambda_kill, eps, num_lambdas);
    return found;
  }
  Diversity_Search failed;
  failed.grid = grids[attempts - 1];
  failed.failed = true;
  return failed;
}

arma::vec Lambdas_Diversity_Grid(const arma::mat& x, const arma::vec& y,
                                 const double& lambda_sparsity,
                                 const arma::uword& num_lambdas, const double& alpha,
                                 const double& eps, const arma::uword& num_models,
                                 const double& tolerance, const arma::uword& max_iter) {
  const Solver_Settings settings = Routine_Settings(alpha, num_models, tolerance, max_iter);
  const Diversity_Search search =
      Search_Diversity_Grid(x, y, lambda_sparsity, num_lambdas, eps, settings);
  if (search.failed) Host_Warning(diversity_warning);
  return search.grid;
}
