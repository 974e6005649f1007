// The screened sweep: the vector sweep that skips the inner product of a
// zero coefficient when a bound proves that it stays zero (screening.cpp has
// the bounds and their rounding margins). Private to the solver.
#ifndef QUORVEX_SCREENED_H
#define QUORVEX_SCREENED_H

#include "columns.h"
#include "sweep.h"

#include <cstdint>
#include <vector>

// What the screened sweep keeps of one model between sweeps, in units of
// inner products (not divided by n):
// - reference(j) = x_j' r_ref for the residual r_ref of the last refresh;
// - last(j) = x_j' r at the last exact visit of j, when the running sum of
//   |changes| of the model stood at last_sum(j);
// - drift: the squared distance ||r - r_ref||^2 followed change by change
//   (no pass over the residuals), with drift_error bounding its rounding.
struct Coordinate_Bounds {
  double reference, last, last_sum;
};

struct Model_Screening {
  std::vector<Coordinate_Bounds> bounds;  // p: a coordinate's three side by side
  double change_sum = 0, change_terms = 0, drift = 0, drift_error = 0;
  // An upper bound of ||r - r_ref|| grown change by change without a square
  // root (the triangle inequality), made tight from the drift only when a
  // bound needs it.
  double distance_bound = 0;
  bool distance_tight = true;
  double reference_norm = 0, update_slack = 0;
  double largest_norm = 0;  // bound of ||r|| since the refresh
  arma::uword wasted = 0;   // exact visits since the refresh that left a zero at zero
  // Candidates of a sweep: coefficients that are not zero, and zero ones
  // whose |reference| is above marked_cut, at most the cut bound 2 allows.
  double marked_cut = arma::datum::inf;
  std::vector<std::uint64_t> nonzero_bits, unsafe_bits;
  // The coordinates by |reference| in buckets of a quarter octave, largest
  // first (bucket b from bucket_start[b], every |reference| in it at least
  // bucket_edge[b]), so that a falling cut marks each coordinate once per
  // refresh; buckets before marked_buckets are marked.
  std::vector<arma::uword> order, bucket_start;
  std::vector<double> bucket_edge;
  arma::uword marked_buckets = 0;
};

struct Screening {
  std::vector<Model_Screening> models;  // G
  // With penalty factors: the least positive sparsity factor (the cut of
  // bound 2 is taken at its level; coordinates of factor 0 are always
  // candidates), and the sparsity factors by which the buckets go.
  const arma::vec* sparsity_factors = nullptr;
  double least_factor = 1;
  arma::vec column_squares;   // x_j' x_j
  double largest_square = 0;  // upper bound of every x_j' x_j
  double dot_error = 0;       // relative bound of a computed inner product of length n
  // Affine columns (Sweep_Columns): kappa bounds |a_j| (||c_j|| + |m_j|
  // ||v||) / ||z_j|| for every column z_j, and dot_error then bounds the
  // error of a_j (c_j' r - m_j v' r) relative to ||z_j|| ||r||.
  bool affine = false;
  double kappa = 1;
};

// Sets the screening of every model from the residuals (one pass over x
// per distinct residual column).
void Reset_Screening(Screening& screening, const Kernel& kernel, const Sweep_Columns& x,
                     const arma::mat& current_res, const arma::mat& betas,
                     const Penalty_Factors* factors = nullptr);
void Reset_Screening(Screening& screening, const Kernel& kernel, const arma::mat& x,
                     const arma::mat& current_res, const arma::mat& betas,
                     const Penalty_Factors* factors = nullptr);

// The vector sweep of model g that skips the inner product of a zero
// coefficient when a bound proves that it stays zero; same bits as
// Vector_Sweep with the levels of Level_Of. With penalty factors
// (`factors` not null, finite and >= 0), coordinate j takes the levels of
// its factors and the denominator denominators[j]. With `in_use_only`, only
// the non-zero coefficients are visited (the bounds of the others stay
// valid: every change is recorded as in a full sweep).
void Cycling_Screened(const Kernel& kernel, const Sweep_Columns& x,
                      const double& lambda_diversity, const double& sparsity_level,
                      const double& denominator, const arma::uword& model_index,
                      arma::mat& current_res, arma::mat& betas, Screening& screening,
                      Row_Tracker& rows, Trace* trace, const Penalty_Factors* factors = nullptr,
                      const double* denominators = nullptr, const bool in_use_only = false);
void Cycling_Screened(const Kernel& kernel, const arma::mat& x, const double& lambda_diversity,
                      const double& sparsity_level, const double& denominator,
                      const arma::uword& model_index, arma::mat& current_res,
                      arma::mat& betas, Screening& screening, Row_Tracker& rows,
                      Trace* trace, const Penalty_Factors* factors = nullptr,
                      const double* denominators = nullptr);

// The screened mode behind the Sweep interface.
std::unique_ptr<Sweep> Make_Screened_Sweep(const Kernel& kernel, Sweep_Columns x,
                                           const arma::mat& current_res, const arma::mat& betas,
                                           const Penalty_Factors* factors = nullptr);

#endif
