// The weighted standardisation of dense columns that the squared and the
// logistic loss share. Private to the path room.
#ifndef QUORVEX_PATH_WEIGHTED_COLUMNS_H
#define QUORVEX_PATH_WEIGHTED_COLUMNS_H

#include "paths.h"

// The observation weights rescaled to sum to n (all 1 when not given).
arma::vec Rescaled_Weights(const Data_Options& options, arma::uword n);

// What standardising the columns found: the weighted means (taken out only
// with an intercept), the weighted root mean squares about them that the
// columns were divided by, and without an intercept but with
// standardisation the weighted spread about the weighted means that the
// penalty is stated in all the same (else empty).
struct Weighted_Column_Scales {
  arma::rowvec mu_x, sd_x, centred_sd;
};

// Centres (with an intercept) and scales the columns of z in place, with
// the weights w (summing to n).
Weighted_Column_Scales Standardise_Weighted_Columns(arma::mat& z, const arma::vec& w,
                                                    const Data_Options& options);

#endif
