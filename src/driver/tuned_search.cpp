// The tuned search of the complete fit. Every error it reports is that of a
// sparsity curve (a cross-validation along the sparsity grid at a fixed
// diversity penalty), the path the returned model is refitted along: the
// objective is not convex, so a pair reached along another path can have
// another solution and another error. Diversity steps only propose
// candidates; a candidate's own sparsity curve decides.
#include "progress_plan.h"
#include "search_memory.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The grid continued below its smallest value at the same log spacing by
// `added` values.
arma::vec Extended_Downward(const arma::vec& grid, const arma::uword& added) {
  const double step = std::log(grid(1)) - std::log(grid(0));
  arma::vec below(added);
  for (arma::uword i = 0; i < added; ++i)
    below(i) = std::exp(std::log(grid(0)) - static_cast<double>(added - i) * step);
  return arma::join_cols(below, grid);
}

}  // namespace

Tuned_Outcome Tuned_Search(Search_Memory& run, const Design& x_std, const arma::vec& y_std,
                           const arma::vec& grid, const double& diversity_eps) {
  const Choice_Settings& choice = run.settings.choice;
  std::vector<CV_Step>& steps = run.result.steps;
  Tuned_Outcome outcome;
  outcome.grid = grid;
  const auto minimum = [&](const std::size_t step) { return arma::index_min(steps[step].errors); };
  // With a thread more than folds, the refit at a curve's diversity penalty
  // runs on that spare thread beside the curve's folds, in case the curve
  // is the one chosen (else it is made after the search, as without).
  const bool refit_beside = run.settings.solver.num_threads > run.folds.size();
  // Progress: what is left, planned anew as each step starts.
  const std::shared_ptr<Progress_Plan> plan = Progress_Plan::Attach(
      run.settings.solver.control, run.folds.size(), run.settings.solver.num_threads,
      run.settings.solver.num_models, run.settings.num_lambdas_diversity);
  const auto start = [&](const Progress_Step step, const bool pass, const bool diverse = true,
                         const arma::uword beside = 0) {
    if (plan) plan->Start(step, outcome.grid.n_elem, pass, diverse, beside);
  };
  const auto done = [&]() {
    if (plan) plan->Done();
  };
  // The refit beside a curve's folds counts at the curve's weight.
  const auto beside_points = [&]() { return refit_beside ? outcome.grid.n_elem : arma::uword{0}; };

  // The default grid ends where the lasso path of the whole data stops (a
  // given grid or floor is the user's and stays as it is); its floor is then
  // never extended, since the path would stop at the same point again. A
  // logistic grid already ends where its path does (Binomial_Sparsity_Grid)
  // and is never extended.
  const double given_ratio = run.settings.lambda_min_ratio;
  const bool default_grid = run.settings.lambdas_sparsity.is_empty() &&
                            !(given_ratio > 0 && given_ratio < 1) && outcome.grid.n_elem >= 2;
  const bool binomial = run.settings.solver.family == Family::Binomial;
  const bool will_search = !choice.fixed_diversity && run.settings.solver.num_models > 1;
  if (binomial) {
    run.result.path_stopped = default_grid && grid.n_elem < run.settings.num_lambdas_sparsity;
  } else if (default_grid && run.settings.stop_path) {
    start(Progress_Step::Lasso_Path, will_search, false);
    outcome.grid = run.Stopped_Grid(outcome.grid);
    run.result.path_stopped = outcome.grid.n_elem < grid.n_elem;
  }

  if (choice.fixed_diversity) {
    start(Progress_Step::Diverse_Curve, false, choice.lambda_diversity != 0, beside_points());
    run.Cross_Validate(Penalty_Path::Sparsity, outcome.grid, choice.lambda_diversity, 1,
                       refit_beside);
    if (run.refit_beside.Made_At(outcome.grid, choice.lambda_diversity))
      done();
    else
      start(Progress_Step::Refit, false, choice.lambda_diversity != 0);
    const std::size_t only = steps.size() - 1;
    run.result.chosen_step = only;
    outcome.passes = 1;
    outcome.lambdas_diversity = arma::vec{choice.lambda_diversity};
    outcome.lambda_sparsity_opt = outcome.grid(minimum(only));
    outcome.lambda_diversity_opt = choice.lambda_diversity;
    outcome.cv_mse_opt = steps[only].errors(minimum(only));
    return outcome;
  }

  // One model has no pair for the diversity penalty to charge: its fit is
  // the lasso (or elastic net) at any diversity penalty, so nothing is
  // searched.
  const bool search = run.settings.solver.num_models > 1;

  // The lasso (diversity 0), on a grid extended while its minimum is the
  // floor, down to where its path stops.
  start(Progress_Step::Lasso_Curve, search);
  run.Cross_Validate(Penalty_Path::Sparsity, outcome.grid, 0.0, 1);
  std::size_t lasso = steps.size() - 1;
  while (default_grid && !binomial && !run.result.path_stopped && minimum(lasso) == 0 &&
         run.result.floor_extensions < choice.max_floor_extensions) {
    const arma::uword floor_length = outcome.grid.n_elem;
    outcome.grid = Extended_Downward(outcome.grid, std::max<arma::uword>(1, grid.n_elem / 2));
    if (run.settings.stop_path) {
      start(Progress_Step::Lasso_Path, search, false);
      const arma::uword extended = outcome.grid.n_elem;
      outcome.grid = run.Stopped_Grid(outcome.grid);
      run.result.path_stopped = outcome.grid.n_elem < extended;
    }
    if (outcome.grid.n_elem == floor_length) break;  // stopped above the old floor
    ++run.result.floor_extensions;
    start(Progress_Step::Lasso_Curve, search);
    run.Cross_Validate(Penalty_Path::Sparsity, outcome.grid, 0.0, 1);
    lasso = steps.size() - 1;
  }

  // The shared fits in a row that end an attempt of a diversity-grid search.
  const double stop_values =
      std::ceil(choice.search_stop_share * static_cast<double>(run.settings.num_lambdas_diversity));
  const arma::uword search_stop =
      choice.search_stop_share > 0 ? std::max<arma::uword>(1, static_cast<arma::uword>(stop_values))
                                   : 0;

  // Alternation: a diversity step at the current curve's minimum proposes a
  // diversity penalty, and its sparsity curve replaces the current one when
  // it gains on the paired fold errors as the margin asks. It ends when no
  // candidate replaces the current curve, when the gain is within the noise
  // of the folds (continue_margin), or when the minimum stays where it was
  // (the next diversity step would be the same).
  std::size_t best = lasso;
  double best_diversity = 0;
  arma::uword passes = 0;
  if (!search) outcome.lambdas_diversity = arma::vec{0.0};
  while (search && passes < choice.max_passes) {
    ++passes;
    start(Progress_Step::Diversity_Search, true);
    const double lambda_sparsity = outcome.grid(minimum(best));
    const arma::vec diversity_grid =
        run.Diversity_Grid(x_std, y_std, lambda_sparsity, diversity_eps, search_stop);
    start(Progress_Step::Diversity_Step, true);
    const CV_Step& diversity_step = run.Cross_Validate(
        Penalty_Path::Diversity, diversity_grid, lambda_sparsity, passes, false,
        choice.stop_rise > 0);
    outcome.lambdas_diversity = diversity_grid;
    const double candidate = diversity_step.grid(
        Diversity_Candidate(diversity_step.errors, diversity_step.standard_errors, choice.rule));
    if (!(candidate > 0)) break;
    start(Progress_Step::Diverse_Curve, false, true, beside_points());
    run.Cross_Validate(Penalty_Path::Sparsity, outcome.grid, candidate, passes, refit_beside);
    const std::size_t curve = steps.size() - 1;
    const Paired_Difference gain = Paired_Fold_Difference(
        steps[best].fold_errors, minimum(best), steps[curve].fold_errors, minimum(curve),
        run.num_splits);
    if (best == lasso) {
      run.result.diversity_tried = true;
      run.result.diversity_gain = gain;
    }
    if (!Replaces_Current(gain, choice.margin)) break;
    const bool moved = minimum(curve) != minimum(best);
    best = curve;
    best_diversity = candidate;
    if (!moved || !Replaces_Current(gain, choice.continue_margin)) break;
  }

  // The diverse curve against the lasso on the same folds: the gain that
  // decides, and the fall-back when it does not hold.
  if (best != lasso) {
    run.result.diversity_gain = Paired_Fold_Difference(
        steps[lasso].fold_errors, minimum(lasso), steps[best].fold_errors, minimum(best),
        run.num_splits);
    if (!Replaces_Current(run.result.diversity_gain, choice.margin)) {
      best = lasso;
      best_diversity = 0;
    }
  }
  // Only the refit at the choice remains (none when it was made beside the
  // chosen curve's folds): a search that ends without a candidate's curve,
  // or falls back to the lasso, has fewer points than planned.
  if (run.refit_beside.Made_At(outcome.grid, best_diversity))
    done();
  else
    start(Progress_Step::Refit, false, best_diversity != 0);
  run.result.chosen_step = best;
  outcome.passes = passes;
  outcome.lambda_sparsity_opt = outcome.grid(minimum(best));
  outcome.lambda_diversity_opt = best_diversity;
  outcome.cv_mse_opt = steps[best].errors(minimum(best));
  return outcome;
}
