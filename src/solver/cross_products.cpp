// The sweep from kept gradients instead of residuals. With r_g = y - X b_g,
// the inner product of the sweep is x_j' r_g / n = gradients(j, g), and a
// change of b_g(k) by d moves every gradient of model g by -d x' x_k / n.
// A sweep then costs O(p) per visited coefficient plus O(p) per change
// instead of O(n) per coefficient, and the cross-products x' x_k / n are
// computed once per grid fit for each variable that ever changes.
#include "cached.h"
#include "coordinate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const arma::uword none = std::numeric_limits<arma::uword>::max();

bool Unused_In_Every_Model(const arma::mat& betas, const arma::uword& variable) {
  for (arma::uword h = 0; h < betas.n_cols; ++h)
    if (betas.at(variable, h) != 0) return false;
  return true;
}

// Columns x' x_j / n for up to four variables in one pass over x. An entry
// whose variable k already has its column in the cache is copied from there
// (x_k' x_j is x_j' x_k with the same products in the same order, so the copy
// equals the inner product bit for bit): each pair is computed once.
void Fill_Cross_Products(const Kernel& kernel, const arma::mat& x, const arma::uword* targets,
                         const arma::uword count, double* const out[4],
                         const Cross_Product_Cache& cache) {
  const double n_obs = static_cast<double>(x.n_rows);
  const double* columns[4];
  for (arma::uword t = 0; t < 4; ++t) columns[t] = x.colptr(targets[t < count ? t : 0]);
  double dots[4];
  for (arma::uword k = 0; k < x.n_cols; ++k) {
    if (cache.slot_of[k] != none) {
      const double* known = cache.columns.colptr(cache.slot_of[k]);
      for (arma::uword t = 0; t < count; ++t) out[t][k] = known[targets[t]];
      continue;
    }
    Dot4(kernel, x.colptr(k), columns, dots, x.n_rows);
    for (arma::uword t = 0; t < count; ++t) out[t][k] = dots[t] / n_obs;
  }
}

