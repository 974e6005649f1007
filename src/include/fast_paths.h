// The ways of computing the iterates of the plain sweep, the working state
// each keeps along a grid, and grid fitting with a visitor per grid point.
//
// Every mode visits the coordinates in the same order with the same levels
// and the same convergence test; they differ only in how the inner product
// x_j' r_g / n is obtained (see Sweep_Mode in settings.h), so results agree
// up to rounding, and the screened sweep gives the bits of the vector sweep
// (a skipped coefficient keeps the +0 where the plain sweep may write -0).
#ifndef QUORVEX_FAST_PATHS_H
#define QUORVEX_FAST_PATHS_H

#include "host.h"
#include "kernels.h"
#include "settings.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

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

// Which variables the models use and which rows of betas changed in the
// current cycle, so that the diversity levels and the convergence measure
// cost in proportion to what changes. `means` holds the row means of betas
// as the matrix library's row mean computes them, as of the last cycle.
struct Row_Tracker {
  arma::mat by_row;                    // G x p: betas transposed, a variable's models side by side
  arma::uvec models_using;             // p: models with a non-zero coefficient
  // p: sum over all models of |betas(j, h)|, in model order, while
  // !weight_stale[j]: the diversity weight of j for any model whose own
  // coefficient of j is zero.
  arma::vec weight_sum;
  std::vector<unsigned char> weight_stale;
  arma::vec means;                     // p: row means after the last cycle
  std::vector<arma::uword> changed;    // rows changed in this cycle
  std::vector<unsigned char> is_changed;
};

// Sets the tracker from betas (one pass over all of it).
void Reset_Row_Tracker(Row_Tracker& rows, const arma::mat& betas);

// The soft-thresholding level of (j, g): lambda_diversity times the weight
// of beta_weights (summed in model order, as there) plus the sparsity level;
// just the sparsity level, without a sum, when no other model uses j or
// lambda_diversity is 0 (the product is then +0).
inline double Level_Of(const arma::mat& betas, const Row_Tracker& rows, const arma::uword& j,
                       const arma::uword& g, const double& lambda_diversity,
                       const double& sparsity_level) {
  if (lambda_diversity == 0) return sparsity_level;
  const arma::uword others = rows.models_using[j] - (betas.at(j, g) != 0 ? 1 : 0);
  if (others == 0) return sparsity_level;
  const double* row = rows.by_row.colptr(j);
  double weight = 0.0;
  for (arma::uword h = 0; h < betas.n_cols; ++h) {
    const double factor = h == g ? 0.0 : 1.0;
    weight += std::abs(row[h]) * factor;
  }
  return lambda_diversity * weight + sparsity_level;
}

// Level_Of for a coefficient (j, g) that is zero: the weight of the other
// models is then the sum over all of them (model g adds +0).
inline double Zero_Level_Of(const arma::mat& betas, Row_Tracker& rows, const arma::uword& j,
                            const double& lambda_diversity, const double& sparsity_level) {
  if (lambda_diversity == 0 || rows.models_using[j] == 0) return sparsity_level;
  if (rows.weight_stale[j]) {
    double weight = 0.0;
    const double* row = rows.by_row.colptr(j);
    for (arma::uword h = 0; h < betas.n_cols; ++h) weight += std::abs(row[h]) * 1.0;
    rows.weight_sum[j] = weight;
    rows.weight_stale[j] = 0;
  }
  return lambda_diversity * rows.weight_sum[j] + sparsity_level;
}

// Records the move of betas(j, g) from `old` to `updated` (called only when
// they differ).
void Note_Change(Row_Tracker& rows, const arma::uword& j, const arma::uword& g,
                 const double& old, const double& updated);

// The squared change of the row means over the rows changed since the last
// call (0 for the others), the means brought up to date; the largest over
// all rows, as the convergence test takes it.
double Largest_Mean_Change(const arma::mat& betas, Row_Tracker& rows);

// Brings the means of the changed rows up to date without measuring.
void Update_Means(const arma::mat& betas, Row_Tracker& rows);

// One sweep over model g from its gradients instead of its residuals, with
// the levels of `thresholds`. Returns false, part way, when the cache
// overflows; the sweep is then unfinished and the caller starts the grid
// point again from its residuals.
bool Cycling_Cached(const Kernel& kernel, const arma::mat& x, const arma::mat& thresholds,
                    const double& denominator, const arma::uword& model_index,
                    arma::mat& gradients, arma::mat& betas, Cross_Product_Cache& cache);

// The cached sweep with levels from Level_Of and changes noted in `rows`.
bool Cycling_Cached_Tracked(const Kernel& kernel, const arma::mat& x,
                            const double& lambda_diversity, const double& sparsity_level,
                            const double& denominator, const arma::uword& model_index,
                            arma::mat& gradients, arma::mat& betas, Cross_Product_Cache& cache,
                            Row_Tracker& rows);

