// Standardisation and fitting along one penalty grid.
//
// Convention shared with the main driver: means, standard deviations
// normalised by n (not n - 1), every column centred first and then divided.
// Coefficients go back to the scale of x and y by division by sd_x / sd_y.
#include "binomial.h"
#include "weighted_columns.h"
#include "paths.h"
#include "solver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

// mu_x and sd_x of x, then x centred and divided in place.
void Standardise_In_Place(arma::mat& x, arma::mat& mu_x, arma::mat& sd_x) {
  mu_x = arma::mean(x, 0);
  sd_x = arma::stddev(x, 1, 0);
  x.each_row() -= mu_x;
  x.each_row() /= sd_x;
}

bool All_Finite_And_Non_Negative(const arma::vec& values) {
  for (const double value : values)
    if (!(value >= 0) || !std::isfinite(value)) return false;
  return true;
}

}  // namespace

void Standardise_Columns(const arma::mat& x, arma::mat& x_std, arma::mat& mu_x,
                         arma::mat& sd_x) {
  x_std = x;
  Standardise_In_Place(x_std, mu_x, sd_x);
}

void Check_Data_Options(const Data_Options& options, const arma::uword n, const arma::uword p) {
  if (options.weights != nullptr) {
    if (options.weights->n_elem != n)
      throw std::invalid_argument("weights must have one value per row of x");
    if (!All_Finite_And_Non_Negative(*options.weights) || !(arma::accu(*options.weights) > 0))
      throw std::invalid_argument("weights must be finite and >= 0, not all zero");
  }
  if (options.penalty_factors != nullptr) {
    if (options.penalty_factors->n_elem != p)
      throw std::invalid_argument("penalty factors must have one value per column of x");
    if (!All_Finite_And_Non_Negative(*options.penalty_factors))
      throw std::invalid_argument("penalty factors must be finite and >= 0");
  }
  if (options.column_exponents != nullptr) {
    if (options.column_exponents->n_elem != p)
      throw std::invalid_argument("x_exponents must have one value per column of x");
    if (!options.column_exponents->is_finite())
      throw std::invalid_argument("x_exponents must be finite");
  }
}

Penalty_Factors Stated_Penalty_Factors(const Data_Options& options, const arma::rowvec& sd_x,
                                       const arma::rowvec& centred_sd) {
  const arma::uword p = sd_x.n_elem;
  Penalty_Factors stated;
  // The columns are scaled by s_j, so the fit's coefficient is c_j = s_j b_j.
  // The penalties are stated on t_j b_j: t_j = 1 without standardisation,
  // the weighted standard deviation (about the weighted mean, intercept or
  // not) with it. A penalty on t_j b_j is one on (t_j / s_j) c_j, its
  // squares on (t_j / s_j)^2 c_j^2.
  const bool rescaled = !options.standardize || !options.intercept;
  if (options.penalty_factors == nullptr && !rescaled) return stated;
  const arma::vec factors = options.penalty_factors != nullptr ? *options.penalty_factors
                                                               : arma::vec(p, arma::fill::ones);
  arma::vec ratio(p, arma::fill::ones);
  if (!options.standardize) {
    ratio = 1 / arma::vectorise(sd_x);
    if (options.column_exponents != nullptr) {
      for (arma::uword j = 0; j < p; ++j)
        ratio[j] = std::ldexp(ratio[j], -static_cast<int>((*options.column_exponents)[j]));
    }
  } else if (!options.intercept) {
    ratio = arma::vectorise(centred_sd / sd_x);
  }
  stated.sparsity = factors % ratio;
  stated.square = factors % arma::square(ratio);
  // Without standardisation a column below about 1e-154 has a square factor
  // beyond the double range. The R functions fit such columns only where the
  // square is multiplied by zero (alpha = 1 and no diversity penalty), so
  // it is kept at the largest double: zero times it stays zero.
  stated.square.transform([](const double v) { return std::min(v, DBL_MAX); });
  return stated;
}

arma::vec Rescaled_Weights(const Data_Options& options, const arma::uword n) {
  if (options.weights == nullptr) return arma::vec(n, arma::fill::ones);
  return *options.weights * (static_cast<double>(n) / arma::accu(*options.weights));
}

