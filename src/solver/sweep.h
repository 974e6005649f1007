// The sweep modes behind one interface: one sweep over the coefficients of
// one model, applying Coordinate_Update to every coordinate in order.
//
// Every mode visits the coordinates in the same order with the same levels
// and the same convergence test; they differ only in how the inner product
// x_j' r_g / n is obtained (see Sweep_Mode in settings.h), so results agree
// up to rounding, and the screened sweep gives the bits of the vector sweep
// (a skipped coefficient keeps the +0 where the plain sweep may write -0).
// The plain and vector sweeps are declared here; the cached and screened
// ones, which keep state of their own, in cached.h and screened.h. Private
// to the solver.
#ifndef QUORVEX_SWEEP_H
#define QUORVEX_SWEEP_H

#include "host.h"
#include "kernels.h"
#include "levels.h"
#include "settings.h"
#include "solver.h"

#include <cstdint>
#include <memory>

// The plain sweep: one running sum per inner product, the reference.
// `denominators` (may be null) gives coordinate j the denominator
// denominators[j] instead of `denominator`.
// With `in_use_only`, coordinates whose coefficient is zero are skipped.
void Plain_Sweep(const arma::mat& x, const arma::mat& thresholds, const double& denominator,
                   const arma::uword& model_index, arma::mat& current_res, arma::mat& betas,
                   const double* denominators = nullptr, const bool in_use_only = false);

// The vector sweep with the given (resolved) kernel; the kernel must be
// available on this CPU. Cycling is this sweep with Fastest_Kernel().
void Vector_Sweep(const Kernel& kernel, const arma::mat& x, const arma::mat& thresholds,
                    const double& denominator, const arma::uword& model_index,
                    arma::mat& current_res, arma::mat& betas,
                    const double* denominators = nullptr, const bool in_use_only = false);

// The levels of one sweep, in one of two forms: the reference form, a
// threshold per coordinate from the diversity weights of every model
// (`thresholds`), or the tracked form, from the row tracker (`rows`, with
// Level_Of and Zero_Level_Of), where the sweep notes every change.
struct Sweep_Levels {
  const arma::mat* thresholds = nullptr;
  // With penalty factors: a denominator per coordinate (either form), and
  // for the tracked form the factors themselves (null: all 1).
  const arma::vec* denominators = nullptr;
  const Penalty_Factors* factors = nullptr;
  Row_Tracker* rows = nullptr;
  double lambda_diversity = 0;
  double sparsity_level = 0;
};

// A sweep mode with the state it keeps between sweeps of one grid fit.
class Sweep {
 public:
  virtual ~Sweep() = default;
  virtual Sweep_Mode Mode() const = 0;
  // True when the mode takes the tracked form of the levels (Cached takes
  // both, Screened only the tracked one, Plain and Vector only the other).
  virtual bool Takes_Tracked_Levels() const { return false; }
  // One sweep over model g, over its non-zero coefficients alone when
  // `in_use_only` (the active-set schedule's cycles between full ones).
  // Returns false, part way, when the mode has to give up (the cache
  // overflowed); the caller then starts the point again.
  virtual bool Run(const arma::uword& g, const Sweep_Levels& levels, const double& denominator,
                   arma::mat& current_res, arma::mat& betas, Trace* trace,
                   bool in_use_only) = 0;
  // True when every model's working column (its residuals, or its gradients
  // for the cached mode) holds the bits of model 0's.
  virtual bool Models_Alike(const arma::mat& current_res) const;
  // After a solve in which only model 0 was swept: model 0's residuals and
  // working state for every model.
  virtual void Replicate_Model_Zero(arma::mat& current_res);
  // True when the mode updates current_res (the cached mode does not: its
  // gradients stand for the residuals).
  virtual bool Keeps_Residuals() const { return true; }
  // Cached cross-product columns computed so far, recomputations included.
  virtual std::uint64_t Cross_Products() const { return 0; }
};

// Counts the coordinates one sweep of model g visits: all of them, or its
// non-zero coefficients alone when `in_use_only`.
void Count_Visits(Trace* trace, const arma::mat& betas, const arma::uword& g,
                  const bool in_use_only);

// The sweep of a planned mode (never Automatic), its state prepared for a fit that starts
// from (current_res, betas).
std::unique_ptr<Sweep> Make_Sweep(const Sweep_Mode& mode, const Kernel& kernel,
                                  const arma::mat& x, const arma::mat& current_res,
                                  const arma::mat& betas,
                                  const Penalty_Factors* factors = nullptr);

// The residual modes behind the interface.
std::unique_ptr<Sweep> Make_Plain_Sweep(const arma::mat& x);
std::unique_ptr<Sweep> Make_Vector_Sweep(const Kernel& kernel, const arma::mat& x);

// The plain sweep over a sparse x standardised on the fly (sparse_sweep.cpp).
std::unique_ptr<Sweep> Make_Sparse_Sweep(const Standardised_Sparse& x);

// True when every column of m holds the bits of the first.
bool Columns_Alike(const arma::mat& m);

#endif
