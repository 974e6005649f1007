// Ensemble solver: scalar operators, penalties, objective, the coordinate
// sweep with its diversity weights, and block coordinate descent.
#ifndef QUORVEX_SOLVER_H
#define QUORVEX_SOLVER_H

#include "host.h"

// The scalar operators of the coordinate update, defined here so the sweeps
// can inline them. The comparisons are written so that NaN falls through to
// the documented branch.

// max(x, 0); NaN is returned unchanged and -0 gives +0.
inline double Positive_Part(const double& x) {
  if (x <= 0) return 0.0;
  return x;
}
// 1 for x > 0, -1 for x < 0, otherwise 0 (so 0 for +-0 and NaN).
inline double Sign(const double& x) {
  if (x > 0) return 1.0;
  if (x < 0) return -1.0;
  return 0.0;
}
// x * Sign(x); NaN stays NaN.
inline double Absolute_Value(const double& x) { return x * Sign(x); }
// Sign(x) * Positive_Part(|x| - t).
inline double Soft_Thresholding(const double& x, const double& t) {
  return Sign(x) * Positive_Part(Absolute_Value(x) - t);
}

// lambda * ((1 - alpha) / 2 * sum(B^2) + alpha * sum(|B|)), over all models.
double EN_penalty(const arma::mat& betas, const double& lambda_sparsity,
                  const double& alpha);
// lambda_diversity * sum over model pairs g < h of sum_j |B(j,g)| |B(j,h)|.
double Diversity_Penalty(const arma::mat& betas, const double& lambda_diversity);
// (1 / 2n) sum(R^2) + EN_penalty + Diversity_Penalty, n = rows of R.
double Quorvex_Objective(const arma::mat& current_res, const arma::mat& betas,
                         const double& lambda_sparsity,
                         const double& lambda_diversity, const double& alpha);

// Entry j: sum over the other models h != g of |betas(j, h)|.
arma::mat beta_weights(const arma::mat& betas, const arma::uword& model_index);

// One Gauss-Seidel sweep over the coefficients of model `model_index`:
// betas(j, g) = S(betas(j, g) + x_j' r_g / n, thresholds(j)) / denominator,
// with r_g (column g of current_res) following every change. Exact coordinate
// minimiser when every column of x has mean square 1. `y` is not read.
void Cycling(const arma::mat& x, const arma::vec& y, const arma::mat& thresholds,
             const double& denominator, const arma::uword& model_index,
             arma::mat& current_res, arma::mat& betas);

// Block coordinate descent for one pair of penalties from the warm start in
// (betas, current_res). Stops when the squared change of the row means of
// betas between two cycles is at most `tolerance`, or after max_iter + 1 cycles.
void Quorvex_Solver(const arma::mat& x, const arma::vec& y,
                    const double& lambda_sparsity, const double& lambda_diversity,
                    const double& alpha, const arma::uword& num_models,
                    const double& tolerance, const arma::uword& max_iter,
                    arma::mat& current_res, arma::mat& betas);

#endif
