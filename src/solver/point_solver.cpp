// The point solver of a grid: the warm start carried from pair to pair, the
// sweep the plan chose, and the return to the residuals when the cache of
// the cached mode overflows.
#include "cached.h"
#include "logistic.h"
#include "screened.h"
#include "solver.h"
#include "state.h"

#include <stdexcept>

Point_Solver::Point_Solver(const Standardised_Data& data, const Fit_Plan& plan,
                           const Solver_Settings& settings)
    : data_(data), plan_(plan), settings_(settings),
      factors_(data.factors.Uniform() ? nullptr : &data.factors) {
  betas_.zeros(data.Columns(), settings.num_models);
  if (plan.loss == Loss::Logistic) {
    if (data.y.n_elem != data.Rows()) throw std::invalid_argument("y must have one value per row of x");
    Start_Logistic(data, settings.data.intercept, settings.num_models, intercepts_, current_res_);
    logistic_ = std::make_unique<Logistic_Memory>();
  } else if (plan.representation == Representation::Products) {
    current_res_.zeros(0, settings.num_models);  // the gradients stand for the residuals
  } else {
    current_res_.zeros(data.Rows(), settings.num_models);
    current_res_.each_col() = data.y;  // residuals of all-zero coefficients; checks length(y) == n
  }
}

Point_Solver::~Point_Solver() = default;

void Point_Solver::Start() {
  if (plan_.loss == Loss::Logistic) return;  // no sweep: Solve_Logistic keeps its own state
  state_ = std::make_unique<Solver_State>();
  state_->factors = factors_;
  const Kernel kernel = Resolved_Kernel(settings_.kernel);
  switch (plan_.representation) {
    case Representation::Dense:
      Start_Solver_State(*state_, plan_, kernel, data_.As<arma::mat>(), current_res_, betas_);
      return;
    case Representation::Sparse:
      state_->sweep = Make_Sparse_Sweep(data_.As<Standardised_Sparse>());
      break;
    case Representation::Products: {
      // Every residual is y, so every model's gradients are x' y / n.
      const Standardised_Products& products = data_.As<Standardised_Products>();
      state_->sweep = Make_Cached_Sweep_From_Products(
          kernel, products.xtx, arma::repmat(products.xty, 1, betas_.n_cols));
      break;
    }
    case Representation::Shared_Rows:
      state_->sweep = Make_Screened_Sweep(kernel, Columns_Of(data_.As<Standardised_View>()),
                                          current_res_, betas_, factors_);
      break;
  }
  state_->tracked = plan_.tracked;
  state_->schedule = plan_.schedule;
  state_->lasso_as_one = plan_.lasso_as_one;
  if (state_->tracked) Reset_Row_Tracker(state_->rows, betas_);
}

arma::uword Point_Solver::Fit(const double& lambda_sparsity, const double& lambda_diversity) {
  if (plan_.loss == Loss::Logistic)
    return Solve_Logistic(data_, settings_, lambda_sparsity, lambda_diversity, betas_,
                          intercepts_, current_res_, *logistic_);
  Trace* trace = settings_.trace;
  const bool may_overflow = state_->sweep->Mode() == Sweep_Mode::Cached &&
                            plan_.representation == Representation::Dense;
  if (may_overflow) betas_start_ = betas_;
  arma::uword cycles =
      Solve(lambda_sparsity, lambda_diversity, settings_, *state_, current_res_, betas_);
  if (may_overflow && cycles == 0) {
    // More variables in use than the cache holds: this point again, from
    // the same start, along the residuals, and so on to the end.
    if (trace != nullptr) trace->cross_products += state_->sweep->Cross_Products();
    const arma::mat& x = data_.As<arma::mat>();
    betas_ = betas_start_;
    current_res_.each_col() = data_.y;
    current_res_ -= x * betas_;
    Fit_Plan overflow = plan_;
    overflow.mode = plan_.overflow_mode;
    overflow.tracked = plan_.overflow_tracked;
    overflow.schedule = plan_.overflow_schedule;
    *state_ = Solver_State();
    state_->factors = factors_;
    Start_Solver_State(*state_, overflow, Resolved_Kernel(settings_.kernel), x, current_res_,
                       betas_);
    cycles = Solve(lambda_sparsity, lambda_diversity, settings_, *state_, current_res_, betas_);
  }
  if (trace != nullptr && state_->sweep->Mode() == Sweep_Mode::Cached) ++trace->cached_points;
  return cycles;
}

void Point_Solver::Finish() {
  if (settings_.trace != nullptr && state_ != nullptr)
    settings_.trace->cross_products += state_->sweep->Cross_Products();
}
