// The plain sweep over a sparse x standardised on the fly. The residuals of
// model g are r = y - Z b with Z the standardised columns (x_j - mu_j) / s_j;
// a change d of b_j moves them by -d x_j / s_j at the non-zeros of x_j and
// by d mu_j / s_j everywhere. The sweep keeps the second part as one running
// offset, added to every residual at its end, so that a change costs the
// non-zeros of its column. The centring of an inner product needs the
// weighted sum of the residuals, taken once per sweep: a change moves it by
// d / s_j (mu_j W - sum_i w_i x_ij), which is 0 with the weighted means (and
// without centring mu_j is 0, so the sum is not read).
// Same coordinate order, levels, update and convergence test as the dense
// plain sweep: only the arithmetic of the inner products differs. The levels
// come in either form: from the thresholds of the reference form (with
// penalty factors), or from the row tracker, which gives the same values at
// a cost in proportion to what changes and lets a solve without diversity
// sweep only model 0 when all models are alike.
#include "coordinate.h"
#include "sweep.h"

namespace {

class Sparse_Plain_Mode final : public Sweep {
 public:
  explicit Sparse_Plain_Mode(const Standardised_Sparse& x) : design_(x) {}
  Sweep_Mode Mode() const override { return Sweep_Mode::Plain; }
  bool Takes_Tracked_Levels() const override { return true; }

  bool Run(const arma::uword& g, const Sweep_Levels& levels, const double& denominator,
           arma::mat& current_res, arma::mat& betas, Trace* trace,
           const bool in_use_only) override {
    const Sparse_View& x = design_.x;
    const arma::uword n = x.n_rows, p = x.n_cols;
    Row_Tracker* rows = levels.rows;
    const double* denominators =
        levels.denominators != nullptr ? levels.denominators->memptr() : nullptr;
    double* residual = current_res.colptr(g);
    const double* weights = design_.row_weights.memptr();
    const double count = design_.count;

    double offset = 0.0;  // added to every residual at the end of the sweep
    double total = 0.0;   // sum_i w_i (residual_i + offset), unchanged by the updates
    for (arma::uword i = 0; i < n; ++i) total += weights[i] * residual[i];

    arma::uword visited = 0;
    for (arma::uword j = 0; j < p; ++j) {
      if (design_.Left_Out(j)) continue;
      double& coefficient = betas.at(j, g);
      const double old = coefficient;
      if (in_use_only && old == 0) continue;
      ++visited;
      const double inner = Standardised_Inner_Product(design_, j, residual, offset, total);
      const double level =
          rows == nullptr ? levels.thresholds->at(j)
          : old == 0      ? Zero_Level_Of(betas, *rows, j, levels.lambda_diversity,
                                          levels.sparsity_level)
                          : Level_Of(betas, *rows, j, g, levels.lambda_diversity,
                                     levels.sparsity_level);
      const double updated = Coordinate_Update(
          old, inner / count, level, denominators != nullptr ? denominators[j] : denominator);
      coefficient = updated;
      if (!(updated == old)) {
        if (rows != nullptr) Note_Change(*rows, j, g, old, updated);
        const double step = (updated - old) / design_.scales[j];
        for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k)
          residual[x.row_indices[k]] -= x.values[k] * step;
        offset += design_.means[j] * step;
      }
    }
    if (offset != 0.0)
      for (arma::uword i = 0; i < n; ++i) residual[i] += offset;
    if (trace != nullptr) trace->visits += visited;
    return true;
  }

 private:
  const Standardised_Sparse& design_;
};

}  // namespace

std::unique_ptr<Sweep> Make_Sparse_Sweep(const Standardised_Sparse& x) {
  return std::make_unique<Sparse_Plain_Mode>(x);
}
