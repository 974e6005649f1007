// The steps of one complete fit, shared by the driver and the tuned search:
// cross-validations and diversity searches, remembered so that a step
// identical to an earlier one is answered from memory. Private to the
// driver room.
#ifndef QUORVEX_DRIVER_ALTERNATION_H
#define QUORVEX_DRIVER_ALTERNATION_H

#include "driver.h"
#include "paths.h"

#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

inline double Seconds_Since(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline bool Same_Values(const arma::vec& a, const arma::vec& b) {
  return a.n_elem == b.n_elem &&
         (a.n_elem == 0 || std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(double)) == 0);
}

inline bool Same_Value(const double a, const double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Cross-validations and diversity searches of one complete fit. The fits are
// deterministic, so a step identical to an earlier one (same grid, same
// fixed penalty, bit for bit) has the same errors: it is answered from
// memory. A remembered search that failed warns again, as it would have.
struct Alternation {
  const Design x;
  const arma::vec& y;
  const Complete_Fit_Settings& settings;
  std::vector<arma::uvec> folds;  // of all splits, split after split
  arma::uword num_splits = 1;
  Complete_Fit_Result result;
  std::vector<std::pair<double, Diversity_Search>> searches;

  const CV_Step& Cross_Validate(const Penalty_Path along, const arma::vec& grid,
                                const double lambda_fixed, const arma::uword pass) {
    for (const CV_Step& step : result.steps)
      if (step.along == along && Same_Value(step.lambda_fixed, lambda_fixed) &&
          Same_Values(step.grid, grid)) {
        CV_Step again = step;
        again.pass = pass;
        again.reused = true;
        if (settings.solver.trace != nullptr) ++settings.solver.trace->cv_reused;
        result.steps.push_back(again);
        return result.steps.back();
      }
    CV_Step step;
    step.along = along;
    step.lambda_fixed = lambda_fixed;
    step.grid = grid;
    step.pass = pass;
    step.reused = false;
    const auto start = std::chrono::steady_clock::now();
    step.fold_errors = CV_Fold_Errors(x, y, folds, along, grid, lambda_fixed, settings.solver);
    if (settings.solver.trace != nullptr) settings.solver.trace->cv_seconds += Seconds_Since(start);
    // The registered routine's sum over folds, split by split, then the
    // mean over the splits (no folds: errors of zero). Sums of squares are
    // never -0, so the zeros they are added to change no bit.
    const arma::uword K = folds.size() / num_splits;
    step.errors.zeros(grid.n_elem);
    for (arma::uword r = 0; K > 0 && r < num_splits; ++r)
      step.errors += arma::sum(step.fold_errors.cols(r * K, (r + 1) * K - 1), 1);
    if (num_splits > 1) step.errors /= static_cast<double>(num_splits);
    step.standard_errors = CV_Standard_Errors(step.fold_errors, step.errors, Fold_Sizes(), x.n_rows);
    result.steps.push_back(step);
    return result.steps.back();
  }

  // Rows per fold, or with observation weights (summing to n) the sum of
  // the fold's weights, as the weighted fold errors count them.
  arma::vec Fold_Sizes() const {
    const arma::vec* weights = settings.solver.data.weights;
    arma::vec sizes(folds.size());
    for (std::size_t k = 0; k < folds.size(); ++k)
      sizes(k) = weights == nullptr ? static_cast<double>(folds[k].n_elem)
                                    : arma::accu(weights->elem(folds[k]));
    return sizes;
  }

  arma::vec Diversity_Grid(const Design& x_std, const arma::vec& y_std,
                           const double lambda_sparsity, const double eps) {
    for (const auto& known : searches)
      if (Same_Value(known.first, lambda_sparsity)) {
        if (known.second.failed) Host_Warning(diversity_warning);
        return known.second.grid;
      }
    const auto start = std::chrono::steady_clock::now();
    const Diversity_Search search =
        Search_Diversity_Grid(x_std, y_std, lambda_sparsity, settings.num_lambdas_diversity,
                              eps, settings.solver);
    if (settings.solver.trace != nullptr)
      settings.solver.trace->search_seconds += Seconds_Since(start);
    if (search.failed) {
      result.diversity_warned = true;
      Host_Warning(diversity_warning);
    }
    searches.emplace_back(lambda_sparsity, search);
    return search.grid;
  }
};


// The tuned search (tuned_search.cpp): chooses both penalties from sparsity
// curves, the path the returned model is fitted along. `grid` is the
// sparsity grid, extended downward when the settings allow it.
struct Tuned_Outcome {
  arma::vec grid;
  arma::vec lambdas_diversity;  // the diversity grid searched last (or the given value)
  double lambda_sparsity_opt = 0;
  double lambda_diversity_opt = 0;
  double cv_mse_opt = 0;
  arma::uword passes = 0;
};
Tuned_Outcome Tuned_Search(Alternation& run, const Design& x_std, const arma::vec& y_std,
                           const arma::vec& grid, const double& diversity_eps);

#endif
