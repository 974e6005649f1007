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

// True when the folds may go to threads: no fold can fail on the data.
bool Folds_Can_Run_Apart(const Design& x, const arma::vec& y,
                         const std::vector<arma::uvec>& folds, const Solver_Settings& settings);

#endif
