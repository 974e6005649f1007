// Sparse data along the paths: the standardisation on the fly (statistics
// from the non-zeros, no copy of x) and the cross-validation whose folds all
// share one x. A fold is the fit with weight 0 on its held-out rows; the
// sweep keeps the residuals of every row, so the held-out predictions are
// y - sd_y * r and need no product with x.
#include "fold_errors.h"
#include "paths.h"

#include <cmath>
#include <stdexcept>

namespace {

// Per column: the weighted mean over `count` and the weighted root mean
// square about `centre` (the implicit zeros taken together, so that no
// square is lost to cancellation).
void Column_Statistics(const Sparse_View& x, const arma::vec& w, const double count,
                       const double weight_sum, arma::rowvec& means, arma::rowvec& sds_about_mean,
                       arma::rowvec& root_mean_squares) {
  const arma::uword p = x.n_cols;
  means.set_size(p);
  sds_about_mean.set_size(p);
  root_mean_squares.set_size(p);
  for (arma::uword j = 0; j < p; ++j) {
    double sum = 0.0, weight_of_nonzeros = 0.0, squares = 0.0;
    for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k) {
      const double weight = w[x.row_indices[k]];
      sum += weight * x.values[k];
      weight_of_nonzeros += weight;
      squares += weight * x.values[k] * x.values[k];
    }
    // The divisor is count, not the sum of the weights: the weights must arrive already scaled to
    // sum to count, or the means and scales would be off by that ratio.
    const double mean = sum / count;
    double about_mean = 0.0;
    for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k) {
      const double d = x.values[k] - mean;
      about_mean += w[x.row_indices[k]] * d * d;
    }
    // The rows without a stored value all deviate from the mean by the mean itself, so their share
    // is one product. For stored 2 and 4 among four rows of weight 1, the mean is 1.5, the stored
    // part 0.25 + 6.25 = 6.5 and the zeros add 2 * 2.25 = 4.5; 11 / 4 = 2.75 is the variance.
    about_mean += (weight_sum - weight_of_nonzeros) * mean * mean;
    means[j] = mean;
    sds_about_mean[j] = std::sqrt(about_mean / count);
    root_mean_squares[j] = std::sqrt(squares / count);
  }
}

// Columns that take one value on every row of positive weight.
std::vector<unsigned char> Constant_Columns(const Sparse_View& x, const arma::vec& w) {
  const arma::uword p = x.n_cols;
  // Only rows of positive weight count, so a column that varies solely in a fold's held-out rows
  // is still constant for that fold.
  arma::uword weighted_rows = 0;
  for (arma::uword i = 0; i < w.n_elem; ++i)
    if (w[i] > 0) ++weighted_rows;
  std::vector<unsigned char> constant(p, 1);
  for (arma::uword j = 0; j < p; ++j) {
    arma::uword seen = 0;
    bool first = true, varies = false;
    double value = 0;
    for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1] && !varies; ++k) {
      if (!(w[x.row_indices[k]] > 0)) continue;
      // The count of stored values on weighted rows shows later whether implicit zeros remain: a 3
      // stored on two of five such rows makes the column vary, while stored zeros there leave it
      // constant.
      ++seen;
      if (first) value = x.values[k];
      varies = !first && x.values[k] != value;
      first = false;
    }
    // Rows without a stored value hold zeros.
    if (!varies && seen > 0 && seen < weighted_rows) varies = value != 0;
    // A column with no stored value on a weighted row ends here as constant, being zero
    // throughout.
    constant[j] = varies ? 0 : 1;
  }
  return constant;
}

}  // namespace

// Centring and scaling of x are only recorded, as means and scales beside the view, while y is
// standardised outright. Rows of weight 0 add nothing to any statistic, yet their y is put on the
// same scale, so their residuals can be turned back into predictions.
Grid_Data Standardise_Sparse_Data(const Sparse_View& x, const arma::vec& y,
                                  arma::vec row_weights, const double count,
                                  const Data_Options& options,
                                  std::vector<unsigned char> left_out) {
  const arma::uword n = x.n_rows, p = x.n_cols;
  if (y.n_elem != n) throw std::invalid_argument("y must have one value per row of x");
  // An alias, not a copy: row_weights may be moved into the design only after the last use of w.
  const arma::vec& w = row_weights;
  const double weight_sum = arma::accu(w);
  arma::rowvec weighted_means, centred_sd, root_mean_squares;
  Column_Statistics(x, w, count, weight_sum, weighted_means, centred_sd, root_mean_squares);

  Grid_Data data;
  // Without an intercept the means stay zero, and the design built below then centres nothing.
  data.mu_x.zeros(1, p);
  if (options.intercept) data.mu_x = weighted_means;
  // The scales the columns are divided by: about the means the fit centres on.
  const arma::rowvec sd_x = options.intercept ? centred_sd : root_mean_squares;
  data.y_mean = options.intercept ? arma::dot(w, y) / count : 0.0;
  arma::vec y_std = y - data.y_mean;
  data.y_sd = std::sqrt(arma::dot(w, arma::square(y_std)) / count);
  y_std /= data.y_sd;
  data.sd_ratio = arma::vectorise(sd_x / data.y_sd);
  data.standardised.y = std::move(y_std);
  data.standardised.factors = Stated_Penalty_Factors(options, sd_x, centred_sd);

  Standardised_Sparse design;
  design.x = x;
  design.means = arma::vectorise(data.mu_x);
  design.scales = arma::vectorise(sd_x);
  design.row_weights = std::move(row_weights);
  design.count = count;
  design.left_out = std::move(left_out);
  data.standardised.x = std::move(design);
  return data;
}

