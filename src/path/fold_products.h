// The folds of a cross-validation in the cached mode without a copy of their
// rows: the cached sweep reads only the cross-products x~' x~ / n and the
// gradients x~' y~ / n of the fold's standardised training rows, and these
// follow from the sums of the whole data less those of the held-out rows.
// Private to the path room.
#ifndef QUORVEX_PATH_FOLD_PRODUCTS_H
#define QUORVEX_PATH_FOLD_PRODUCTS_H

#include "paths.h"

#include <vector>

// Sums over a set of rows i of v_i z_i z_i', v_i z_i and v_i, where z_i is
// row i of [x, y] less a centre (y last) and v_i its weight (1 without).
struct Row_Products {
  arma::mat products;  // (p + 1) x (p + 1)
  arma::vec sums;      // p + 1
  double weight = 0;
};

// The sums of every row about the means of the columns of x and of y
// (centred first, so that a fold's difference does not cancel), which every
// fold shares.
struct Shared_Products {
  arma::vec centre;  // p + 1
  Row_Products all;
};

// The shared sums of x and y with the weights (may be null) of every row,
// in parts of rows on up to num_threads threads (the same sums on any
// number; control may be null).
Shared_Products Share_Products(const arma::mat& x, const arma::vec& y, const arma::vec* weights,
                               unsigned num_threads = 1, Run_Control* control = nullptr);

// The standardised data of the fold that holds out `test_rows`, on the
// variables `columns` (ascending), as Standardise_Grid_Data gives them from
// a copy of the training rows with `fold_options` (whose vectors are those
// of the fold), by their products: the training sums are the shared ones
// less the held-out rows', centred at the training (weighted) means, then
// scaled. `weights` are those of every row of x (may be null). False, with
// `data` unusable, when the difference is not safe: a column of the fold,
// or y, whose sum of squares on the training rows is below 1/16 of that on
// all rows, where the subtraction would lose more than 4 bits; or sums that
// are not finite. The caller then copies the rows.
bool Fold_From_Products(const arma::mat& x, const arma::vec& y, const arma::vec* weights,
                        const Shared_Products& shared, const arma::uvec& test_rows,
                        const arma::uvec& columns, const Data_Options& fold_options,
                        Grid_Data& data);

#endif
