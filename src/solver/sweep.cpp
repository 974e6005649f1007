// The coordinate sweep over one model and the diversity weights it uses.
// The sweep is the innermost loop of every fit: it works on the column
// memory directly, allocates nothing and touches the residuals only when a
// coefficient actually changes.
#include "fast_paths.h"
#include "solver.h"

#include <cmath>

void Diversity_Weights(const arma::mat& betas, const arma::uword& g, arma::mat& weights) {
  const arma::uword p = betas.n_rows;
  weights.zeros(p, 1);
  double* __restrict w = weights.memptr();
  for (arma::uword h = 0; h < betas.n_cols; ++h) {
    const double factor = h == g ? 0.0 : 1.0;
    const double* __restrict column = betas.colptr(h);
    arma::uword j = 0;
    for (; j + 4 <= p; j += 4) {  // four at a time: the compiler pairs them into vector operations
      w[j] += std::abs(column[j]) * factor;
      w[j + 1] += std::abs(column[j + 1]) * factor;
      w[j + 2] += std::abs(column[j + 2]) * factor;
      w[j + 3] += std::abs(column[j + 3]) * factor;
    }
    for (; j < p; ++j) w[j] += std::abs(column[j]) * factor;
  }
}

arma::mat beta_weights(const arma::mat& betas, const arma::uword& model_index) {
  arma::mat weights;
  Diversity_Weights(betas, model_index, weights);
  return weights;
}

namespace {

// Index and size checks in the order a plain Armadillo sweep would meet
// them, all before the first coefficient changes.
void Check_Sweep_Arguments(const arma::mat& x, const arma::uword& g, arma::mat& current_res,
                           arma::mat& betas) {
  (void)betas(0, g);
  const arma::subview_col<double> residual_view = current_res.col(g);
  if (current_res.n_rows != x.n_rows) (void)arma::dot(x.col(0), residual_view);
}

}  // namespace

void Cycling_Plain(const arma::mat& x, const arma::vec& /* y */, const arma::mat& thresholds,
                   const double& denominator, const arma::uword& model_index,
                   arma::mat& current_res, arma::mat& betas) {
  const arma::uword p = x.n_cols;
  if (p == 0) return;
  const arma::uword n = x.n_rows;
  const arma::uword g = model_index;
  Check_Sweep_Arguments(x, g, current_res, betas);

  double* residual = current_res.colptr(g);
  const double n_obs = static_cast<double>(n);

  for (arma::uword j = 0; j < p; ++j) {
    double& coefficient = betas(j, g);  // checked: x may have more columns than betas rows
    const double old = coefficient;
    const double* column = x.colptr(j);

    double inner = 0.0;
    for (arma::uword i = 0; i < n; ++i) inner += column[i] * (residual[i] / n_obs);

    const double updated = Soft_Thresholding(old + inner, thresholds(j)) / denominator;
    coefficient = updated;

    if (!(updated == old)) {  // NaN on either side counts as a change
      const double step = old - updated;
      for (arma::uword i = 0; i < n; ++i) residual[i] += column[i] * step;
    }
  }
}

// The residual update of a changed coefficient is held back and done in the
// same pass as the inner product of the next column, so the residual column
// is read once per coordinate instead of twice. The arithmetic is the same:
// every inner product sees the residuals after all earlier updates.
void Cycling_Kernel(const Kernel& kernel, const arma::mat& x, const arma::vec& /* y */,
                    const arma::mat& thresholds, const double& denominator,
                    const arma::uword& model_index, arma::mat& current_res,
                    arma::mat& betas) {
  const arma::uword p = x.n_cols;
  if (p == 0) return;
  const arma::uword n = x.n_rows;
  const arma::uword g = model_index;
  Check_Sweep_Arguments(x, g, current_res, betas);

  double* residual = current_res.colptr(g);
  const double inverse_n = 1.0 / static_cast<double>(n);  // a product is quicker than a quotient
  const double* pending_column = nullptr;  // column whose residual update is due
  double pending_step = 0.0;

  for (arma::uword j = 0; j < p; ++j) {
    if (j >= betas.n_rows || j >= thresholds.n_elem) {
      // Leave the residuals consistent, then fail as the checked accesses do.
      if (pending_column != nullptr) Axpy(kernel, residual, pending_column, pending_step, n);
      pending_column = nullptr;
      (void)betas(j, g);
      (void)thresholds(j);
    }
    double& coefficient = betas.at(j, g);
    const double old = coefficient;
    const double* column = x.colptr(j);

    const double inner =
        Dot_After_Pending(kernel, residual, pending_column, pending_step, column, n);

    const double updated =
        Soft_Thresholding(old + inner * inverse_n, thresholds.at(j)) / denominator;
    coefficient = updated;

    if (!(updated == old)) {  // NaN on either side counts as a change
      pending_column = column;
      pending_step = old - updated;
    }
  }
  if (pending_column != nullptr) Axpy(kernel, residual, pending_column, pending_step, n);
}

void Cycling(const arma::mat& x, const arma::vec& y, const arma::mat& thresholds,
             const double& denominator, const arma::uword& model_index,
             arma::mat& current_res, arma::mat& betas) {
  Cycling_Kernel(Fastest_Kernel(), x, y, thresholds, denominator, model_index, current_res,
                 betas);
}