Weighted_Column_Scales Standardise_Weighted_Columns(arma::mat& z, const arma::vec& w,
                                                    const Data_Options& options) {
  const arma::uword p = z.n_cols;
  const double count = static_cast<double>(z.n_rows);
  Weighted_Column_Scales scales;
  scales.mu_x.zeros(p);
  const arma::rowvec weighted_means = (w.t() * z) / count;
  // Without intercept, the standardised penalty is stated on the weighted
  // standard deviations about the weighted means all the same.
  if (!options.intercept && options.standardize) {
    scales.centred_sd.set_size(p);
    for (arma::uword j = 0; j < p; ++j)
      scales.centred_sd[j] =
          std::sqrt(arma::dot(w, arma::square(z.col(j) - weighted_means[j])) / count);
  }
  if (options.intercept) scales.mu_x = weighted_means;
  if (p > 0) z.each_row() -= scales.mu_x;
  // Scales: weighted root mean squares about the means (used to scale the
  // columns whatever `standardize` says; the penalties are stated in them
  // with standardisation, in 1 without).
  scales.sd_x.set_size(p);
  for (arma::uword j = 0; j < p; ++j)
    scales.sd_x[j] = std::sqrt(arma::dot(w, arma::square(z.col(j))) / count);
  if (p > 0) z.each_row() /= scales.sd_x;
  return scales;
}

namespace {

// Standardise_Grid_Data with data options (see paths.h).
Grid_Data Standardise_With_Options(arma::mat&& x, const arma::vec& y,
                                   const Data_Options& options) {
  Grid_Data data;
  arma::mat z = std::move(x);
  const arma::uword n = z.n_rows, p = z.n_cols;
  if (y.n_elem != n) throw std::invalid_argument("y must have one value per row of x");
  const arma::vec w = Rescaled_Weights(options, n);
  const double count = static_cast<double>(n);
  const Weighted_Column_Scales scales = Standardise_Weighted_Columns(z, w, options);
  data.mu_x = scales.mu_x;
  const arma::rowvec& sd_x = scales.sd_x;
  const arma::rowvec& centred_sd = scales.centred_sd;
  data.y_mean = options.intercept ? arma::dot(w, y) / count : 0.0;
  arma::vec y_std = y - data.y_mean;
  const double sd_y = std::sqrt(arma::dot(w, arma::square(y_std)) / count);
  y_std /= sd_y;
  if (options.weights != nullptr) {
    const arma::vec root = arma::sqrt(w);
    if (p > 0) z.each_col() %= root;
    y_std %= root;
  }
  data.sd_ratio = arma::vectorise(sd_x / sd_y);
  data.standardised.x = std::move(z);
  data.standardised.y = std::move(y_std);
  data.standardised.factors = Stated_Penalty_Factors(options, sd_x, centred_sd);
  data.y_sd = sd_y;
  return data;
}

}  // namespace

Grid_Data Standardise_Grid_Data(arma::mat&& x, const arma::vec& y, const Data_Options& options) {
  if (!options.Default()) return Standardise_With_Options(std::move(x), y, options);
  Grid_Data data;
  arma::mat z = std::move(x);
  arma::mat sd_x;
  Standardise_In_Place(z, data.mu_x, sd_x);
  data.y_mean = arma::mean(y);
  arma::vec y_std = y - data.y_mean;
  const double sd_y = arma::stddev(y_std, 1);
  y_std /= sd_y;
  data.y_sd = sd_y;
  data.sd_ratio = arma::vectorise(sd_x / sd_y);
  data.standardised.x = std::move(z);
  data.standardised.y = std::move(y_std);
  return data;
}

Grid_Data Standardise_Grid_Data(const Design& x, const arma::vec& y, const Data_Options& options) {
  Check_Data_Options(options, x.n_rows, x.n_cols);
  if (x.dense != nullptr) return Standardise_Grid_Data(arma::mat(*x.dense), y, options);
  const arma::uword n = x.n_rows;
  arma::vec weights(n, arma::fill::ones);
  if (options.weights != nullptr)
    weights = *options.weights * (static_cast<double>(n) / arma::accu(*options.weights));
  return Standardise_Sparse_Data(x.sparse, y, std::move(weights), static_cast<double>(n), options);
}

arma::vec Log_Spaced_Grid(const double& upper, const double& eps,
                          const arma::uword& num) {
  const arma::uword count = num < 2 ? 1 : num;
  return arma::exp(arma::linspace<arma::vec>(std::log(eps * upper), std::log(upper), count));
}

