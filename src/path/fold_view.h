// The folds of a cross-validation in the residual sweeps without a copy of
// their rows: one copy of x, scaled on all rows and laid out in fold order,
// which every fold shares; the training rows of a fold are then two runs of
// consecutive values in every column (before and after its held-out rows),
// and the fold's standardisation an affine map of them (Standardised_View).
// Private to the path room.
#ifndef QUORVEX_PATH_FOLD_VIEW_H
#define QUORVEX_PATH_FOLD_VIEW_H

#include "paths.h"

#include <vector>

// x scaled on every row, z_ij = sqrt(w_i) (x_ij - centre_j) / scale_j
// (centre: the weighted mean with an intercept, else 0; scale: the
// weighted root mean square about it, 1 where that is 0), its rows in fold
// order: fold k holds positions [start_k, end_k), its training rows the
// positions before and after.
struct Shared_Fold_Rows {
  arma::mat values;     // n x p
  arma::vec roots;      // n: sqrt(w_i) in the same order
  arma::uvec order;     // n: the row of x at each position of the fold order
  arma::uvec start;     // K: first position of each fold
  arma::rowvec centre, scale;  // p
};

// True when the settings ask for shared rows, x holds at least
// settings.shared_rows_min_values values, and the folds' fits would all
// take the screened sweep on them: dense finite data, folds that partition
// the rows, finite penalties >= 0 with alpha in [0, 1], finite penalty
// factors >= 0, the screened or automatic mode with more variables than
// any fold's training rows, and the sizes the fold's standardisation
// checks (otherwise the copy raises its errors).
bool Rows_Can_Be_Shared(const arma::mat& x, const arma::vec& y,
                        const std::vector<arma::uvec>& folds, const arma::vec& lambdas_grid,
                        const double lambda_fixed, const Solver_Settings& settings);

// The shared rows of x for `folds` with the options' weights (of every
// row) and centring.
Shared_Fold_Rows Share_Fold_Rows(const arma::mat& x, const std::vector<arma::uvec>& folds,
                                 const Data_Options& options);

// The standardised data of fold k on the variables `columns` (ascending),
// as Standardise_Grid_Data gives them from a copy of the training rows with
// `fold_options` (whose vectors are those of the fold) up to rounding, but
// as a view of the shared rows (data.view), its training rows in the order
// of the shared rows (y is that of every row). False, with `data`
// unusable, when a column or y has no spread on the training rows (the
// copy then divides by zero as it always did).
bool Fold_From_Shared_Rows(const Shared_Fold_Rows& shared, const arma::vec& y,
                           const arma::uword k,
                           const arma::uvec& columns, const Data_Options& fold_options,
                           Grid_Data& data);

#endif
