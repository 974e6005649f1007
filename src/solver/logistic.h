// The logistic loss of the point solver: per model an outer loop of
// quadratic approximations around the weighted coordinate update, the
// models coupled by the diversity penalty as in the squared loss. Private
// to the solver (Point_Solver is its public face).
#ifndef QUORVEX_LOGISTIC_H
#define QUORVEX_LOGISTIC_H

#include "solver.h"

// The fit's probabilities stay this far from 0 and 1 in the working
// weights, so that no weight vanishes when the classes separate.
constexpr double logistic_probability_floor = 1e-5;

// Intercepts of the intercept-only fit (the log-odds of the weighted mean
// of y; 0 without intercept) for G models, and their linear predictors
// (n x G).
void Start_Logistic(const Standardised_Data& data, const bool intercept, const arma::uword G,
                    arma::rowvec& intercepts, arma::mat& eta);

// What a logistic fit carries from one pair of penalties to the next on the
// same data: per model, the gradients of the coordinates at some earlier
// working residuals (bounds on the gradients at any later ones), and the
// linear predictor its last fit left with its probabilities and loss (used
// while the model's linear predictor is still that one); the columns'
// norms and the last sparsity penalty. Empty at first.
struct Logistic_Memory {
  std::vector<arma::vec> references, gradients, etas, probabilities;  // per model
  std::vector<double> losses;
  arma::vec norms;
  double lambda_sparsity = 0;  // of the last pair
};

// The fit at one pair of penalties from the warm start in (betas,
// intercepts, eta): cycles over the models, each fitted by penalised
// iteratively reweighted least squares with the others' coefficients held
// (its diversity levels), until the models' average coefficients change by
// at most settings.tolerance (squared) in a cycle or settings.max_iter
// cycles. Returns the cycles run. Dense rows and sparse data only. `memory`
// is read and updated.
arma::uword Solve_Logistic(const Standardised_Data& data, const Solver_Settings& settings,
                           const double lambda_sparsity, const double lambda_diversity,
                           arma::mat& betas, arma::rowvec& intercepts, arma::mat& eta,
                           Logistic_Memory& memory);

#endif
