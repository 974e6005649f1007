// The held-out errors of a fold and when folds may run on threads, shared
// by the cross-validations of dense and sparse data. Private to the path
// room.
#ifndef QUORVEX_PATH_FOLD_ERRORS_H
#define QUORVEX_PATH_FOLD_ERRORS_H

#include "paths.h"

#include <vector>

// sum of (y_i / s - yhat_i / s)^2 over the fold's rows (fitted: yhat).
double Fold_Error(const arma::vec& y_test, const double* fitted, const double scale);

// Fold_Error with data options: sum of w_i (y_i / s - yhat_i / s)^2, or of
// w_i |y_i - yhat_i| / s^2 for the absolute error (weights may be null: 1).
double Weighted_Fold_Error(const arma::vec& y_test, const double* fitted, const double scale,
                           const double* weights, const Error_Measure measure);

// The error of one fold at one grid point as the options ask for it:
// Fold_Error without weights and with the squared error, Weighted_Fold_Error
// otherwise (test_weights: the held-out rows' weights, or null).
inline double Held_Out_Error(const arma::vec& y_test, const double* fitted, const double scale,
                             const double* test_weights, const Data_Options& options) {
  if (options.weights == nullptr && options.measure == Error_Measure::Squared)
    return Fold_Error(y_test, fitted, scale);
  return Weighted_Fold_Error(y_test, fitted, scale, test_weights, options.measure);
}

// The rows, columns and options of one fold: its training rows, the
// columns it fits (those varying on its training rows when constant ones
// are dropped) and the options of those rows and columns, whose vectors
// the fold keeps.
struct Fold_Setup {
  arma::uvec train_idx, columns;
  arma::vec train_weights, factors, exponents;
  Data_Options options;
};

// The fold whose held-out rows are test_idx (of all_idx, every row).
void Set_Up_Fold(const arma::mat& x, const arma::uvec& test_idx, const arma::uvec& all_idx,
                 const Solver_Settings& settings, Fold_Setup& fold);

// The held-out errors of logistic fits (settings.family binomial): L x K as
// CV_Fold_Errors, each fold's column summing w_i e_i / n over its rows
// (weights rescaled to sum to n) for the deviance, the misclassification,
// the squared and the absolute error of the models' average probability,
// or for the area under the ROC curve its negative times the fold's share
// of the weight.
arma::mat Binomial_Fold_Errors(const Design& x, const arma::vec& y,
                               const std::vector<arma::uvec>& folds, const Penalty_Path& along,
                               const arma::vec& lambdas_grid, const double& lambda_fixed,
                               const Solver_Settings& settings,
                               const std::function<void()>& beside);

// The area under the ROC curve of probabilities p for rows of proportions
// y (weights empty: all 1): row i a success of weight w_i y_i and a failure
// of weight w_i (1 - y_i), ties counting 1/2; 1/2 without both classes.
double Weighted_Auc(const arma::vec& y, const arma::vec& weights, const arma::vec& p);
// One fold's entry of Binomial_Fold_Errors at one point: probabilities p of
// its rows, weights rescaled with the whole data's to sum to n.
double Binomial_Held_Out_Error(const arma::vec& y, const arma::vec& weights, const arma::vec& p,
                               const Error_Measure measure, const double n);

// Runs fit_fold(0 .. K - 1), on threads when `apart`, with `beside` (may be
// empty) as one more task, started first because it is the longest; then
// adds the folds' traces to the settings' trace and counts the call.
void Run_Folds(const arma::uword K, const bool apart, const Solver_Settings& settings,
               const std::function<void(arma::uword)>& fit_fold,
               const std::function<void()>& beside, const std::vector<Trace>& traces);

// True when the folds may go to threads: no fold can fail on the data.
bool Folds_Can_Run_Apart(const Design& x, const arma::vec& y,
                         const std::vector<arma::uvec>& folds, const Solver_Settings& settings);

// Predict_Slice of the rows `rows` and columns `columns` of x, read where
// they are: (y_bar + x_test * B) - x_bar * B, the product summed variable
// by variable in ascending order, skipping zero coefficients (for finite x
// the values of the matrix product, whose zero terms add zeros).
void Predict_Rows(const arma::mat& x, const arma::uvec& rows, const arma::uvec& columns,
                  const arma::mat& x_bar, const double& y_bar, const arma::mat& coefficients,
                  arma::mat& out);

#endif
