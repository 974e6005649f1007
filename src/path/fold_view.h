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

// The shared rows of x for `folds` with the options' weights (of every
// row) and centring.
Shared_Fold_Rows Share_Fold_Rows(const arma::mat& x, const std::vector<arma::uvec>& folds,
                                 const Data_Options& options);

// The standardised data of fold k on the variables `columns` (ascending),
// as Standardise_Grid_Data gives them from a copy of the training rows with
// `fold_options` (whose vectors are those of the fold) up to rounding, but
// as a view of the shared rows (a Standardised_View), its training rows in the order
// of the shared rows (y is that of every row). False, with `data`
// unusable, when a column or y has no spread on the training rows (the
// copy then divides by zero as it always did).
bool Fold_From_Shared_Rows(const Shared_Fold_Rows& shared, const arma::vec& y,
                           const arma::uword k,
                           const arma::uvec& columns, const Data_Options& fold_options,
                           Grid_Data& data);

#endif
