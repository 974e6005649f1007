// The tuned search of the complete fit. Every error it reports is that of a
// sparsity curve (a cross-validation along the sparsity grid at a fixed
// diversity penalty), the path the returned model is refitted along: the
// objective is not convex, so a pair reached along another path can have
// another solution and another error. Diversity steps only propose
// candidates; a candidate's own sparsity curve decides.
#include "search_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
  // The points still to fit from here, for progress: `lasso_curves` more
  // curves of the lasso and, with `pass`, a diversity search, its step and
  // the candidate's curve, then the refit, all on a sparsity grid of L points.
  Run_Control* const control = run.settings.solver.control;
  const auto expect = [&](const arma::uword lasso_curves, const arma::uword L, const bool pass) {
    if (control == nullptr) return;
    const std::uint64_t K = run.folds.size(), D = run.settings.num_lambdas_diversity;
    const std::uint64_t points =
        lasso_curves * K * L + (pass ? D + K * (D + 1) + K * L : 0) + L;
    control->points_expected = control->points_done.load() + points;
  };

  if (choice.fixed_diversity) {
    expect(1, outcome.grid.n_elem, false);
    run.Cross_Validate(Penalty_Path::Sparsity, outcome.grid, choice.lambda_diversity, 1,
                       refit_beside);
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
  // floor. A given grid or floor is the user's and stays as it is.
  expect(1, outcome.grid.n_elem, search);
  run.Cross_Validate(Penalty_Path::Sparsity, outcome.grid, 0.0, 1);
  std::size_t lasso = steps.size() - 1;
  const double given_ratio = run.settings.lambda_min_ratio;
  // (A logistic grid ends where its path ends: nothing to extend.)
  const bool extendable = run.settings.lambdas_sparsity.is_empty() &&
                          !(given_ratio > 0 && given_ratio < 1) && outcome.grid.n_elem >= 2 &&
                          run.settings.solver.family != Family::Binomial;
  while (extendable && minimum(lasso) == 0 &&
         run.result.floor_extensions < choice.max_floor_extensions) {
    outcome.grid = Extended_Downward(outcome.grid, std::max<arma::uword>(1, grid.n_elem / 2));
    ++run.result.floor_extensions;
    expect(1, outcome.grid.n_elem, search);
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
    expect(0, outcome.grid.n_elem, true);
    const double lambda_sparsity = outcome.grid(minimum(best));
    const arma::vec diversity_grid =
        run.Diversity_Grid(x_std, y_std, lambda_sparsity, diversity_eps, search_stop);
    const CV_Step& diversity_step = run.Cross_Validate(
        Penalty_Path::Diversity, diversity_grid, lambda_sparsity, passes, false,
        choice.stop_rise > 0);
    outcome.lambdas_diversity = diversity_grid;
    const double candidate = diversity_step.grid(
        Diversity_Candidate(diversity_step.errors, diversity_step.standard_errors, choice.rule));
    if (!(candidate > 0)) break;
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
  if (control != nullptr)
    control->points_expected =
        control->points_done.load() +
        (run.refit_beside.Made_At(outcome.grid, best_diversity) ? 0 : outcome.grid.n_elem);
  run.result.chosen_step = best;
  outcome.passes = passes;
  outcome.lambda_sparsity_opt = outcome.grid(minimum(best));
  outcome.lambda_diversity_opt = best_diversity;
  outcome.cv_mse_opt = steps[best].errors(minimum(best));
  return outcome;
}
