// The working state of one grid fit and the solve of one penalty pair: the
// cycles and convergence test shared by every sweep mode. Private to the
// solver (Point_Solver in solver.h is its public face).
#ifndef QUORVEX_STATE_H
#define QUORVEX_STATE_H

#include "levels.h"
#include "solver.h"
#include "settings.h"
#include "sweep.h"

#include <memory>

struct Solver_State {
  std::unique_ptr<Sweep> sweep;
  // Levels and convergence measure from the row tracker (Fit_Plan::tracked);
  // otherwise the reference form, recomputed from every model each sweep.
  bool tracked = false;
  Schedule schedule = Schedule::Full_Cycles;  // Fit_Plan::schedule
  bool lasso_as_one = false;                  // Fit_Plan::lasso_as_one
  Row_Tracker rows;
  // Per-variable factors of the penalties (null: all 1); the plain, vector
  // and screened sweeps take them, and the cached sweep of data given by
  // their products, with levels of the reference form (see Plan_Fit).
  const Penalty_Factors* factors = nullptr;
};

// Prepares the state for a fit of dense rows x that starts from
// (current_res, betas) in the plan's mode (Plan_Fit chose it), with the
// levels in the plan's form.
void Start_Solver_State(Solver_State& state, const Fit_Plan& plan, const Kernel& kernel,
                        const arma::mat& x, const arma::mat& current_res,
                        const arma::mat& betas);

// Block coordinate descent in the state's mode from (current_res, betas);
// returns the number of cycles run, or 0 when the cached mode overflowed
// (betas and the gradients are then partly updated). The cached mode
// updates its gradients and leaves current_res as it was; the others update
// current_res.
arma::uword Solve(const double& lambda_sparsity,
                  const double& lambda_diversity, const Solver_Settings& settings,
                  Solver_State& state, arma::mat& current_res, arma::mat& betas);

#endif
