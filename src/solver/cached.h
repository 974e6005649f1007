// The cached sweep: kept gradients updated from cached cross-products
// x' x_k / n instead of residuals. Private to the solver.
#ifndef QUORVEX_CACHED_H
#define QUORVEX_CACHED_H

#include "sweep.h"

// Columns x' x_k / n of the standardised design, filled on first use. Holds
// at most `capacity` columns; a full cache gives a slot back when its variable
// is 0 in every model. When no slot can be had (or after 2 * capacity columns
// computed) it records the overflow, and the grid returns to the residuals.
// A cache made from the whole matrix x' x / n (`given`) reads its columns
// there and never computes one.
struct Cross_Product_Cache {
  const arma::mat* given = nullptr;  // p x p, when every column is known
  arma::mat columns;       // p x capacity
  arma::uvec slot_of;      // p entries; `none` when the variable has no slot
  arma::uvec variable_of;  // capacity entries
  arma::uword used = 0;
  bool overflowed = false;
  arma::uword computed = 0;  // columns filled so far, recomputations included
};

Cross_Product_Cache Make_Cross_Product_Cache(const arma::uword& p, const arma::uword& capacity);

// gradients(j, g) = x_j' r_g / n for the given residuals.
arma::mat Gradients_From_Residuals(const Kernel& kernel, const arma::mat& x,
                                   const arma::mat& current_res);

// One sweep over model g from its gradients instead of its residuals, with
// the levels of `thresholds`. Returns false, part way, when the cache
// overflows; the sweep is then unfinished and the caller starts the grid
// point again from its residuals. `denominators` (may be null) gives
// coordinate j the denominator denominators[j] instead of `denominator`.
bool Cycling_Cached(const Kernel& kernel, const arma::mat& x, const arma::mat& thresholds,
                    const double& denominator, const arma::uword& model_index,
                    arma::mat& gradients, arma::mat& betas, Cross_Product_Cache& cache,
                    const double* denominators = nullptr, const bool in_use_only = false);

// The cached sweep with levels from Level_Of and changes noted in `rows`;
// over the non-zero coefficients alone with `in_use_only`.
bool Cycling_Cached_Tracked(const Kernel& kernel, const arma::mat& x,
                            const double& lambda_diversity, const double& sparsity_level,
                            const double& denominator, const arma::uword& model_index,
                            arma::mat& gradients, arma::mat& betas, Cross_Product_Cache& cache,
                            Row_Tracker& rows, const bool in_use_only = false);

// The cached mode behind the Sweep interface (a cache of min(n, p) columns).
std::unique_ptr<Sweep> Make_Cached_Sweep(const Kernel& kernel, const arma::mat& x,
                                         const arma::mat& current_res);

// The cached mode of data given by their cross-products alone: `products`
// is x' x / n (p x p, outlives the sweep) and `gradients` x' r_g / n of the
// starting residuals (p x G). It needs no rows and never overflows.
std::unique_ptr<Sweep> Make_Cached_Sweep_From_Products(const Kernel& kernel,
                                                       const arma::mat& products,
                                                       const arma::mat& gradients);

#endif
