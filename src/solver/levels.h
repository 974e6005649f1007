// The soft-thresholding levels of the sweeps and the convergence measure:
// the diversity weights of the reference form, and the row tracker that
// keeps both in proportion to what changes. Private to the solver.
#ifndef QUORVEX_LEVELS_H
#define QUORVEX_LEVELS_H

#include "host.h"

#include <cmath>
#include <vector>

// beta_weights(betas, g) into `weights` (p x 1) without allocating once it
// has its size: every model contributes |betas(j, h)| times 1, model g times
// 0, added in model order, as the matrix-vector product |B| * (1, .., 0, .., 1)
// does. beta_weights and the reference form of the levels (Block_Descent) use
// it; the tracked form takes its levels from the row tracker.
void Diversity_Weights(const arma::mat& betas, const arma::uword& g, arma::mat& weights);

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
// of beta_weights (summed in model order, as there) plus the sparsity level,
// with the penalty factors of j (lambda_diversity * square_factor * weight +
// sparsity_level * sparsity_factor, as the reference form computes it; a
// factor of 1 leaves the value as it is); just the sparsity term, without a
// sum, when no other model uses j or lambda_diversity is 0 (the product is
// then +0).
inline double Level_Of(const arma::mat& betas, const Row_Tracker& rows, const arma::uword& j,
                       const arma::uword& g, const double& lambda_diversity,
                       const double& sparsity_level, const double& square_factor = 1.0,
                       const double& sparsity_factor = 1.0) {
  if (lambda_diversity == 0) return sparsity_level * sparsity_factor;
  const arma::uword others = rows.models_using[j] - (betas.at(j, g) != 0 ? 1 : 0);
  if (others == 0) return sparsity_level * sparsity_factor;
  const double* row = rows.by_row.colptr(j);
  double weight = 0.0;
  for (arma::uword h = 0; h < betas.n_cols; ++h) {
    const double factor = h == g ? 0.0 : 1.0;
    weight += std::abs(row[h]) * factor;
  }
  return lambda_diversity * square_factor * weight + sparsity_level * sparsity_factor;
}

// Level_Of for a coefficient (j, g) that is zero: the weight of the other
// models is then the sum over all of them (model g adds +0).
inline double Zero_Level_Of(const arma::mat& betas, Row_Tracker& rows, const arma::uword& j,
                            const double& lambda_diversity, const double& sparsity_level,
                            const double& square_factor = 1.0,
                            const double& sparsity_factor = 1.0) {
  if (lambda_diversity == 0 || rows.models_using[j] == 0) return sparsity_level * sparsity_factor;
  if (rows.weight_stale[j]) {
    double weight = 0.0;
    const double* row = rows.by_row.colptr(j);
    for (arma::uword h = 0; h < betas.n_cols; ++h) weight += std::abs(row[h]) * 1.0;
    rows.weight_sum[j] = weight;
    rows.weight_stale[j] = 0;
  }
  return lambda_diversity * square_factor * rows.weight_sum[j] + sparsity_level * sparsity_factor;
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

#endif