// What the screened sweep keeps per model g between sweeps, in units of
// inner products (not divided by n):
// - reference(j, g) = x_j' r_ref for the residual r_ref of the last refresh;
// - last(j, g) = x_j' r at the last exact visit of (j, g), when the running
//   sum of |changes| of model g stood at last_sum(j, g);
// - drift(g): the squared distance ||r - r_ref||^2 followed change by change
//   (no pass over the residuals), with drift_error(g) bounding its rounding.
struct Screening {
  arma::mat reference, last, last_sum;
  arma::vec change_sum, change_terms, drift, drift_error, reference_norm, update_slack;
  arma::vec largest_norm;     // bound of ||r|| since the refresh
  arma::uvec wasted;          // exact visits since the refresh that left a zero at zero
  // Candidates of a sweep: coefficients that are not zero, and zero ones
  // whose |reference| is above marked_cut, at most the cut bound 2 allows.
  arma::vec marked_cut;       // G
  std::vector<std::vector<std::uint64_t>> nonzero_bits, unsafe_bits;
  arma::vec column_squares;   // x_j' x_j
  double largest_square = 0;  // upper bound of every x_j' x_j
  double dot_error = 0;       // relative bound of a computed inner product of length n
};

// Sets the screening of every model from the residuals (one pass over x
// per distinct residual column).
void Reset_Screening(Screening& screening, const Kernel& kernel, const arma::mat& x,
                     const arma::mat& current_res, const arma::mat& betas);

// Model g of the screening starts from its reference as it stands.
void Start_From_Reference(Screening& screening, const arma::uword& g);

// The vector sweep of model g that skips the inner product of a zero
// coefficient when a bound proves that it stays zero; same bits as
// Cycling_Kernel with the levels of Level_Of.
void Cycling_Screened(const Kernel& kernel, const arma::mat& x, const double& lambda_diversity,
                      const double& sparsity_level, const double& denominator,
                      const arma::uword& model_index, arma::mat& current_res,
                      arma::mat& betas, Screening& screening, Row_Tracker& rows,
                      Trace* trace);

// The working state of one grid fit: the resolved mode and what it keeps.
struct Solver_State {
  Sweep_Mode mode = Sweep_Mode::Vector;  // Plain, Vector, Cached or Screened
  bool tracked = false;  // bookkeeping by changed rows (finite data, sane penalties)
  arma::mat gradients;   // Cached
  Cross_Product_Cache cache;
  Screening screening;   // Screened
  Row_Tracker rows;      // tracked modes
};

// Resolves settings.mode for standardised data x (n x p) and prepares the
// state for a fit that starts from (current_res, betas). `sane` says that
// the data are finite and every penalty of the fit is finite and >= 0 with
// alpha in [0, 1]; otherwise only Plain and Vector are used.
void Start_Solver_State(Solver_State& state, const Solver_Settings& settings,
                        const arma::mat& x, const arma::mat& current_res,
                        const arma::mat& betas, const bool& sane);

// Quorvex_Solver in the state's mode; returns the number of cycles run, or
// 0 when the cached mode overflowed (betas and the gradients are then partly
// updated). The cached mode updates its gradients and leaves current_res as
// it was; the others update current_res.
arma::uword Solve(const arma::mat& x, const arma::vec& y, const double& lambda_sparsity,
                  const double& lambda_diversity, const Solver_Settings& settings,
                  Solver_State& state, arma::mat& current_res, arma::mat& betas);

// Standardised data of a grid fit and what takes its coefficients back to
// the data's scale and rebuilds intercepts.
struct Grid_Data {
  arma::mat x_std;      // n x p
  arma::vec y_std;      // n
  arma::mat mu_x;       // 1 x p column means of x
  double y_mean = 0;
  arma::vec sd_ratio;   // p: sd_x / sd_y
};

// Standardises x (taken over, centred and scaled in place) and y, with the
// checks and errors of the grid fit, in its order.
Grid_Data Standardise_Grid_Data(arma::mat&& x, const arma::vec& y);

// One fitted grid point, on the data's scale.
struct Grid_Point {
  arma::uword index;     // position in the grid
  arma::uword cycles;    // cycles the solver ran
  const arma::mat& betas;  // p x G, as the grid cube's slice would hold it
  bool* stop;            // set *stop to fit no further grid point
};
using Grid_Visitor = std::function<void(const Grid_Point&)>;

// Fits every grid value, from the last to the first with warm starts, and
// hands each fit to `visit`. Cached mode falls back to the residuals (the
// screened sweep when the data allow it) for good after an overflow.
void Fit_Grid_Points(const Grid_Data& data, const Penalty_Path& along,
                     const arma::vec& lambdas_grid, const double& lambda_fixed,
                     const Solver_Settings& settings, const Grid_Visitor& visit);

// Quorvex_Grid with settings; `visit` (may be null) also sees every point.
arma::cube Fit_Grid(const arma::mat& x, const arma::vec& y, const Penalty_Path& along,
                    const arma::vec& lambdas_grid, const double& lambda_fixed,
                    const Solver_Settings& settings, const Grid_Visitor* visit = nullptr);

#endif
