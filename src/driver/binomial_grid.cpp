// The sparsity grid of a logistic complete fit: its top from the
// intercept-only fit, its end where the lasso path of the whole data ends.
#include "driver.h"
#include "paths.h"

arma::vec Binomial_Sparsity_Grid(const Design& x, const arma::vec& y,
                                 const Solver_Settings& solver, const arma::uword num_lambdas,
                                 const double ratio, const arma::vec& given) {
  if (!given.is_empty()) return given;
  const Grid_Data data = Standardise_Binomial_Data(x, y, solver.data);
  const arma::vec grid = Log_Spaced_Grid(
      Binomial_Sparsity_Top(data, solver.alpha, solver.data.intercept), ratio, num_lambdas);
  // Without diversity penalty every model is the same fit: one shows where
  // the path ends.
  Solver_Settings one = solver;
  one.num_models = 1;
  one.trace = nullptr;
  arma::uword first = grid.n_elem;
  Binomial_Path_End end;
  Fit_Grid_Points(data, Penalty_Path::Sparsity, grid, 0.0, one,
                  [&](const Grid_Point& point) {
                    first = point.index;
                    if (end.Ends(point.deviance_ratio)) *point.stop = true;
                  }, false);
  if (first == 0 || first >= grid.n_elem) return grid;
  return grid.subvec(first, grid.n_elem - 1);
}
