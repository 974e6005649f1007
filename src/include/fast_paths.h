// The faster ways of computing the same iterates as the plain sweep, and the
// hooks the equivalence tests and benchmarks use to run each way on its own.
//
// Every path visits the coordinates in the same order with the same levels
// and the same convergence test; they differ only in how the inner product
// x_j' r_g / n is obtained, so results agree up to rounding:
// - plain: one running sum of x(i, j) * (r(i, g) / n), residuals updated on change;
// - vector: the multi-accumulator kernels of kernels.h, the residual update of
//   a changed coefficient fused with the inner product of the next one;
// - cached: no residuals at all; the gradients x_j' r_g / n of every model are
//   kept and updated from the cross-products x' x_k / n of the columns that
//   have changed, each computed once per grid fit.
#ifndef QUORVEX_FAST_PATHS_H
#define QUORVEX_FAST_PATHS_H

#include "host.h"
#include "kernels.h"

// beta_weights(betas, g) into `weights` (p x 1) without allocating once it
// has its size: every model contributes |betas(j, h)| times 1, model g times
// 0, added in model order, as the matrix-vector product |B| * (1, .., 0, .., 1)
// does. beta_weights and every solver path use it.
void Diversity_Weights(const arma::mat& betas, const arma::uword& g, arma::mat& weights);

// The sweep of Cycling written as the plain per-element formula.
void Cycling_Plain(const arma::mat& x, const arma::vec& y, const arma::mat& thresholds,
                   const double& denominator, const arma::uword& model_index,
                   arma::mat& current_res, arma::mat& betas);

// The sweep of Cycling with the given kernel (Cycling uses Fastest_Kernel()).
// The kernel must be available on this CPU.
void Cycling_Kernel(const Kernel& kernel, const arma::mat& x, const arma::vec& y,
                    const arma::mat& thresholds, const double& denominator,
                    const arma::uword& model_index, arma::mat& current_res,
                    arma::mat& betas);

// Columns x' x_k / n of the standardised design, filled on first use. Holds
// at most `capacity` columns; a full cache gives a slot back when its variable
// is 0 in every model. When no slot can be had (or after 2 * capacity columns
// computed) it records the overflow, and the grid returns to the residuals.
struct Cross_Product_Cache {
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

// One sweep over model g from its gradients instead of its residuals.
// Returns false, part way, when the cache overflows; the sweep is then
// unfinished and the caller starts the grid point again from its residuals.
bool Cycling_Cached(const Kernel& kernel, const arma::mat& x, const arma::mat& thresholds,
                    const double& denominator, const arma::uword& model_index,
                    arma::mat& gradients, arma::mat& betas, Cross_Product_Cache& cache);

enum class Sweep_Path { Plain, Vector, Cached };

// Quorvex_Solver along the given path; returns the number of cycles run, or
// 0 when the cached path overflowed (betas and gradients are then partly
// updated).
// Plain and Vector update current_res and ignore gradients and cache; Cached
// updates gradients and leaves current_res as it was. `kernel` is not used
// by the plain path.
arma::uword Quorvex_Solver_Path(const Sweep_Path& path, const Kernel& kernel,
                                const arma::mat& x, const arma::vec& y,
                                const double& lambda_sparsity,
                                const double& lambda_diversity, const double& alpha,
                                const arma::uword& num_models, const double& tolerance,
                                const arma::uword& max_iter, arma::mat& current_res,
                                arma::mat& betas, arma::mat& gradients,
                                Cross_Product_Cache& cache);

// What a grid fit did, for the tests and benchmarks.
struct Grid_Trace {
  arma::uvec cycles;           // cycles run at each grid point (by grid position)
  arma::uword cached_points = 0;  // grid points fitted along the cached path
  arma::uword cross_products = 0; // cache columns computed
};

// Quorvex_Grid along the given path (Cached falls back to Vector for data
// that are not finite and after a cache overflow); Quorvex_Grid itself uses
// Sweep_Path::Cached with Fastest_Kernel(). `trace` may be null.
arma::cube Quorvex_Grid_Path(const Sweep_Path& path, const Kernel& kernel,
                             const arma::mat& x, const arma::vec& y,
                             const int& which_lambda, const arma::vec& lambdas_grid,
                             const double& lambda_fixed, const double& alpha,
                             const arma::uword& num_models, const double& tolerance,
                             const arma::uword& max_iter, Grid_Trace* trace);

#endif
