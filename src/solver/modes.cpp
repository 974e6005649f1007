// Which sweep mode a fit uses: the one place where a mode is chosen and made.
#include "cached.h"
#include "screened.h"
#include "sweep.h"

// Settles a requested sweep mode against the data, then builds the sweep for the settled mode.
// Automatic turns on shape alone: with n = 100, p = 100 gives Cached and p = 101 gives Screened.
// Either can still fall back to Vector, so Make_Sweep needs the resolved mode, not the requested
// one.
Sweep_Mode Resolve_Sweep_Mode(const Sweep_Mode& requested, const arma::mat& x,
                              const arma::mat& current_res, const arma::mat& betas,
                              const bool& sane) {
  const arma::uword n = x.n_rows, p = x.n_cols;
  Sweep_Mode mode = requested;
  if (mode == Sweep_Mode::Automatic) mode = p <= n ? Sweep_Mode::Cached : Sweep_Mode::Screened;
  // Plain and Vector return here, before the full scans for non-finite values.
  if (mode != Sweep_Mode::Cached && mode != Sweep_Mode::Screened) return mode;
  const bool finite = x.is_finite() && current_res.is_finite() && betas.is_finite();
  // Also overrides an explicit request for Cached; `sane` plays no part in this test.
  if (mode == Sweep_Mode::Cached && (!finite || p == 0 || betas.n_cols == 0))
    return Sweep_Mode::Vector;
  // The skipping bounds hold only for sane penalties and finite data.
  if (mode == Sweep_Mode::Screened && !(sane && finite)) return Sweep_Mode::Vector;
  return mode;
}

std::unique_ptr<Sweep> Make_Sweep(const Sweep_Mode& mode, const Kernel& kernel,
                                  const arma::mat& x, const arma::mat& current_res,
                                  const arma::mat& betas, const Penalty_Factors* factors) {
  switch (mode) {
    case Sweep_Mode::Plain:
      return Make_Plain_Sweep(x);
    case Sweep_Mode::Cached:
      return Make_Cached_Sweep(kernel, x, current_res);
    case Sweep_Mode::Screened:
      return Make_Screened_Sweep(kernel, Columns_Of(x), current_res, betas, factors);
    default:  // Vector (Automatic is resolved before)
      return Make_Vector_Sweep(kernel, x);
  }
}
