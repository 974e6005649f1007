// The complete fit: standardise, build the sparsity grid and the folds,
// choose both penalties (the registered routine's alternation,
// Choose_Penalties, or the tuned search of tuned_search.cpp), refit along
// the sparsity grid.
#include "search_memory.h"
#include "driver.h"
#include "paths.h"

#include <algorithm>
#include <chrono>
#include <cstring>

double Sparsity_Grid_Ratio(const arma::uword& n, const arma::uword& p,
                           const double& lambda_min_ratio) {
  if (lambda_min_ratio > 0 && lambda_min_ratio < 1) return lambda_min_ratio;
  return n > p ? 0.0001 : 0.01;
}

arma::vec Sparsity_Grid(const arma::mat& x, const arma::vec& y, const double& alpha,
                        const arma::uword& num_lambdas, const double& lambda_min_ratio,
                        arma::mat* x_std_out, arma::vec* y_std_out,
                        const Data_Options& options) {
  const arma::uword n = x.n_rows;
  if (!options.Default())
    return Sparsity_Grid(Design(x), y, alpha, num_lambdas, lambda_min_ratio, options);
  // The response's statistics first: mean() of an empty y is the first
  // failure, and the column statistics of x cannot fail.
  const double y_mean = arma::mean(y);
  const double sd_y = std::sqrt(arma::var(y, 1));
  arma::mat x_std, mu_x, sd_x;
  Standardise_Columns(x, x_std, mu_x, sd_x);
  arma::vec y_std = (y - y_mean) / sd_y;

  const arma::mat xty = y_std.t() * x_std;
  const double lambda_sparsity_max = arma::max(arma::abs(arma::vectorise(xty))) * (1 / alpha) / n;
  if (x_std_out != nullptr) *x_std_out = std::move(x_std);
  if (y_std_out != nullptr) *y_std_out = std::move(y_std);
  return Log_Spaced_Grid(lambda_sparsity_max,
                         Sparsity_Grid_Ratio(n, x.n_cols, lambda_min_ratio), num_lambdas);
}

arma::vec Sparsity_Grid(const Design& x, const arma::vec& y, const double& alpha,
                        const arma::uword& num_lambdas, const double& lambda_min_ratio,
                        const Data_Options& options) {
  const arma::uword n = x.n_rows;
  if (x.dense != nullptr && options.Default())
    return Sparsity_Grid(*x.dense, y, alpha, num_lambdas, lambda_min_ratio, nullptr, nullptr,
                         options);
  const Grid_Data data = Standardise_Grid_Data(x, y, options);
  const Standardised_Data& z = data.standardised;
  arma::vec gradients;
  if (x.dense != nullptr) {
    gradients = arma::abs(z.As<arma::mat>().t() * z.y) / static_cast<double>(n);
  } else {
    const Standardised_Sparse& design = z.As<Standardised_Sparse>();
    const double total = arma::dot(design.row_weights, z.y);
    gradients.set_size(x.n_cols);
    for (arma::uword j = 0; j < x.n_cols; ++j)
      gradients[j] = std::abs(Standardised_Inner_Product(design, j, z.y.memptr(), 0.0,
                                                         total)) / static_cast<double>(n);
  }
  double upper = 0.0;
  for (arma::uword j = 0; j < gradients.n_elem; ++j) {
    const double factor = z.factors.Uniform() ? 1.0 : z.factors.sparsity[j];
    if (factor > 0) upper = std::max(upper, gradients[j] / (alpha * factor));
  }
  return Log_Spaced_Grid(upper, Sparsity_Grid_Ratio(n, x.n_cols, lambda_min_ratio), num_lambdas);
}