namespace {

arma::mat Sparse_CV_Fold_Errors(const Sparse_View& x, const arma::vec& y,
                                const std::vector<arma::uvec>& folds, const Penalty_Path& along,
                                const arma::vec& lambdas_grid, const double& lambda_fixed,
                                const Solver_Settings& settings,
                                const std::function<void()>& beside) {
  const arma::uword n = x.n_rows;
  const arma::uword L = lambdas_grid.n_elem;
  const arma::uword K = folds.size();
  const double scale = std::sqrt(static_cast<double>(n));
  // One column per fold and one row per grid point; each fold writes only its own column, so folds
  // can run side by side without sharing results.
  arma::mat cv_errors(L, K, arma::fill::zeros);
  const Data_Options& options = settings.data;
  if (y.n_elem != n) throw std::invalid_argument("y must have one value per row of x");
  arma::vec full_weights(n, arma::fill::ones);
  if (options.weights != nullptr)
    full_weights = *options.weights * (static_cast<double>(n) / arma::accu(*options.weights));
  // Each fold counts into its own trace, as concurrent folds must not update one trace together.
  std::vector<Trace> traces(K);

  const auto fit_fold = [&](const arma::uword k) {
    const arma::uvec& test_idx = folds[k];
    const double count = static_cast<double>(n - test_idx.n_elem);
    // The training rows' weights, rescaled to sum to their number (as the
    // dense fold rescales its rows' weights); 0 on the held-out rows.
    arma::vec weights(n, arma::fill::ones);
    if (options.weights != nullptr) weights = *options.weights;
    weights.elem(test_idx).zeros();
    // With weights 1, 2, 3, 4 and the last row held out, count is 3 and the sum 6, so the training
    // weights become 0.5, 1, 1.5.
    if (options.weights != nullptr) weights *= count / arma::accu(weights);
    std::vector<unsigned char> left_out;
    // The constant columns have to be found before the weights are moved into the fold's data.
    if (settings.drop_constant_columns) left_out = Constant_Columns(x, weights);
    const Grid_Data data =
        Standardise_Sparse_Data(x, y, std::move(weights), count, options, std::move(left_out));
    const arma::vec y_test = y.elem(test_idx);
    arma::vec test_weights;
    // Held-out rows were zeroed in the fold's weights, so their errors take the weights scaled
    // over all n rows, which puts every fold on one scale.
    if (options.weights != nullptr) test_weights = full_weights.elem(test_idx);

    Solver_Settings fold_settings = settings;
    fold_settings.trace = settings.trace != nullptr ? &traces[k] : nullptr;
    arma::vec fitted(test_idx.n_elem);
    double* errors = cv_errors.memptr() + k * L;
    // The closing false skips the coefficients on the data's scale: the visitor reads residuals
    // only.
    Fit_Grid_Points(data, along, lambdas_grid, lambda_fixed, fold_settings,
                    [&](const Grid_Point& point) {
                      const arma::mat& residuals = point.residuals;
                      const double G = static_cast<double>(residuals.n_cols);
                      for (arma::uword r = 0; r < test_idx.n_elem; ++r) {
                        double sum = 0.0;
                        for (arma::uword g = 0; g < residuals.n_cols; ++g)
                          sum += residuals(test_idx[r], g);
                        // A standardised residual is (y - fit) / y_sd, so the mean over the models
                        // gives the averaged prediction: y = 10, y_sd = 2 and a mean residual of
                        // 0.5 give 9. The intercept needs no separate term.
                        fitted[r] = y_test[r] - data.y_sd * (sum / G);
                      }
                      // Indexed by the point's place in the grid, because the fits may run from
                      // either end.
                      errors[point.index] = Held_Out_Error(
                          y_test, fitted.memptr(), scale,
                          options.weights != nullptr ? test_weights.memptr() : nullptr, options);
                    },
                    false);
  };
  const bool apart = Folds_Can_Run_Apart(Design(x), y, folds, settings);
  Run_Folds(K, apart, settings, fit_fold, beside, traces);
  return cv_errors;
}

}  // namespace

arma::mat CV_Fold_Errors(const Design& x, const arma::vec& y,
                         const std::vector<arma::uvec>& folds, const Penalty_Path& along,
                         const arma::vec& lambdas_grid, const double& lambda_fixed,
                         const Solver_Settings& settings, const std::function<void()>& beside,
                         CV_Early_Stop* early_stop,
                         std::shared_ptr<const Shared_Products>* shared) {
  // The family is tested before the storage, so binomial fits take this branch for dense and
  // sparse x alike.
  if (settings.family == Family::Binomial) {
    if (early_stop != nullptr) early_stop->stopped = false;
    return Binomial_Fold_Errors(x, y, folds, along, lambdas_grid, lambda_fixed, settings, beside);
  }
  if (x.dense != nullptr)
    return CV_Fold_Errors(*x.dense, y, folds, along, lambdas_grid, lambda_fixed, settings, beside,
                          early_stop, shared);
  // The folds divide by the sum of the weights and index them by row, so lengths and signs are
  // checked before any fold starts.
  Check_Data_Options(settings.data, x.n_rows, x.n_cols);
  // The sparse folds always run the whole grid, so the caller's flag is cleared here; shared is
  // left untouched on this route.
  if (early_stop != nullptr) early_stop->stopped = false;
  return Sparse_CV_Fold_Errors(x.sparse, y, folds, along, lambdas_grid, lambda_fixed, settings,
                               beside);
}
