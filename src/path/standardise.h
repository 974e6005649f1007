// The rule that states the penalties of a standardised fit on the scale the
// data options ask for, shared by the standardisation of a copy of the rows
// and that of a fold from the cross-products. Private to the path room.
#ifndef QUORVEX_PATH_STANDARDISE_H
#define QUORVEX_PATH_STANDARDISE_H

#include "paths.h"

// The factors of the standardised penalties of columns scaled by `sd_x`
// (their weighted root mean squares about the means the fit uses), for the
// penalty factors of `options` and, without standardisation, the scale of
// the caller's columns; `centred_sd` (the weighted standard deviations about
// the weighted means) is read only without intercept but with
// standardisation. Empty (all 1) for the defaults.
Penalty_Factors Scaled_Penalty_Factors(const arma::rowvec& sd_x, const arma::rowvec& centred_sd,
                                       const Data_Options& options);

#endif
