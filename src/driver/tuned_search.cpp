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
#include <cstddef>
#include <functional>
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

// A sparsity grid of the search: its values, how often its floor was
// extended, and whether it ends above its floor where the lasso path of the
// whole data stopped (then it is never extended: the path would stop at the
// same point again).
struct Curve_Grid {
  arma::vec values;
  arma::uword extensions = 0;
  bool stopped = false;
  // A curve that stopped once its error had risen past its minimum ends its
  // grid where it stopped (and is never extended: its minimum is above).
  bool curve_stopped = false;
  // The lasso path stopped at the grid's floor: it would stop there on any
  // extension, which would add no point.
  bool path_at_floor = false;
};

// While the minimum of the curve of `step` is the floor of its grid, the
// grid is continued downward at the same spacing by `added` values (as far
// as the path goes, `stopped_grid`) and the curve cross-validated again
// along it (`cross_validate`, which returns the new step), at most
// `max_extensions` extensions of the grid in all. The same rule for the
// lasso's curve and for a diverse one: a curve whose best penalty is its
// smallest has not been seen to rise. With `path_in_step` the extended grid
// is cross-validated whole, and the step holds it as far as the path goes
// (the path fitted beside the folds, which stop there). Returns the step of
// the last curve.
std::size_t Extend_Floor(std::vector<CV_Step>& steps, std::size_t step, Curve_Grid& grid,
                         const arma::uword added, const arma::uword max_extensions,
                         const std::function<arma::vec(const arma::vec&, bool&)>& stopped_grid,
                         const std::function<std::size_t(const arma::vec&)>& cross_validate,
                         const bool path_in_step = false) {
  while (!grid.stopped && !grid.curve_stopped && arma::index_min(steps[step].errors) == 0 &&
         grid.extensions < max_extensions) {
    if (grid.path_at_floor) {
      grid.stopped = true;
      break;
    }
    const arma::uword floor_length = grid.values.n_elem;
    const arma::vec extended = Extended_Downward(grid.values, added);
    if (path_in_step) {
      const std::size_t next = cross_validate(extended);
      const arma::vec reached = steps[next].grid;
      grid.stopped = reached.n_elem < extended.n_elem;
      grid.path_at_floor = steps[next].path_at_floor;
      if (reached.n_elem <= floor_length) {
        // (Not met: the path went past the old floor before.)
        steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(next));
        break;
      }
      grid.values = reached;
      ++grid.extensions;
      step = next;
      continue;
    }
    const arma::vec reached = stopped_grid ? stopped_grid(extended, grid.path_at_floor) : extended;
    grid.stopped = reached.n_elem < extended.n_elem;
    if (reached.n_elem == floor_length) break;  // stopped above the old floor
    grid.values = reached;
    ++grid.extensions;
    step = cross_validate(grid.values);
  }
  return step;
}

}  // namespace

