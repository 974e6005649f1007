// Paths and model selection: standardisation and grid fitting, prediction,
// cross-validation, the diversity grid and the complete fit.
#ifndef QUORVEX_SELECTION_H
#define QUORVEX_SELECTION_H

#include "host.h"

// Column means and standard deviations (normalised by n) of x as 1 x p rows,
// and x centred then divided by them, column by column.
void Standardise_Columns(const arma::mat& x, arma::mat& x_std, arma::mat& mu_x,
                         arma::mat& sd_x);

// exp(linspace(log(eps * upper), log(upper), num)); one value (upper, up to
// rounding) when num < 2.
arma::vec Log_Spaced_Grid(const double& upper, const double& eps,
                          const arma::uword& num);

// Fits the ensemble at every value of `lambdas_grid`, from the last value to
// the first with warm starts. which_lambda == 1: the grid is the sparsity
// penalty and lambda_fixed the diversity penalty; otherwise the reverse.
// Result: p x G x L cube on the scale of x and y, without intercepts.
arma::cube Quorvex_Grid(const arma::mat& x, const arma::vec& y,
                        const int& which_lambda, const arma::vec& lambdas_grid,
                        const double& lambda_fixed, const double& alpha,
                        const arma::uword& num_models, const double& tolerance,
                        const arma::uword& max_iter);

// m x G x L predictions: (mean(y_train) + x_test * B) - mean(x_train) * B.
arma::cube Prediction_Grid(const arma::mat& x_test, const arma::mat& x_train,
                           const arma::vec& y_train, const arma::cube& betas_grid);

// Ascending values of full_idx (0 .. m-1) that are not in drop_idx.
arma::uvec Set_Diff(const arma::uvec& full_idx, const arma::uvec& drop_idx);

// K-fold (contiguous folds, row order) cross-validated mean squared error of
// the ensemble average, one value per element of lambdas_grid.
arma::vec CV_Quorvex(const arma::mat& x, const arma::vec& y,
                     const arma::uword& which_lambda, const arma::vec& lambdas_grid,
                     const double& lambda_fixed, const double& alpha,
                     const arma::uword& num_models, const arma::uword& num_folds,
                     const double& tolerance, const arma::uword& max_iter,
                     const arma::uword& spare_count);

// True when some variable (row) has a non-zero coefficient in two models.
bool Check_Interactions_Beta(const arma::mat& betas);
// 1 for every slice that has an interaction, 0 otherwise.
arma::uvec Check_Interactions(const arma::cube& betas_grid);

// Diversity grid for a fixed sparsity penalty: doubles the upper end from G
// up to 64 G until the fit at the upper end shares no variable, then returns
// 0 followed by num_lambdas log-spaced values up to the smallest value of the
// successful trial grid without interactions. On failure: a warning, and the
// last trial grid without the leading 0.
arma::vec Lambdas_Diversity_Grid(const arma::mat& x, const arma::vec& y,
                                 const double& lambda_sparsity,
                                 const arma::uword& num_lambdas, const double& alpha,
                                 const double& eps, const arma::uword& num_models,
                                 const double& tolerance, const arma::uword& max_iter);

// The complete fit handed back to the host as a named list, in this order.
struct Quorvex_Fit {
  arma::cube betas;             // final refit along lambdas_sparsity
  double index_opt;             // 1-based position of lambda_sparsity_opt
  double lambda_sparsity_opt;
  double lambda_diversity_opt;
  arma::vec lambdas_sparsity;
  arma::vec lambdas_diversity;
  double cv_mse_opt;
};

Quorvex_Fit Main_Quorvex(const arma::mat& x, const arma::vec& y,
                         arma::uword num_lambdas_sparsity,
                         arma::uword num_lambdas_diversity, const double& alpha,
                         const arma::uword& num_models, const double& tolerance,
                         const arma::uword& max_iter, const arma::uword& num_folds,
                         const arma::uword& spare_count);

#endif
