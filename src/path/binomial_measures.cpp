// The cross-validation of logistic fits: the held-out measures of the
// models' average probability and the folds that produce them. The
// ensemble predicts the average of its models' probabilities (not of their
// log-odds), so that each measure judges one probability per row, as it
// would of a single model.
#include "binomial.h"
#include "fold_errors.h"
#include "paths.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// The deviance's probabilities are kept this far from 0 and 1.
constexpr double deviance_probability_floor = 1e-5;

// The error of one row of proportion y at probability p; the squared and
// absolute errors count both classes, (y - p)^2 + ((1 - y) - (1 - p))^2.
double Row_Error(const Error_Measure measure, const double y, const double p) {
  switch (measure) {
    case Error_Measure::Squared:
      return 2 * (y - p) * (y - p);
    case Error_Measure::Absolute:
      return 2 * std::abs(y - p);
    case Error_Measure::Misclassification:
      return p > 0.5 ? 1 - y : y;
    default: {
      const double q = std::min(std::max(p, deviance_probability_floor),
                                1 - deviance_probability_floor);
      double deviance = 0;
      if (y > 0) deviance += y * std::log(y / q);
      if (y < 1) deviance += (1 - y) * std::log((1 - y) / (1 - q));
      return 2 * deviance;
    }
  }
}

}  // namespace

double Weighted_Auc(const arma::vec& y, const arma::vec& weights, const arma::vec& p) {
  // Row i stands for a success of weight w_i y_i and a failure of weight
  // w_i (1 - y_i) at score p_i; a pair of a success and a failure counts 1
  // when the success scores higher, 1/2 on a tie.
  const arma::uword m = y.n_elem;
  std::vector<arma::uword> order(m);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](arma::uword a, arma::uword b) { return p[a] < p[b]; });
  double below = 0, concordant = 0, successes = 0, failures = 0;
  for (arma::uword start = 0; start < m;) {
    arma::uword end = start;
    double tie_successes = 0, tie_failures = 0;
    while (end < m && p[order[end]] == p[order[start]]) {
      const arma::uword i = order[end];
      const double w = weights.n_elem > 0 ? weights[i] : 1.0;
      tie_successes += w * y[i];
      tie_failures += w * (1 - y[i]);
      ++end;
    }
    concordant += tie_successes * (below + 0.5 * tie_failures);
    below += tie_failures;
    successes += tie_successes;
    failures += tie_failures;
    start = end;
  }
  if (!(successes > 0) || !(failures > 0)) return 0.5;
  return concordant / (successes * failures);
}

double Binomial_Held_Out_Error(const arma::vec& y, const arma::vec& weights, const arma::vec& p,
                               const Error_Measure measure, const double n) {
  double total = 0;
  if (measure == Error_Measure::Auc) {
    const double share = weights.n_elem > 0 ? arma::accu(weights) : static_cast<double>(y.n_elem);
    return -Weighted_Auc(y, weights, p) * share / n;
  }
  for (arma::uword i = 0; i < y.n_elem; ++i) {
    const double w = weights.n_elem > 0 ? weights[i] : 1.0;
    total += w * Row_Error(measure, y[i], p[i]);
  }
  return total / n;
}

arma::mat Binomial_Fold_Errors(const Design& x, const arma::vec& y,
                               const std::vector<arma::uvec>& folds, const Penalty_Path& along,
                               const arma::vec& lambdas_grid, const double& lambda_fixed,
                               const Solver_Settings& settings,
                               const std::function<void()>& beside) {
  const arma::uword n = x.n_rows, L = lambdas_grid.n_elem, K = folds.size();
  if (y.n_elem != n) throw std::invalid_argument("y must have one value per row of x");
  Check_Data_Options(settings.data, n, x.n_cols);
  const Data_Options& options = settings.data;
  arma::mat cv_errors(L, K, arma::fill::zeros);
  arma::vec error_weights;
  if (options.weights != nullptr)
    error_weights = *options.weights * (static_cast<double>(n) / arma::accu(*options.weights));
  arma::uvec all_idx(n);
  for (arma::uword i = 0; i < n; ++i) all_idx[i] = i;
  std::vector<Trace> traces(K);

  const auto fit_fold = [&](const arma::uword k) {
    const arma::uvec& test_idx = folds[k];
    Grid_Data data;
    Fold_Setup fold;
    if (x.dense != nullptr) {
      Set_Up_Fold(*x.dense, test_idx, all_idx, settings, fold);
      data = Standardise_Binomial_Data(Design(arma::mat(x.dense->submat(fold.train_idx,
                                                                        fold.columns))),
                                       y.elem(fold.train_idx), fold.options);
    } else {
      // The fold shares the sparse x, its held-out rows weighted 0; columns
      // constant on its training rows are left out.
      const double count = static_cast<double>(n - test_idx.n_elem);
      arma::vec weights(n, arma::fill::ones);
      if (options.weights != nullptr) weights = *options.weights;
      weights.elem(test_idx).zeros();
      if (options.weights != nullptr) weights *= count / arma::accu(weights);
      data = Standardise_Binomial_Sparse(x.sparse, y, std::move(weights), count, options);
      Standardised_Sparse& design = std::get<Standardised_Sparse>(data.standardised.x);
      if (settings.drop_constant_columns) {
        design.left_out.assign(x.n_cols, 0);
        for (arma::uword j = 0; j < x.n_cols; ++j)
          if (!(design.scales[j] > 0)) design.left_out[j] = 1;
      }
    }
    const arma::vec y_test = y.elem(test_idx);
    arma::vec test_weights;
    if (options.weights != nullptr) test_weights = error_weights.elem(test_idx);
    Solver_Settings fold_settings = settings;
    if (x.dense != nullptr) fold_settings.data = fold.options;
    fold_settings.trace = settings.trace != nullptr ? &traces[k] : nullptr;
    const arma::mat no_centre(1, fold.columns.n_elem, arma::fill::zeros);
    arma::mat eta;
    arma::vec average(test_idx.n_elem);
    double* errors = cv_errors.memptr() + k * L;
    Fit_Grid_Points(data, along, lambdas_grid, lambda_fixed, fold_settings,
                    [&](const Grid_Point& point) {
                      if (x.dense != nullptr) {
                        Predict_Rows(*x.dense, test_idx, fold.columns, no_centre, 0.0,
                                     point.betas, eta);
                        if (eta.n_rows > 0) eta.each_row() += *point.intercepts;
                      } else {
                        eta = point.residuals.rows(test_idx);
                      }
                      const double G = static_cast<double>(eta.n_cols);
                      for (arma::uword r = 0; r < eta.n_rows; ++r) {
                        double sum = 0;
                        for (arma::uword g = 0; g < eta.n_cols; ++g)
                          sum += 1 / (1 + std::exp(-eta(r, g)));
                        average[r] = sum / G;
                      }
                      errors[point.index] = Binomial_Held_Out_Error(
                          y_test, test_weights, average, options.measure,
                          static_cast<double>(n));
                    },
                    x.dense != nullptr);
  };
  const bool apart = Folds_Can_Run_Apart(x, y, folds, settings);
  Run_Folds(K, apart, settings, fit_fold, beside, traces);
  return cv_errors;
}
