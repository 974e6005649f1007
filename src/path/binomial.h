// What the paths of a logistic fit share: where a path ends early, and the
// intercepts of its points on the data's scale. Private to the path room.
#ifndef QUORVEX_PATH_BINOMIAL_H
#define QUORVEX_PATH_BINOMIAL_H

#include "paths.h"

// The early end of a logistic path (paths.h states the rule), point by
// point along one grid fit.
class Binomial_Path_End {
 public:
  // The rows, their weights and the null deviance of the fit's data.
  void Start(const Standardised_Data& data, const bool intercept);
  // The deviance explained by the average probability of models with
  // linear predictors eta (n x G).
  double Ratio(const arma::mat& eta) const;
  // True when the path ends after a point that explains `ratio`.
  bool Ends(const double ratio);

 private:
  const arma::vec* y_ = nullptr;
  arma::vec weights_;
  double null_deviance_ = 0, previous_ = 0;
  arma::uword points_ = 0;
};

// Intercepts on the data's scale (1 x G) of standardised coefficients
// (p x G) with intercepts of the centred columns.
arma::rowvec Data_Scale_Intercepts(const Grid_Data& data, const arma::mat& betas,
                                   const arma::rowvec& intercepts);

#endif