// x' x_j / n, from the cache or computed now; null when the cache is full
// of variables in use, or when it has already recomputed as many columns as
// it holds (variables that leave and come back), so the residual sweep is
// the cheaper way. A miss also fills, while slots are free, the columns of up
// to three other variables of model g that are likely to enter next (the
// largest gradients among the variables without a slot): one pass over x
// then serves four columns.
const double* Cross_Products(const Kernel& kernel, const arma::mat& x, const arma::uword& j,
                             const arma::uword& g, const arma::mat& gradients,
                             const arma::mat& betas, Cross_Product_Cache& cache) {
  if (cache.given != nullptr) return cache.given->colptr(j);
  if (cache.slot_of[j] != none) return cache.columns.colptr(cache.slot_of[j]);
  const arma::uword capacity = cache.columns.n_cols;
  arma::uword slot = none;
  if (cache.used < capacity) {
    slot = cache.used++;
  } else {
    if (cache.computed >= 2 * capacity) {
      cache.overflowed = true;
      return nullptr;
    }
    for (arma::uword s = 0; s < cache.used && slot == none; ++s)
      if (Unused_In_Every_Model(betas, cache.variable_of[s])) slot = s;
    if (slot == none) {
      cache.overflowed = true;
      return nullptr;
    }
    cache.slot_of[cache.variable_of[slot]] = none;
  }

  arma::uword targets[4] = {j, j, j, j};
  arma::uword slots[4] = {slot, slot, slot, slot};
  arma::uword count = 1;
  const double* gradient = gradients.colptr(g);
  while (count < 4 && cache.used < capacity) {
    arma::uword best = none;
    for (arma::uword k = 0; k < x.n_cols; ++k) {
      if (cache.slot_of[k] != none || k == j) continue;
      bool taken = false;
      for (arma::uword t = 1; t < count; ++t) taken = taken || targets[t] == k;
      if (!taken && (best == none || std::abs(gradient[k]) > std::abs(gradient[best]))) best = k;
    }
    if (best == none) break;
    targets[count] = best;
    slots[count] = cache.used++;
    ++count;
  }

  double* out[4];
  for (arma::uword t = 0; t < 4; ++t) out[t] = cache.columns.colptr(slots[t < count ? t : 0]);
  Fill_Cross_Products(kernel, x, targets, count, out, cache);
  for (arma::uword t = 0; t < count; ++t) {
    cache.variable_of[slots[t]] = targets[t];
    cache.slot_of[targets[t]] = slots[t];
  }
  cache.computed += count;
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

namespace {

// The cached sweep; `level_of(j)` gives the level of coefficient j and
// `on_change(j, old, updated)` hears of every change; `denominators` as in
// Cycling_Cached. (p from the gradients: data given by their products have
// no rows of x.)
template <typename Level, typename On_Change>
bool Cached_Sweep(const Kernel& kernel, const arma::mat& x, const double& denominator,
                  const double* denominators, const arma::uword& g, arma::mat& gradients,
                  arma::mat& betas, Cross_Product_Cache& cache, Level level_of,
                  On_Change on_change, const bool in_use_only = false) {
  const arma::uword p = gradients.n_rows;
  double* gradient = gradients.colptr(g);
  double* coefficients = betas.colptr(g);
  for (arma::uword j = 0; j < p; ++j) {
    const double old = coefficients[j];
    if (in_use_only && old == 0) continue;
    const double updated =
        Coordinate_Update(old, gradient[j], level_of(j),
                          denominators != nullptr ? denominators[j] : denominator);
    coefficients[j] = updated;
    if (!(updated == old)) {
      on_change(j, old, updated);
      const double* cross = Cross_Products(kernel, x, j, g, gradients, betas, cache);
      if (cross == nullptr) return false;
      Axpy(kernel, gradient, cross, old - updated, p);
    }
  }
  return true;
}

}  // namespace

bool Cycling_Cached(const Kernel& kernel, const arma::mat& x, const arma::mat& thresholds,
                    const double& denominator, const arma::uword& model_index,
                    arma::mat& gradients, arma::mat& betas, Cross_Product_Cache& cache,
                    const double* denominators, const bool in_use_only) {
  const double* levels = thresholds.memptr();
  return Cached_Sweep(
      kernel, x, denominator, denominators, model_index, gradients, betas, cache,
      [&](const arma::uword j) { return levels[j]; },
      [](const arma::uword, const double, const double) {}, in_use_only);
}

bool Cycling_Cached_Tracked(const Kernel& kernel, const arma::mat& x,
                            const double& lambda_diversity, const double& sparsity_level,
                            const double& denominator, const arma::uword& model_index,
                            arma::mat& gradients, arma::mat& betas, Cross_Product_Cache& cache,
                            Row_Tracker& rows, const bool in_use_only) {
  return Cached_Sweep(
      kernel, x, denominator, nullptr, model_index, gradients, betas, cache,
      [&](const arma::uword j) {
        return betas.at(j, model_index) == 0
                   ? Zero_Level_Of(betas, rows, j, lambda_diversity, sparsity_level)
                   : Level_Of(betas, rows, j, model_index, lambda_diversity, sparsity_level);
      },
      [&](const arma::uword j, const double old, const double updated) {
        Note_Change(rows, j, model_index, old, updated);
      },
      in_use_only);
}

namespace {

class Cached_Mode final : public Sweep {
 public:
  Cached_Mode(const Kernel& kernel, const arma::mat& x, const arma::mat& current_res)
      : kernel_(kernel),
        x_(x),
        gradients_(Gradients_From_Residuals(kernel, x, current_res)),
        cache_(Make_Cross_Product_Cache(x.n_cols, std::min(x.n_rows, x.n_cols))) {}
  // Every column given: the cache's bookkeeping is never consulted.
  struct Given {};
  Cached_Mode(Given, const Kernel& kernel, const arma::mat& products, const arma::mat& gradients)
      : kernel_(kernel), x_(no_rows_), gradients_(gradients) {
    cache_.given = &products;
  }
  Sweep_Mode Mode() const override { return Sweep_Mode::Cached; }
  bool Takes_Tracked_Levels() const override { return true; }
  bool Run(const arma::uword& g, const Sweep_Levels& levels, const double& denominator,
           arma::mat& /* current_res */, arma::mat& betas, Trace* trace,
           const bool in_use_only) override {
    Count_Visits(trace, betas, g, in_use_only);
    if (levels.rows == nullptr)
      return Cycling_Cached(kernel_, x_, *levels.thresholds, denominator, g, gradients_, betas,
                            cache_,
                            levels.denominators != nullptr ? levels.denominators->memptr()
                                                           : nullptr,
                            in_use_only);
    return Cycling_Cached_Tracked(kernel_, x_, levels.lambda_diversity, levels.sparsity_level,
                                  denominator, g, gradients_, betas, cache_, *levels.rows,
                                  in_use_only);
  }
  bool Models_Alike(const arma::mat& /* current_res */) const override {
    return Columns_Alike(gradients_);
  }
  void Replicate_Model_Zero(arma::mat& current_res) override {
    // (Data given by their products have residuals without rows.)
    if (current_res.n_rows > 0) Sweep::Replicate_Model_Zero(current_res);
    for (arma::uword h = 1; h < gradients_.n_cols; ++h) gradients_.col(h) = gradients_.col(0);
  }
  bool Keeps_Residuals() const override { return false; }
  std::uint64_t Cross_Products() const override { return cache_.computed; }

 private:
  const Kernel kernel_;
  const arma::mat no_rows_;
  const arma::mat& x_;
  arma::mat gradients_;
  Cross_Product_Cache cache_;
};

}  // namespace

std::unique_ptr<Sweep> Make_Cached_Sweep(const Kernel& kernel, const arma::mat& x,
                                         const arma::mat& current_res) {
  return std::make_unique<Cached_Mode>(kernel, x, current_res);
}

std::unique_ptr<Sweep> Make_Cached_Sweep_From_Products(const Kernel& kernel,
                                                       const arma::mat& products,
                                                       const arma::mat& gradients) {
  return std::make_unique<Cached_Mode>(Cached_Mode::Given{}, kernel, products, gradients);
}