namespace {

// The test rows of every fold of every split, split after split.
std::vector<arma::uvec> Folds_Of(const Complete_Fit_Settings& settings, const arma::uword n) {
  if (settings.splits.empty()) {
    // A fold without rows has nothing to predict and nothing to fit on its own.
    if (settings.num_folds > n)
      throw std::invalid_argument("num_folds must not exceed the number of rows of x");
    return Contiguous_Folds(n, settings.num_folds);
  }
  std::vector<arma::uvec> folds;
  for (const auto& split : settings.splits) folds.insert(folds.end(), split.begin(), split.end());
  return folds;
}

// What the registered routine's alternation chose.
struct Penalty_Choice {
  double lambda_sparsity = 0, lambda_diversity = 0, cv_mse = 0;
  arma::vec lambdas_diversity;  // the grid of the diversity choice
  arma::uword passes = 0;
  bool ended_on_diversity = false;
};

// The registered routine's alternation: passes of a cross-validation along the sparsity grid at
// the diversity penalty chosen so far, then one along a diversity grid
// searched at the sparsity penalty just chosen. A choice is taken only when
// it lowers the cross-validated error; a sparsity step that does not ends
// the diversity steps. The first pass always runs (a sparsity and a
// diversity step); the stopping test applies from the second pass on, so a
// tolerance of 1 or more still yields a measured fit: further passes while
// the relative improvement of the last pass exceeds solver.tolerance, at
// most settings.max_passes in all.
Penalty_Choice Choose_Penalties(Search_Memory& run, const arma::vec& lambdas_sparsity,
                                const Design& x_std, const arma::vec& y_std,
                                const double diversity_eps) {
  const Complete_Fit_Settings& settings = run.settings;
  Penalty_Choice choice;
  double rel_improvement = 1;
  bool diversity_enabled = true;
  do {
    ++choice.passes;
    const arma::uword pass = choice.passes;
    choice.ended_on_diversity = false;
    const arma::vec cv_sparsity =
        run.Cross_Validate(Penalty_Path::Sparsity, lambdas_sparsity, choice.lambda_diversity, pass)
            .errors;
    const arma::uword k = arma::index_min(cv_sparsity);
    const double m = arma::min(cv_sparsity);
    if (pass == 1 || m < choice.cv_mse) {
      choice.lambda_sparsity = lambdas_sparsity(k);
      choice.cv_mse = m;
    } else {
      diversity_enabled = false;
      rel_improvement = 0;
      continue;
    }
    if (!diversity_enabled) {
      rel_improvement = 0;
      continue;
    }

    const arma::vec new_lambdas_diversity =
        run.Diversity_Grid(x_std, y_std, choice.lambda_sparsity, diversity_eps);
    const arma::vec cv_diversity =
        run.Cross_Validate(Penalty_Path::Diversity, new_lambdas_diversity, choice.lambda_sparsity,
                           pass)
            .errors;
    choice.ended_on_diversity = true;
    const arma::uword k2 = arma::index_min(cv_diversity);
    const double m2 = arma::min(cv_diversity);
    if (pass == 1) choice.lambdas_diversity = new_lambdas_diversity;
    if (m2 < choice.cv_mse) {
      choice.lambdas_diversity = new_lambdas_diversity;
      rel_improvement = (choice.cv_mse - m2) / m2;
      choice.cv_mse = m2;
      choice.lambda_diversity = new_lambdas_diversity(k2);
    } else {
      rel_improvement = 0;
    }
  } while (choice.passes < settings.max_passes && rel_improvement > settings.solver.tolerance);
  return choice;
}

}  // namespace

