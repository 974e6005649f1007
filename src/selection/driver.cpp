// The complete fit: standardise, build the sparsity grid, choose both
// penalties by alternating cross-validation, refit along the sparsity grid.
#include "alternation.h"
#include "fast_paths.h"

// A ratio strictly between 0 and 1 is taken as given; any other value, NaN included, falls back to
// the rule by size. With n = 100 and p = 50 that gives 0.0001, with n = p = 50 it gives 0.01.
double Sparsity_Grid_Ratio(const arma::uword& n, const arma::uword& p,
                           const double& lambda_min_ratio) {
  if (lambda_min_ratio > 0 && lambda_min_ratio < 1) return lambda_min_ratio;
  return n > p ? 0.0001 : 0.01;
}

// Returns an ascending grid from ratio * maximum up to the maximum. Either output pointer may be
// null; a non-null one receives the standardised data, so that the caller need not compute it
// again.
arma::vec Sparsity_Grid(const arma::mat& x, const arma::vec& y, const double& alpha,
                        const arma::uword& num_lambdas, const double& lambda_min_ratio,
                        arma::mat* x_std_out, arma::vec* y_std_out) {
  const arma::uword n = x.n_rows;
  // The response's statistics first: mean() of an empty y is the first
  // failure, and the column statistics of x cannot fail.
  const double y_mean = arma::mean(y);
  const double sd_y = std::sqrt(arma::var(y, 1));
  arma::mat x_std, mu_x, sd_x;
  Standardise_Columns(x, x_std, mu_x, sd_x);
  arma::vec y_std = (y - y_mean) / sd_y;

  const arma::mat xty = y_std.t() * x_std;
  // The solver compares |x'y| / n with lambda * alpha, so this is the penalty at which the two
  // meet for the strongest column. With max |x'y| = 40, n = 100 and alpha = 0.5 it is 40 * 2 / 100
  // = 0.8, and 0.8 * 0.5 = 40 / 100.
  const double lambda_sparsity_max = arma::max(arma::abs(arma::vectorise(xty))) * (1 / alpha) / n;
  // Moved out only now, since the cross-products above still read both.
  if (x_std_out != nullptr) *x_std_out = std::move(x_std);
  if (y_std_out != nullptr) *y_std_out = std::move(y_std);
  return Log_Spaced_Grid(lambda_sparsity_max,
                         Sparsity_Grid_Ratio(n, x.n_cols, lambda_min_ratio), num_lambdas);
}

