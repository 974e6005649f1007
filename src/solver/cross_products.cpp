// The sweep from kept gradients instead of residuals. With r_g = y - X b_g,
// the inner product of the sweep is x_j' r_g / n = gradients(j, g), and a
// change of b_g(k) by d moves every gradient of model g by -d x' x_k / n.
// A sweep then costs O(p) per visited coefficient plus O(p) per change
// instead of O(n) per coefficient, and the cross-products x' x_k / n are
// computed once per grid fit for each variable that ever changes.
#include "fast_paths.h"
#include "solver.h"

#include <limits>

namespace {

const arma::uword none = std::numeric_limits<arma::uword>::max();

bool Unused_In_Every_Model(const arma::mat& betas, const arma::uword& variable) {
  for (arma::uword h = 0; h < betas.n_cols; ++h)
    if (betas.at(variable, h) != 0) return false;
  return true;
}

void Fill_Cross_Products(const Kernel& kernel, const arma::mat& x, const arma::uword& j,
                         double* out) {
  const double n_obs = static_cast<double>(x.n_rows);
  const double* column = x.colptr(j);
  for (arma::uword k = 0; k < x.n_cols; ++k)
    out[k] = Dot(kernel, x.colptr(k), column, x.n_rows) / n_obs;
}

// x' x_j / n, from the cache or computed now.
const double* Cross_Products(const Kernel& kernel, const arma::mat& x, const arma::uword& j,
                             const arma::mat& betas, Cross_Product_Cache& cache) {
  if (cache.slot_of[j] != none) return cache.columns.colptr(cache.slot_of[j]);
  ++cache.computed;
  arma::uword slot = none;
  if (cache.used < cache.columns.n_cols) {
    slot = cache.used++;
  } else {
    for (arma::uword s = 0; s < cache.used && slot == none; ++s)
      if (Unused_In_Every_Model(betas, cache.variable_of[s])) slot = s;
    if (slot == none) {
      cache.overflowed = true;
      Fill_Cross_Products(kernel, x, j, cache.scratch.memptr());
      return cache.scratch.memptr();
    }
    cache.slot_of[cache.variable_of[slot]] = none;
  }
  Fill_Cross_Products(kernel, x, j, cache.columns.colptr(slot));
  cache.variable_of[slot] = j;
  cache.slot_of[j] = slot;
  return cache.columns.colptr(slot);
}

}  // namespace

Cross_Product_Cache Make_Cross_Product_Cache(const arma::uword& p, const arma::uword& capacity) {
  Cross_Product_Cache cache;
  cache.columns.set_size(p, capacity);
  cache.slot_of.set_size(p);
  cache.slot_of.fill(none);
  cache.variable_of.set_size(capacity);
  cache.variable_of.fill(none);
  cache.scratch.set_size(p);
  return cache;
}

arma::mat Gradients_From_Residuals(const Kernel& kernel, const arma::mat& x,
                                   const arma::mat& current_res) {
  const double n_obs = static_cast<double>(x.n_rows);
  arma::mat gradients(x.n_cols, current_res.n_cols);
  for (arma::uword g = 0; g < current_res.n_cols; ++g)
    for (arma::uword j = 0; j < x.n_cols; ++j)
      gradients.at(j, g) = Dot(kernel, x.colptr(j), current_res.colptr(g), x.n_rows) / n_obs;
  return gradients;
}

void Cycling_Cached(const Kernel& kernel, const arma::mat& x, const arma::mat& thresholds,
                    const double& denominator, const arma::uword& model_index,
                    arma::mat& gradients, arma::mat& betas, Cross_Product_Cache& cache) {
  const arma::uword p = x.n_cols;
  const arma::uword g = model_index;
  double* gradient = gradients.colptr(g);
  double* coefficients = betas.colptr(g);
  const double* levels = thresholds.memptr();

  for (arma::uword j = 0; j < p; ++j) {
    const double old = coefficients[j];
    const double updated = Soft_Thresholding(old + gradient[j], levels[j]) / denominator;
    coefficients[j] = updated;
    if (!(updated == old))
      Axpy(kernel, gradient, Cross_Products(kernel, x, j, betas, cache), old - updated, p);
  }
}