Complete_Fit_Result Complete_Fit(const Design& x, const arma::vec& y,
                                 const Complete_Fit_Settings& settings) {
  const arma::uword n = x.n_rows;
  const arma::uword p = x.n_cols;
  const Solver_Settings& solver = settings.solver;
  const double eps = Sparsity_Grid_Ratio(n, p, settings.lambda_min_ratio);
  const double diversity_eps = Sparsity_Grid_Ratio(n, p, 0);  // the specified rule, always

  arma::mat x_std;
  arma::vec y_std;
  const bool binomial = solver.family == Family::Binomial;
  arma::vec lambdas_sparsity =
      binomial ? Binomial_Sparsity_Grid(x, y, solver, settings.num_lambdas_sparsity, eps,
                                        settings.lambdas_sparsity)
      : x.dense != nullptr
          ? Sparsity_Grid(*x.dense, y, solver.alpha, settings.num_lambdas_sparsity,
                          settings.lambda_min_ratio, &x_std, &y_std, solver.data)
          : Sparsity_Grid(x, y, solver.alpha, settings.num_lambdas_sparsity,
                          settings.lambda_min_ratio, solver.data);
  if (!settings.lambdas_sparsity.is_empty() && !binomial)
    lambdas_sparsity = settings.lambdas_sparsity;
  // The diversity searches standardise what they are given: the
  // standardised data (as the registered routine does), or with data
  // options or sparse data the data themselves.
  const bool as_given = !solver.data.Default() || x.dense == nullptr || binomial;
  const Design search_x = as_given ? x : Design(x_std);
  const arma::vec& search_y = as_given ? y : y_std;

  Search_Memory run{x, y, settings, Folds_Of(settings, n),
                  settings.splits.empty() ? 1 : static_cast<arma::uword>(settings.splits.size()),
                  {}, {}, {}, {}, {}};
  run.result.eps = eps;

  Penalty_Choice choice;
  if (settings.choice.rule != Proposal_Rule::Specified || settings.choice.fixed_diversity) {
    const Tuned_Outcome tuned =
        Tuned_Search(run, search_x, search_y, lambdas_sparsity, diversity_eps);
    lambdas_sparsity = tuned.grid;
    choice.lambdas_diversity = tuned.lambdas_diversity;
    choice.lambda_sparsity = tuned.lambda_sparsity_opt;
    choice.lambda_diversity = tuned.lambda_diversity_opt;
    choice.cv_mse = tuned.cv_mse_opt;
    if (solver.trace != nullptr) solver.trace->passes += tuned.passes;
    if (!settings.lambdas_sparsity.is_empty() || run.result.floor_extensions > 0 ||
        run.result.path_stopped)
      run.result.eps = lambdas_sparsity.min() / lambdas_sparsity.max();
  } else {
    choice = Choose_Penalties(run, lambdas_sparsity, search_x, search_y, diversity_eps);
    if (solver.trace != nullptr) solver.trace->passes += choice.passes;
    if (settings.final_sparsity_cv && choice.ended_on_diversity)
      run.Cross_Validate(Penalty_Path::Sparsity, lambdas_sparsity, choice.lambda_diversity, 0);
  }

  // The refit at the choice, unless it was made beside the folds of the
  // chosen curve or, the lasso's, beside the diversity-grid search.
  Quorvex_Fit& fit = run.result.fit;
  const Search_Memory::Refit_Beside& beside = run.refit_beside;
  if (beside.Made_At(lambdas_sparsity, choice.lambda_diversity)) {
    if (beside.failure) {
      Host_Print_Error_Text(beside.failure_text);
      std::rethrow_exception(beside.failure);
    }
    if (solver.trace != nullptr) solver.trace->Add(beside.trace);
    run.result.refit_beside_kept = true;
  } else if (run.kept_refit.Made_At(lambdas_sparsity, choice.lambda_diversity)) {
    run.Use_Kept_Refit();
    run.result.refit_beside_search_kept = true;
  } else {
    run.Refit(lambdas_sparsity, choice.lambda_diversity, solver.trace);
  }

  // No grid value equals the choice only when the grid is not finite. (A
  // loop, not find(), which prints a warning when compared with NaN.)
  fit.index_opt = arma::datum::nan;
  for (arma::uword i = 0; i < lambdas_sparsity.n_elem; ++i)
    if (lambdas_sparsity(i) == choice.lambda_sparsity) {
      fit.index_opt = 1.0 + i;
      break;
    }
  fit.lambda_sparsity_opt = choice.lambda_sparsity;
  fit.lambda_diversity_opt = choice.lambda_diversity;
  fit.lambdas_sparsity = lambdas_sparsity;
  fit.lambdas_diversity = choice.lambdas_diversity;
  fit.cv_mse_opt = choice.cv_mse;
  return run.result;
}

Quorvex_Fit Main_Quorvex(const arma::mat& x, const arma::vec& y,
                         arma::uword num_lambdas_sparsity,
                         arma::uword num_lambdas_diversity, const double& alpha,
                         const arma::uword& num_models, const double& tolerance,
                         const arma::uword& max_iter, const arma::uword& num_folds) {
  return Complete_Fit(x, y,
                      Routine_Fit_Settings(alpha, num_models, tolerance, max_iter,
                                           num_lambdas_sparsity, num_lambdas_diversity, num_folds))
      .fit;
}

Complete_Fit_Settings Routine_Fit_Settings(const double alpha, const arma::uword num_models,
                                           const double tolerance, const arma::uword max_iter,
                                           const arma::uword num_lambdas_sparsity,
                                           const arma::uword num_lambdas_diversity,
                                           const arma::uword num_folds) {
  Complete_Fit_Settings settings;
  settings.solver = Routine_Settings(alpha, num_models, tolerance, max_iter);
  settings.stop_path = false;
  settings.num_lambdas_sparsity = num_lambdas_sparsity;
  settings.num_lambdas_diversity = num_lambdas_diversity;
  settings.num_folds = num_folds;
  settings.lambda_min_ratio = 0;
  settings.splits.clear();
  settings.max_passes = 11;
  settings.final_sparsity_cv = false;
  settings.lambdas_sparsity.reset();
  settings.choice = Choice_Settings();
  settings.choice.rule = Proposal_Rule::Specified;
  return settings;
}
