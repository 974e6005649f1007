// The method's reference functions: the diversity weights, the coordinate
// sweep and block coordinate descent written as the method states them.
// The package's fits do not call them (they go through Point_Solver); they
// are the reference of the unit tests and the benchmarks. Private to the
// solver.
#ifndef QUORVEX_REFERENCE_H
#define QUORVEX_REFERENCE_H

#include "host.h"

// Entry j: sum over the other models h != g of |betas(j, h)|.
arma::mat beta_weights(const arma::mat& betas, const arma::uword& model_index);

// One Gauss-Seidel sweep over the coefficients of model `model_index`:
// betas(j, g) = S(betas(j, g) + x_j' r_g / n, thresholds(j)) / denominator,
// with r_g (column g of current_res) following every change. Exact coordinate
// minimiser when every column of x has mean square 1. `y` is not read (the
// method's signature has it).
void Cycling(const arma::mat& x, const arma::vec& y, const arma::mat& thresholds,
             const double& denominator, const arma::uword& model_index,
             arma::mat& current_res, arma::mat& betas);

// Block coordinate descent for one pair of penalties from the warm start in
// (betas, current_res), along the vector sweep. Stops when the squared change
// of the row means of betas between two cycles is at most `tolerance`, or
// after max_iter + 1 cycles. `y` is not read.
void Quorvex_Solver(const arma::mat& x, const arma::vec& y,
                    const double& lambda_sparsity, const double& lambda_diversity,
                    const double& alpha, const arma::uword& num_models,
                    const double& tolerance, const arma::uword& max_iter,
                    arma::mat& current_res, arma::mat& betas);

#endif
