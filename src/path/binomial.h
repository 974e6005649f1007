// What the paths of a logistic fit share: where a path ends early, and the
// intercepts of its points on the data's scale. Private to the path room.
#ifndef QUORVEX_PATH_BINOMIAL_H
#define QUORVEX_PATH_BINOMIAL_H

#include "paths.h"

// The fraction of the null deviance that the average probability of a
// logistic fit's models explains on its rows.
class Binomial_Deviance_Ratio {
 public:
  // The rows, their weights and the null deviance of the fit's data.
  void Start(const Standardised_Data& data, const bool intercept);
  // For models with linear predictors eta (n x G).
  double Ratio(const arma::mat& eta) const;

 private:
  const arma::vec* y_ = nullptr;
  arma::vec weights_;
  double null_deviance_ = 0;
};

// Intercepts on the data's scale (1 x G) of standardised coefficients
// (p x G) with intercepts of the centred columns.
arma::rowvec Data_Scale_Intercepts(const Grid_Data& data, const arma::mat& betas,
                                   const arma::rowvec& intercepts);

#endif
