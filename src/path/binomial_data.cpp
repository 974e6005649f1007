// The data of logistic fits along the paths: their standardisation (the
// rows keep their weights apart, y stays as given), the top of their
// sparsity grid, the intercepts on the data's scale and the early end of a
// path.
#include "binomial.h"
#include "paths.h"
#include "weighted_columns.h"

#include <cmath>
#include <stdexcept>

namespace {

// Takes z by value because the columns are standardised in place and the matrix is then moved into
// the result, so an lvalue argument is copied and a temporary is not.
Grid_Data Standardise_Dense(arma::mat z, const arma::vec& y, const Data_Options& options) {
  const arma::uword n = z.n_rows;
  if (y.n_elem != n) throw std::invalid_argument("y must have one value per row of x");
  const arma::vec w = Rescaled_Weights(options, n);
  Grid_Data data;
  const Weighted_Column_Scales scales = Standardise_Weighted_Columns(z, w, options);
  data.mu_x = scales.mu_x;
  const arma::rowvec& sd_x = scales.sd_x;
  // As y is not scaled, this ratio is the column's scale alone; Data_Scale_Intercepts divides by
  // it.
  data.sd_ratio = arma::vectorise(sd_x);
  data.standardised.x = std::move(z);
  data.standardised.y = y;
  // Without given weights the member stays empty, which Binomial_Sparsity_Top reads as a weight of
  // 1 for each row.
  if (options.weights != nullptr) data.standardised.weights = w;
  data.standardised.factors = Stated_Penalty_Factors(options, sd_x, scales.centred_sd);
  return data;
}

}  // namespace

Grid_Data Standardise_Binomial_Data(const Design& x, const arma::vec& y,
                                    const Data_Options& options) {
  Check_Data_Options(options, x.n_rows, x.n_cols);
  if (x.dense != nullptr) return Standardise_Dense(*x.dense, y, options);
  return Standardise_Binomial_Sparse(x.sparse, y, Rescaled_Weights(options, x.n_rows),
                                     static_cast<double>(x.n_rows), options);
}

Grid_Data Standardise_Binomial_Sparse(const Sparse_View& x, const arma::vec& y,
                                      arma::vec row_weights, const double count,
                                      const Data_Options& options,
                                      std::vector<unsigned char> left_out) {
  Grid_Data data =
      Standardise_Sparse_Data(x, y, std::move(row_weights), count, options, std::move(left_out));
  // The columns as least squares scales them; y and the coefficients' scale
  // without the response's spread.
  data.sd_ratio = data.standardised.As<Standardised_Sparse>().scales;
  // These overwrite what the least squares standardisation set: a logistic response is neither
  // centred nor scaled.
  data.y_mean = 0;
  data.y_sd = 1;
  data.standardised.y = y;
  return data;
}

// The largest penalised gradient of the model without predictors, over alpha. With y = (1, 1, 0,
// 0), an intercept and a column (1, 1, -1, -1), the residuals are 0.5, 0.5, -0.5, -0.5 and the
// gradient is 2 / 4 = 0.5; alpha = 0.5 and factor 1 give a top of 1. A finite result needs alpha >
// 0.
double Binomial_Sparsity_Top(const Grid_Data& data, const double alpha, const bool intercept) {
  const Standardised_Data& z = data.standardised;
  const bool sparse = z.Kind() == Representation::Sparse;
  const arma::uword n = z.Rows(), p = z.Columns();
  const arma::vec weights = sparse ? z.As<Standardised_Sparse>().row_weights
                            : z.weights.n_elem > 0 ? z.weights
                                                   : arma::vec(n, arma::fill::ones);
  const double count = sparse ? z.As<Standardised_Sparse>().count : static_cast<double>(n);
  // Without an intercept the empty model has log-odds 0, so its probability is 0.5 whatever y is.
  const double mean = intercept ? arma::dot(weights, z.y) / arma::accu(weights) : 0.5;
  const arma::vec residual = z.y - mean;
  arma::vec gradients(p);
  if (sparse) {
    const Standardised_Sparse& design = z.As<Standardised_Sparse>();
    const double total = arma::dot(design.row_weights, residual);
    for (arma::uword j = 0; j < p; ++j)
      gradients[j] = design.Left_Out(j) ? 0.0
                                        : std::abs(Standardised_Inner_Product(
                                              design, j, residual.memptr(), 0.0, total)) / count;
  } else {
    gradients = arma::abs(z.As<arma::mat>().t() * (weights % residual)) / count;
  }
  double upper = 0.0;
  for (arma::uword j = 0; j < p; ++j) {
    const double factor = z.factors.Uniform() ? 1.0 : z.factors.sparsity[j];
    // A column with factor 0 is unpenalised: no penalty could hold it at zero, and dividing by its
    // factor would give infinity or NaN.
    if (factor > 0) upper = std::max(upper, gradients[j] / (alpha * factor));
  }
  return upper;
}

arma::rowvec Data_Scale_Intercepts(const Grid_Data& data, const arma::mat& betas,
                                   const arma::rowvec& intercepts) {
  arma::rowvec result = intercepts;
  // Moves the centring of each column into the intercept: mean 2, ratio 4, coefficient 0.5 and
  // intercept 1 give 1 - 2 * 0.5 / 4 = 0.75. Skipping zero coefficients also keeps a column of
  // scale 0 from turning the sum into NaN.
  for (arma::uword g = 0; g < betas.n_cols; ++g)
    for (arma::uword j = 0; j < betas.n_rows; ++j)
      if (betas(j, g) != 0) result[g] -= data.mu_x[j] * betas(j, g) / data.sd_ratio[j];
  return result;
}

void Binomial_Deviance_Ratio::Start(const Standardised_Data& data, const bool intercept) {
  // Only the address of y is kept, so data must outlive the calls of Ratio; the weights are
  // copied.
  y_ = &data.y;
  weights_ = data.Kind() == Representation::Sparse ? data.As<Standardised_Sparse>().row_weights
                                                   : data.weights;
  null_deviance_ = Binomial_Null_Deviance(data.y, weights_, intercept);
}

double Binomial_Deviance_Ratio::Ratio(const arma::mat& eta) const {
  // Written as a negation so that a NaN null deviance returns 0 too.
  if (!(null_deviance_ > 0) || eta.n_cols == 0) return 0;
  arma::vec log_p, log_q;
  Average_Log_Probabilities(eta, log_p, log_q);
  return 1 - Binomial_Deviance(*y_, weights_, log_p, log_q) / null_deviance_;
}

bool Binomial_Path_End::Ends(const double ratio) {
  // The count and the previous ratio are updated before the early return, so the gain is measured
  // from the point just before; call this once per point, in path order.
  ++points_;
  const double gain = ratio - previous_;
  previous_ = ratio;
  if (points_ < binomial_path_least_points) return false;
  return ratio >= binomial_path_deviance_explained || gain < binomial_path_least_gain;
}