Complete_Fit_Result Complete_Fit(const arma::mat& x, const arma::vec& y,
                                 const Complete_Fit_Settings& settings) {
  const arma::uword n = x.n_rows;
  const arma::uword p = x.n_cols;
  const Solver_Settings& solver = settings.solver;
  const double eps = Sparsity_Grid_Ratio(n, p, settings.lambda_min_ratio);
  // Passing 0 fails the range test on purpose, so the caller's lambda_min_ratio shapes the
  // sparsity grid but not the diversity grid.
  const double diversity_eps = Sparsity_Grid_Ratio(n, p, 0);  // the specified rule, always

  arma::mat x_std;
  arma::vec y_std;
  // Runs even when the caller supplies a grid, because the searches below need x_std and y_std.
  arma::vec lambdas_sparsity = Sparsity_Grid(
      x, y, solver.alpha, settings.num_lambdas_sparsity, settings.lambda_min_ratio, &x_std, &y_std);
  if (!settings.lambdas_sparsity.is_empty()) lambdas_sparsity = settings.lambdas_sparsity;

  Alternation run{x, y, settings, {}, 1, {}, {}};
  run.result.eps = eps;
  if (settings.splits.empty()) {
    // A fold without rows has nothing to predict and nothing to fit on its own.
    if (settings.num_folds > n)
      throw std::invalid_argument("num_folds must not exceed the number of rows of x");
    run.folds = Contiguous_Folds(n, settings.num_folds);
  } else {
    // The folds of all splits lie end to end in one list, so the number of splits must be kept
    // beside it: 3 splits of 5 folds give 15 entries.
    run.num_splits = settings.splits.size();
    for (const auto& split : settings.splits)
      run.folds.insert(run.folds.end(), split.begin(), split.end());
  }

  // The diversity penalty starts at 0, so the first sparsity step is measured without it.
  double lambda_sparsity_opt = 0, lambda_diversity_opt = 0, cv_mse_opt = 0;
  arma::vec lambdas_diversity;
  arma::uword passes = 0;
  double rel_improvement = 1;
  bool diversity_enabled = true;
  bool ended_on_diversity = false;

  if (settings.choice.rule != Choice_Rule::Specified || settings.choice.fixed_diversity) {
    const Tuned_Outcome tuned = Tuned_Search(run, x_std, y_std, lambdas_sparsity, diversity_eps);
    // The search hands back its own grid, and the refit must use that one for the choice to be
    // found in it.
    lambdas_sparsity = tuned.grid;
    lambdas_diversity = tuned.lambdas_diversity;
    lambda_sparsity_opt = tuned.lambda_sparsity_opt;
    lambda_diversity_opt = tuned.lambda_diversity_opt;
    cv_mse_opt = tuned.cv_mse_opt;
    if (solver.trace != nullptr) solver.trace->passes += tuned.passes;
    if (!settings.lambdas_sparsity.is_empty() || run.result.floor_extensions > 0)
      run.result.eps = lambdas_sparsity.min() / lambdas_sparsity.max();
  } else {
    // The first pass always runs (a sparsity and a diversity step); the stopping
    // test applies from the second pass on, so a tolerance of 1 or more still
    // yields a measured fit.
    do {
      ++passes;
      ended_on_diversity = false;
      const arma::vec cv_sparsity =
          run.Cross_Validate(Penalty_Path::Sparsity, lambdas_sparsity, lambda_diversity_opt, passes)
              .errors;
      const arma::uword k = arma::index_min(cv_sparsity);
      const double m = arma::min(cv_sparsity);
      // Pass 1 must accept its minimum because cv_mse_opt is still the placeholder 0. Later a tie
      // counts as no improvement and keeps the earlier choice.
      if (passes == 1 || m < cv_mse_opt) {
        lambda_sparsity_opt = lambdas_sparsity(k);
        cv_mse_opt = m;
      } else {
        diversity_enabled = false;
        rel_improvement = 0;
        // In a do-while this jumps to the loop test, where an improvement of 0 ends the search for
        // any tolerance >= 0.
        continue;
      }
      if (!diversity_enabled) {
        rel_improvement = 0;
        continue;
      }

      // Rebuilt in each pass that gets here, since the grid depends on the sparsity penalty just
      // chosen.
      const arma::vec new_lambdas_diversity =
          run.Diversity_Grid(x_std, y_std, lambda_sparsity_opt, diversity_eps);
      const arma::vec cv_diversity =
          run.Cross_Validate(Penalty_Path::Diversity, new_lambdas_diversity, lambda_sparsity_opt,
                             passes)
              .errors;
      ended_on_diversity = true;
      const arma::uword k2 = arma::index_min(cv_diversity);
      const double m2 = arma::min(cv_diversity);
      // Pass 1 records its grid even without a gain; later grids replace it only together with a
      // new choice, so the two stay matched.
      if (passes == 1) lambdas_diversity = new_lambdas_diversity;
      if (m2 < cv_mse_opt) {
        lambdas_diversity = new_lambdas_diversity;
        // Relative to the new error, and computed before cv_mse_opt is overwritten: from 1.0 to
        // 0.8 gives 0.2 / 0.8 = 0.25. The gain of this pass's sparsity step is not counted.
        rel_improvement = (cv_mse_opt - m2) / m2;
        cv_mse_opt = m2;
        lambda_diversity_opt = new_lambdas_diversity(k2);
      } else {
        rel_improvement = 0;
      }
    } while (passes <= 10 && rel_improvement > solver.tolerance);
    if (solver.trace != nullptr) solver.trace->passes += passes;

    // If the last pass stopped at its sparsity step, that curve was already measured at the final
    // diversity penalty. The errors returned here are dropped and leave the choice unchanged.
    if (settings.final_sparsity_cv && ended_on_diversity)
      run.Cross_Validate(Penalty_Path::Sparsity, lambdas_sparsity, lambda_diversity_opt, 0);
  }

  // A reference into run.result, so the assignments below fill what is returned.
  Quorvex_Fit& fit = run.result.fit;
  if (settings.on_final_grid) settings.on_final_grid(lambdas_sparsity);
  const auto refit_start = std::chrono::steady_clock::now();
  // With a point callback the coefficients are handed over one grid point at a time, from the last
  // index down to the first, and fit.betas is not filled.
  if (!settings.on_final_point) {
    fit.betas = Fit_Grid(x, y, Penalty_Path::Sparsity, lambdas_sparsity, lambda_diversity_opt,
                         solver);
  } else {
    Fit_Grid_Points(Standardise_Grid_Data(arma::mat(x), y), Penalty_Path::Sparsity,
                    lambdas_sparsity, lambda_diversity_opt, solver,
                    [&](const Grid_Point& point) { settings.on_final_point(point.index, point.betas); });
  }

  if (solver.trace != nullptr) solver.trace->refit_seconds += Seconds_Since(refit_start);

  // No grid value equals the choice only when the grid is not finite. (A
  // loop, not find(), which prints a warning when compared with NaN.)
  fit.index_opt = arma::datum::nan;
  // Exact comparison works because the choice was copied from a grid value, not recomputed. The
  // first match wins and the index is 1-based: i = 2 is stored as 3.
  for (arma::uword i = 0; i < lambdas_sparsity.n_elem; ++i)
    if (lambdas_sparsity(i) == lambda_sparsity_opt) {
      fit.index_opt = 1.0 + i;
      break;
    }
  fit.lambda_sparsity_opt = lambda_sparsity_opt;
  fit.lambda_diversity_opt = lambda_diversity_opt;
  fit.lambdas_sparsity = lambdas_sparsity;
  fit.lambdas_diversity = lambdas_diversity;
  fit.cv_mse_opt = cv_mse_opt;
  return run.result;
}

// Leaves the caller's grid, splits and callbacks unset and keeps only the fit from the complete
// result.
Quorvex_Fit Main_Quorvex(const arma::mat& x, const arma::vec& y,
                         arma::uword num_lambdas_sparsity,
                         arma::uword num_lambdas_diversity, const double& alpha,
                         const arma::uword& num_models, const double& tolerance,
                         const arma::uword& max_iter, const arma::uword& num_folds,
                         const arma::uword& /* spare_count */) {
  Complete_Fit_Settings settings;
  settings.solver = Routine_Settings(alpha, num_models, tolerance, max_iter);
  settings.num_lambdas_sparsity = num_lambdas_sparsity;
  settings.num_lambdas_diversity = num_lambdas_diversity;
  settings.num_folds = num_folds;
  return Complete_Fit(x, y, settings).fit;
}