void Fit_Grid_Points(const Grid_Data& data, const Penalty_Path& along,
                     const arma::vec& lambdas_grid, const double& lambda_fixed,
                     const Solver_Settings& settings, const Grid_Visitor& visit,
                     const bool data_scale_betas) {
  const arma::uword p = data.sd_ratio.n_elem;
  const arma::uword L = lambdas_grid.n_elem;

  // The bounds of the screened sweep and the bookkeeping by changed rows
  // hold for finite data and finite levels >= 0 with a denominator >= 1.
  const double alpha = settings.alpha;
  const bool sane = alpha >= 0 && alpha <= 1 && All_Finite_And_Non_Negative(lambdas_grid) &&
                    All_Finite_And_Non_Negative(arma::vec{lambda_fixed});
  const Fit_Plan plan = Plan_Fit(Facts_Of(data.standardised, sane), settings);
  Point_Solver solver(data.standardised, plan, settings);
  if (settings.trace != nullptr) ++settings.trace->grid_fits;
  if (L == 0) return;
  solver.Start();
  arma::mat scaled;
  bool stop = false;
  const bool logistic = plan.loss == Loss::Logistic;
  Binomial_Deviance_Ratio explained;
  arma::rowvec intercepts;
  if (logistic) explained.Start(data.standardised, settings.data.intercept);

  // Largest penalty first (for ascending grids), or smallest first: each fit
  // warm-starts the next.
  for (arma::uword step = 0; step < L; ++step) {
    const arma::uword j = Grid_Index(settings.order, step, L);
    const bool over_sparsity = along == Penalty_Path::Sparsity;
    const double lambda_sparsity = over_sparsity ? lambdas_grid(j) : lambda_fixed;
    const double lambda_diversity = over_sparsity ? lambda_fixed : lambdas_grid(j);
    const arma::uword cycles = solver.Fit(lambda_sparsity, lambda_diversity);
    if (data_scale_betas) {
      scaled = solver.Betas();
      // As in prediction: no broadcast over columns without rows (p = 0).
      if (p > 0) scaled.each_col() /= data.sd_ratio;
    }
    double ratio = 0;
    if (logistic) {
      intercepts = Data_Scale_Intercepts(data, solver.Betas(), solver.Intercepts());
      ratio = explained.Ratio(solver.Residuals());
    }
    visit(Grid_Point{j, cycles, scaled, &stop, solver.Residuals(),
                     logistic ? &intercepts : nullptr, ratio});
    if (settings.control != nullptr) ++settings.control->points_done;
    if (stop) break;
  }
  solver.Finish();
}

arma::cube Fit_Grid(const Design& x, const arma::vec& y, const Penalty_Path& along,
                    const arma::vec& lambdas_grid, const double& lambda_fixed,
                    const Solver_Settings& settings, const Grid_Visitor* visit) {
  const Grid_Data data = settings.family == Family::Binomial
                             ? Standardise_Binomial_Data(x, y, settings.data)
                             : Standardise_Grid_Data(x, y, settings.data);
  arma::cube betas_grid;
  bool allocated = false;
  Fit_Grid_Points(data, along, lambdas_grid, lambda_fixed, settings,
                  [&](const Grid_Point& point) {
                    if (!allocated) {
                      betas_grid.zeros(point.betas.n_rows, point.betas.n_cols,
                                       lambdas_grid.n_elem);
                      allocated = true;
                    }
                    betas_grid.slice(point.index) = point.betas;
                    if (visit != nullptr) (*visit)(point);
                  });
  if (!allocated) betas_grid.zeros(x.n_cols, settings.num_models, lambdas_grid.n_elem);
  return betas_grid;
}

arma::cube Quorvex_Grid(const arma::mat& x, const arma::vec& y,
                        const int& which_lambda, const arma::vec& lambdas_grid,
                        const double& lambda_fixed, const double& alpha,
                        const arma::uword& num_models, const double& tolerance,
                        const arma::uword& max_iter) {
  const Solver_Settings settings = Routine_Settings(alpha, num_models, tolerance, max_iter);
  return Fit_Grid(x, y, which_lambda == 1 ? Penalty_Path::Sparsity : Penalty_Path::Diversity,
                  lambdas_grid, lambda_fixed, settings);
}
