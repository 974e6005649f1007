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
