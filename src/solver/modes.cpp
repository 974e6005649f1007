// The sweep of a planned mode (Plan_Fit chooses it), for dense rows.
#include "cached.h"
#include "screened.h"
#include "sweep.h"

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
    default:  // Vector (a plan is never Automatic)
      return Make_Vector_Sweep(kernel, x);
  }
}
