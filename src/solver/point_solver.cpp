// The point solver of a grid: the warm start carried from pair to pair and
// the return to the residuals when the cache of the cached mode overflows.
#include "screened.h"
#include "solver.h"
#include "state.h"

#include <stdexcept>

Point_Solver::Point_Solver(const arma::mat& x, const arma::vec& y,
                           const Solver_Settings& settings, const Penalty_Factors* factors)
    : x_(&x), sparse_(nullptr), y_(&y), settings_(settings),
      factors_(factors != nullptr && !factors->Uniform() ? factors : nullptr) {
  betas_.zeros(x.n_cols, settings.num_models);
  current_res_.zeros(x.n_rows, settings.num_models);
  current_res_.each_col() = y;  // residuals of all-zero coefficients; checks length(y) == n
}

Point_Solver::Point_Solver(const Standardised_Products& products,
                           const Solver_Settings& settings, const Penalty_Factors* factors)
    : x_(nullptr), y_(nullptr), products_(&products), settings_(settings),
      factors_(factors != nullptr && !factors->Uniform() ? factors : nullptr) {
  betas_.zeros(products.xtx.n_cols, settings.num_models);
  current_res_.zeros(0, settings.num_models);  // the gradients stand for the residuals
}

Point_Solver::Point_Solver(const Standardised_Sparse& x, const arma::vec& y,
                           const Solver_Settings& settings, const Penalty_Factors* factors)
    : x_(nullptr), sparse_(&x), y_(&y), settings_(settings),
      factors_(factors != nullptr && !factors->Uniform() ? factors : nullptr) {
  betas_.zeros(x.x.n_cols, settings.num_models);
  current_res_.zeros(x.x.n_rows, settings.num_models);
  current_res_.each_col() = y;
}

Point_Solver::Point_Solver(const Standardised_View& x, const arma::vec& y,
                           const Solver_Settings& settings, const Penalty_Factors* factors)
    : x_(nullptr), view_(&x), y_(&y), settings_(settings),
      factors_(factors != nullptr && !factors->Uniform() ? factors : nullptr) {
  betas_.zeros(x.columns.size(), settings.num_models);
  current_res_.zeros(x.n_rows, settings.num_models);
  current_res_.each_col() = y;
}

Point_Solver::~Point_Solver() = default;

void Point_Solver::Start(const bool& sane) {
  sane_ = sane;
  state_ = std::make_unique<Solver_State>();
  state_->factors = factors_;
  if (sparse_ != nullptr) {
    // Levels from the row tracker on sane problems; penalty factors take
    // the reference form, as in the dense sweeps.
    state_->sweep = Make_Sparse_Sweep(*sparse_);
    state_->tracked = sane_ && factors_ == nullptr;
    if (state_->tracked) Reset_Row_Tracker(state_->rows, betas_);
    return;
  }
  if (view_ != nullptr) {
    // The bounds of the screened sweep hold only for sane problems, which
    // the cross-validation checks before it shares its rows.
    if (!sane_) throw std::logic_error("shared fold rows need finite data and sane penalties");
    state_->sweep = Make_Screened_Sweep(Resolved_Kernel(settings_.kernel), Columns_Of(*view_),
                                        current_res_, betas_, factors_);
    state_->tracked = true;
    Reset_Row_Tracker(state_->rows, betas_);
    return;
  }
  if (products_ != nullptr)
    Start_Solver_State_From_Products(*state_, settings_, *products_, betas_, sane_);
  else
    Start_Solver_State(*state_, settings_, *x_, current_res_, betas_, sane_);
}

arma::uword Point_Solver::Fit(const double& lambda_sparsity, const double& lambda_diversity) {
  Trace* trace = settings_.trace;
  // (Data given by their products fill no cache and cannot overflow.)
  const bool may_overflow = state_->sweep->Mode() == Sweep_Mode::Cached && x_ != nullptr;
  if (may_overflow) betas_start_ = betas_;
  arma::uword cycles =
      Solve(lambda_sparsity, lambda_diversity, settings_, *state_, current_res_, betas_);
  if (may_overflow && cycles == 0) {
    // More variables in use than the cache holds: this point again, from
    // the same start, along the residuals, and so on to the end.
    if (trace != nullptr) trace->cross_products += state_->sweep->Cross_Products();
    betas_ = betas_start_;
    current_res_.each_col() = *y_;
    current_res_ -= *x_ * betas_;
    Solver_Settings fallback = settings_;
    fallback.mode = Sweep_Mode::Screened;
    *state_ = Solver_State();
    state_->factors = factors_;
    Start_Solver_State(*state_, fallback, *x_, current_res_, betas_, sane_);
    cycles = Solve(lambda_sparsity, lambda_diversity, settings_, *state_, current_res_, betas_);
  }
  if (trace != nullptr && state_->sweep->Mode() == Sweep_Mode::Cached) ++trace->cached_points;
  return cycles;
}

void Point_Solver::Finish() {
  if (settings_.trace != nullptr && state_ != nullptr)
    settings_.trace->cross_products += state_->sweep->Cross_Products();
}