Tuned_Outcome Tuned_Search(Search_Memory& run, const Design& x_std, const arma::vec& y_std,
                           const arma::vec& grid, const double& diversity_eps) {
  const Choice_Settings& choice = run.settings.choice;
  std::vector<CV_Step>& steps = run.result.steps;
  Tuned_Outcome outcome;
  outcome.grid = grid;
  const auto minimum = [&](const std::size_t step) { return arma::index_min(steps[step].errors); };
  // Where the folds leave threads free (a thread more than folds, or
  // choice.refit_beside_idle threads idle in their last round), the refit
  // at a curve's diversity penalty runs on one beside the curve's folds, in
  // case the curve is the one chosen (else it is made after the search, as
  // without).
  const arma::uword threads = std::max(1u, run.settings.solver.num_threads);
  const arma::uword folds = run.folds.size();
  const arma::uword idle = folds % threads == 0 ? 0 : threads - folds % threads;
  const bool refit_beside = threads > folds || idle >= choice.refit_beside_idle;
  // The only curve (at a given diversity penalty, or one model's lasso) is
  // refitted in any case: beside its folds on any threads but one.
  const bool only_curve_beside = threads > 1;
  // Progress: what is left, planned anew as each step starts.
  const std::shared_ptr<Progress_Plan> plan = Progress_Plan::Attach(
      run.settings.solver.control, run.folds.size(), run.settings.solver.num_threads,
      run.settings.solver.num_models, run.settings.num_lambdas_diversity);
  // (The points of the grid the step runs along, outcome.grid unless given.)
  const auto start = [&](const Progress_Step step, const bool pass, const bool diverse = true,
                         const arma::uword beside = 0, const arma::uword points = 0) {
    if (plan) plan->Start(step, points > 0 ? points : outcome.grid.n_elem, pass, diverse, beside);
  };
  const auto done = [&]() {
    if (plan) plan->Done();
  };
  // The refit beside a curve's folds counts at the curve's weight.
  const auto beside_points = [](const arma::uword points, const bool beside) {
    return beside ? points : arma::uword{0};
  };

  // The default grid ends where the lasso path of the whole data stops (a
  // given grid or floor is the user's and stays as it is); its floor is then
  // never extended, since the path would stop at the same point again. A
  // logistic grid already ends where its path does (Binomial_Sparsity_Grid)
  // and is never extended.
  const double given_ratio = run.settings.lambda_min_ratio;
  const bool default_grid = run.settings.lambdas_sparsity.is_empty() &&
                            !(given_ratio > 0 && given_ratio < 1) && outcome.grid.n_elem >= 2;
  const bool binomial = run.settings.solver.family == Family::Binomial;
  // One model has no pair for the diversity penalty to charge: its fit is
  // the lasso (or elastic net) at any diversity penalty, so nothing is
  // searched.
  const bool search = run.settings.solver.num_models > 1;
  const bool will_search = !choice.fixed_diversity && search;
  // (Without a search the lasso's refit, unless its floor is extended, is
  // the fit's: it runs beside the curve's folds.)
  const bool lasso_beside = !choice.fixed_diversity && !search && only_curve_beside;
  // The lasso curves of dense data fit that path beside their folds, which
  // stop where it does (the grid a refit beside them is made on must be
  // known before: the path runs first then).
  const bool path_beside = run.settings.stop_path && run.x.dense != nullptr && !lasso_beside;
  const bool first_path_beside = path_beside && !choice.fixed_diversity && !binomial;
  bool path_at_floor = false;
  if (binomial) {
    run.result.path_stopped = default_grid && grid.n_elem < run.settings.num_lambdas_sparsity;
  } else if (default_grid && run.settings.stop_path && !first_path_beside) {
    start(Progress_Step::Lasso_Path, will_search, false);
    outcome.grid = run.Stopped_Grid(outcome.grid, &path_at_floor);
    run.result.path_stopped = outcome.grid.n_elem < grid.n_elem;
  }

  if (choice.fixed_diversity) {
    start(Progress_Step::Diverse_Curve, false, choice.lambda_diversity != 0,
          beside_points(outcome.grid.n_elem, only_curve_beside));
    run.Cross_Validate(Penalty_Path::Sparsity, outcome.grid, choice.lambda_diversity, 1,
                       only_curve_beside);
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

  // The top of a grid the fit built is the smallest penalty that keeps every
  // penalised coefficient of the whole data's fit at zero, at any diversity
  // penalty: a curve whose minimum is there chose the null model (the
  // unpenalised part alone), which no diversity penalty changes, however its
  // folds (each with its own largest penalty) scored it. Such a candidate
  // gains nothing, and a gain of zero never replaces the current curve.
  const bool top_is_null = run.settings.lambdas_sparsity.is_empty();
  const auto gain_over = [&](const std::size_t current, const std::size_t curve) {
    if (top_is_null && minimum(curve) + 1 == steps[curve].errors.n_elem)
      return Paired_Difference{};
    return Paired_Fold_Difference(steps[current].fold_errors, minimum(current),
                                  steps[curve].fold_errors, minimum(curve), run.num_splits);
  };

  // The floor of a default least-squares grid is extended while a curve's
  // minimum is on it (Extend_Floor), down to where the lasso path stops.
  const bool extendable = default_grid && !binomial;
  const arma::uword added = std::max<arma::uword>(1, grid.n_elem / 2);
  const arma::uword max_extensions = extendable ? choice.max_floor_extensions : 0;
  using Path_Grid = std::function<arma::vec(const arma::vec&, bool&)>;
  const Path_Grid stopped_grid =
      run.settings.stop_path ? Path_Grid([&](const arma::vec& extended, bool& at_floor) {
        start(Progress_Step::Lasso_Path, search, false, 0, extended.n_elem);
        return run.Stopped_Grid(extended, &at_floor);
      })
                             : nullptr;

  // The lasso (diversity 0).
  const bool lasso_path_beside = first_path_beside && default_grid;
  // On small data its first extension is fitted in the same
  // cross-validation, where the curve's minimum is on its floor: the old
  // grid's points once, not again on the extended grid (the folds of all
  // of it are kept in memory at once, in lockstep).
  const bool with_extension =
      lasso_path_beside && max_extensions > 0 && threads > 1 &&
      static_cast<double>(x_std.n_rows) * static_cast<double>(x_std.n_cols) <=
          choice.extension_in_lockstep_max_values;
  start(Progress_Step::Lasso_Curve, search, true,
        beside_points(outcome.grid.n_elem, lasso_beside || lasso_path_beside));
  std::size_t lasso_step = 0;
  Search_Memory::Lasso_Curves curves;
  if (with_extension) {
    curves = run.Lasso_Curve_And_Extension(Extended_Downward(outcome.grid, added), added);
    lasso_step = curves.curve;
  } else {
    run.Cross_Validate(Penalty_Path::Sparsity, outcome.grid, 0.0, 1, lasso_beside,
                       Stop_Early::Never, Grid_Order::Largest_First, lasso_path_beside);
    lasso_step = steps.size() - 1;
    curves.path_at_floor = steps[lasso_step].path_at_floor;
  }
  if (lasso_path_beside) {
    outcome.grid = steps[lasso_step].grid;
    path_at_floor = curves.path_at_floor;
    run.result.path_stopped = outcome.grid.n_elem < grid.n_elem;
  }
  Curve_Grid lasso_grid{outcome.grid, 0, run.result.path_stopped, false, path_at_floor};
  if (curves.extended) {
    // As Extend_Floor leaves the grid after that extension.
    const std::size_t extension = lasso_step + 1;
    lasso_grid.stopped = steps[extension].grid.n_elem < outcome.grid.n_elem + added;
    lasso_grid.path_at_floor = steps[extension].path_at_floor;
    lasso_grid.values = steps[extension].grid;
    lasso_grid.extensions = 1;
    lasso_step = extension;
  }
  const std::size_t lasso = Extend_Floor(
      steps, lasso_step, lasso_grid, added, max_extensions, stopped_grid,
      [&](const arma::vec& values) {
        start(Progress_Step::Lasso_Curve, search, true,
              beside_points(values.n_elem, lasso_beside || path_beside), values.n_elem);
        run.Cross_Validate(Penalty_Path::Sparsity, values, 0.0, 1, lasso_beside,
                           Stop_Early::Never, Grid_Order::Largest_First, path_beside);
        return steps.size() - 1;
      },
      path_beside);

  // A diverse curve of least squares stops once its error has risen past
  // its minimum (choice.stop_curves), on data of at least
  // choice.stop_curves_min_values values or where the current curve would
  // have stopped by the same rule; elsewhere its folds run apart, since in
  // lockstep they wait for each other, which costs a curve of small data
  // that runs to its end (whose points cost less than the waits) more than
  // it could gain.
  const bool stop_curves = !binomial && choice.stop_curves && choice.stop_rise > 0;
  const auto current_stops_after = [&](const std::size_t current) {
    return stop_curves
               ? run.Stop_Position(steps[current].fold_errors, Grid_Order::Largest_First, 0) + 1
               : steps[current].grid.n_elem + 1;
  };
  // (A diverse curve's minimum tends to lie at smaller sparsity penalties
  // than the lasso's, the diversity penalty shrinking the models too: the
  // plan expects it to stop halfway between where the current curve would
  // have and the end of its grid.)
  const auto curve_points = [&](const std::size_t current) {
    const arma::uword L = steps[current].grid.n_elem;
    const arma::uword stops = current_stops_after(current);
    return stops > L ? L : stops + (L - stops) / 2;
  };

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
  Curve_Grid best_grid = lasso_grid;
  double best_diversity = 0;
  arma::uword passes = 0;
  if (!search) outcome.lambdas_diversity = arma::vec{0.0};
  while (search && passes < choice.max_passes) {
    ++passes;
    if (plan) plan->Expect_Curve_Points(curve_points(best));
    // The first search runs on one thread: the lasso's refit, the fit's
    // if the lasso is chosen, runs beside it on another, as far as it gets
    // before the search ends (the search is not kept waiting).
    const bool lasso_refit_beside = passes == 1 && best == lasso && threads > 1;
    start(Progress_Step::Diversity_Search, true, true,
          beside_points(lasso_grid.values.n_elem, lasso_refit_beside), best_grid.values.n_elem);
    const double lambda_sparsity = best_grid.values(minimum(best));
    std::atomic<bool> searched{false};  // (never set when the search waits)
    const arma::vec diversity_grid = run.Diversity_Grid(
        x_std, y_std, lambda_sparsity, diversity_eps, search_stop,
        lasso_refit_beside
            ? std::function<void()>([&]() { run.Keep_Lasso_Refit(lasso_grid.values, searched); })
            : std::function<void()>(),
        choice.search_waits_for_refit ? nullptr : &searched);
    start(Progress_Step::Diversity_Step, true, true, 0, best_grid.values.n_elem);
    const double cycles_per_point =
        static_cast<double>(steps[best].cycles) /
        static_cast<double>(std::max<std::size_t>(1, steps[best].grid.n_elem * run.folds.size()));
    const Grid_Order step_order =
        !binomial && cycles_per_point > choice.slow_cycles ? choice.slow_step_order
                                                            : choice.step_order;
    const CV_Step& diversity_step = run.Cross_Validate(
        Penalty_Path::Diversity, diversity_grid, lambda_sparsity, passes, false,
        choice.stop_rise > 0 ? Stop_Early::In_Window : Stop_Early::Never, step_order);
    outcome.lambdas_diversity = diversity_grid;
    const double candidate = diversity_step.grid(
        Diversity_Candidate(diversity_step.errors, diversity_step.standard_errors, choice.rule));
    if (!(candidate > 0)) break;
    Curve_Grid curve_grid = best_grid;
    const bool large = static_cast<double>(x_std.n_rows) * static_cast<double>(x_std.n_cols) >=
                       choice.stop_curves_min_values;
    const Stop_Early curve_stop =
        stop_curves && (large || current_stops_after(best) <= steps[best].grid.n_elem)
            ? Stop_Early::Anywhere
            : Stop_Early::Never;
    const arma::uword expected_points = curve_points(best);
    // (Folds in lockstep leave the refit a thread beside their slots: with
    // as many threads as folds it shares the cores with them, which cost
    // less than the refit after them: gasoline on 10 threads and 10 cores,
    // 93 ms against 83.)
    const bool curve_refit_beside =
        refit_beside || (curve_stop == Stop_Early::Anywhere && threads == folds);
    const auto diverse_curve = [&](const arma::vec& values) {
      const arma::uword planned = std::min<arma::uword>(values.n_elem, expected_points);
      start(Progress_Step::Diverse_Curve, false, true, beside_points(planned, curve_refit_beside),
            planned);
      const CV_Step& curve = run.Cross_Validate(Penalty_Path::Sparsity, values, candidate,
                                                passes, curve_refit_beside, curve_stop);
      if (curve.grid.n_elem < values.n_elem) {
        curve_grid.values = curve.grid;
        curve_grid.curve_stopped = true;
      }
      return steps.size() - 1;
    };
    const std::size_t curve =
        Extend_Floor(steps, diverse_curve(curve_grid.values), curve_grid, added, max_extensions,
                     stopped_grid, diverse_curve);
    const Paired_Difference gain = gain_over(best, curve);
    if (best == lasso) {
      run.result.diversity_tried = true;
      run.result.diversity_gain = gain;
    }
    if (!Replaces_Current(gain, choice.margin)) break;
    // (The next diversity step would be at the same sparsity penalty.)
    const bool moved = curve_grid.values(minimum(curve)) != best_grid.values(minimum(best));
    best = curve;
    best_grid = curve_grid;
    best_diversity = candidate;
    if (!moved || !Replaces_Current(gain, choice.continue_margin)) break;
  }

  // The diverse curve against the lasso on the same folds: the gain that
  // decides, and the fall-back when it does not hold.
  if (best != lasso) {
    run.result.diversity_gain = gain_over(lasso, best);
    if (!Replaces_Current(run.result.diversity_gain, choice.margin)) {
      best = lasso;
      best_grid = lasso_grid;
      best_diversity = 0;
    }
  }
  // The chosen curve's grid is the fit's: the lasso's and a diverse curve's
  // can differ when only one of them was extended.
  outcome.grid = best_grid.values;
  run.result.floor_extensions = best_grid.extensions;
  run.result.path_stopped = best_grid.stopped;
  run.result.curve_stopped = best_grid.curve_stopped;
  // Only the refit at the choice remains (none when it was made beside the
  // chosen curve's folds): a search that ends without a candidate's curve,
  // or falls back to the lasso, has fewer points than planned.
  if (run.Refit_Made_At(outcome.grid, best_diversity))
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
