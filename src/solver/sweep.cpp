// The residual sweeps over one model (plain and vector), the reference
// functions Cycling and beta_weights, and what every sweep mode shares. The
// sweep is the innermost loop of every fit: it works on the column memory
// directly, allocates nothing and touches the residuals only when a
// coefficient actually changes.
#include "coordinate.h"
#include "reference.h"
#include "sweep.h"

#include <cmath>
#include <cstring>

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

void Plain_Sweep(const arma::mat& x, const arma::mat& thresholds, const double& denominator, const arma::uword& model_index,
                   arma::mat& current_res, arma::mat& betas, const double* denominators,
                   const bool in_use_only) {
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
    if (in_use_only && old == 0) continue;
    const double* column = x.colptr(j);

    double inner = 0.0;
    for (arma::uword i = 0; i < n; ++i) inner += column[i] * (residual[i] / n_obs);

    const double updated = Coordinate_Update(old, inner, thresholds(j),
                                             denominators != nullptr ? denominators[j] : denominator);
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
void Vector_Sweep(const Kernel& kernel, const arma::mat& x, const arma::mat& thresholds,
                    const double& denominator,
                    const arma::uword& model_index, arma::mat& current_res,
                    arma::mat& betas, const double* denominators, const bool in_use_only) {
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
    if (in_use_only && old == 0) continue;
    const double* column = x.colptr(j);

    const double inner =
        Dot_After_Pending(kernel, residual, pending_column, pending_step, column, n);

    const double updated =
        Coordinate_Update(old, inner * inverse_n, thresholds.at(j),
                          denominators != nullptr ? denominators[j] : denominator);
    coefficient = updated;

    if (!(updated == old)) {  // NaN on either side counts as a change
      pending_column = column;
      pending_step = old - updated;
    }
  }
  if (pending_column != nullptr) Axpy(kernel, residual, pending_column, pending_step, n);
}

void Cycling(const arma::mat& x, const arma::vec& /* y */, const arma::mat& thresholds,
             const double& denominator, const arma::uword& model_index,
             arma::mat& current_res, arma::mat& betas) {
  Vector_Sweep(Fastest_Kernel(), x, thresholds, denominator, model_index, current_res, betas);
}

bool Columns_Alike(const arma::mat& m) {
  for (arma::uword h = 1; h < m.n_cols; ++h)
    if (std::memcmp(m.colptr(h), m.colptr(0), m.n_rows * sizeof(double)) != 0) return false;
  return true;
}

void Count_Visits(Trace* trace, const arma::mat& betas, const arma::uword& g,
                  const bool in_use_only) {
  if (trace == nullptr) return;
  if (!in_use_only) {
    trace->visits += betas.n_rows;
    return;
  }
  for (arma::uword j = 0; j < betas.n_rows; ++j) trace->visits += betas.at(j, g) != 0;
}

bool Sweep::Models_Alike(const arma::mat& current_res) const { return Columns_Alike(current_res); }

void Sweep::Replicate_Model_Zero(arma::mat& current_res) {
  for (arma::uword h = 1; h < current_res.n_cols; ++h) current_res.col(h) = current_res.col(0);
}

namespace {

class Plain_Mode final : public Sweep {
 public:
  explicit Plain_Mode(const arma::mat& x) : x_(x) {}
  Sweep_Mode Mode() const override { return Sweep_Mode::Plain; }
  bool Run(const arma::uword& g, const Sweep_Levels& levels, const double& denominator,
           arma::mat& current_res, arma::mat& betas, Trace* trace,
           const bool in_use_only) override {
    Count_Visits(trace, betas, g, in_use_only);
    Plain_Sweep(x_, *levels.thresholds, denominator, g, current_res, betas,
                levels.denominators != nullptr ? levels.denominators->memptr() : nullptr,
                in_use_only);
    return true;
  }

 private:
  const arma::mat& x_;
};

class Vector_Mode final : public Sweep {
 public:
  Vector_Mode(const Kernel& kernel, const arma::mat& x) : kernel_(kernel), x_(x) {}
  Sweep_Mode Mode() const override { return Sweep_Mode::Vector; }
  bool Run(const arma::uword& g, const Sweep_Levels& levels, const double& denominator,
           arma::mat& current_res, arma::mat& betas, Trace* trace,
           const bool in_use_only) override {
    Count_Visits(trace, betas, g, in_use_only);
    Vector_Sweep(kernel_, x_, *levels.thresholds, denominator, g, current_res, betas,
                 levels.denominators != nullptr ? levels.denominators->memptr() : nullptr,
                 in_use_only);
    return true;
  }

 private:
  const Kernel kernel_;
  const arma::mat& x_;
};

}  // namespace

std::unique_ptr<Sweep> Make_Plain_Sweep(const arma::mat& x) {
  return std::make_unique<Plain_Mode>(x);
}

std::unique_ptr<Sweep> Make_Vector_Sweep(const Kernel& kernel, const arma::mat& x) {
  return std::make_unique<Vector_Mode>(kernel, x);
}
