// The point solver: the fit of the ensemble at one pair of penalties, warm
// started from the previous pair, and the objective it minimises. Everything
// else of the solver (the coordinate update, the sweep modes and their
// state, the reference functions of the method) is private to src/solver.
#ifndef QUORVEX_SOLVER_H
#define QUORVEX_SOLVER_H

#include "host.h"
#include "settings.h"

#include <memory>
#include <vector>

// lambda * ((1 - alpha) / 2 * sum(B^2) + alpha * sum(|B|)), over all models.
double EN_penalty(const arma::mat& betas, const double& lambda_sparsity,
                  const double& alpha);
// lambda_diversity * sum over model pairs g < h of sum_j |B(j,g)| |B(j,h)|.
double Diversity_Penalty(const arma::mat& betas, const double& lambda_diversity);
// (1 / 2n) sum(R^2) + EN_penalty + Diversity_Penalty, n = rows of R.
double Quorvex_Objective(const arma::mat& current_res, const arma::mat& betas,
                         const double& lambda_sparsity,
                         const double& lambda_diversity, const double& alpha);

struct Solver_State;

// Factors of every variable's penalties on the standardised scale: the
// level of (j, g) is lambda_sparsity * alpha * sparsity(j) + lambda_diversity
// * square(j) * (weight of j for g), its denominator 1 + lambda_sparsity *
// (1 - alpha) * square(j). Empty vectors stand for all 1. (Penalty factors
// give both the factor; coefficients of unscaled columns the factor over
// their scale and its square.)
struct Penalty_Factors {
  arma::vec sparsity;
  arma::vec square;
  bool Uniform() const { return sparsity.n_elem == 0; }
};

// A standardised data set given by its cross-products instead of its rows,
// all the cached mode reads: x' x / n (p x p) and x' y / n (p).
struct Standardised_Products {
  arma::mat xtx;
  arma::vec xty;
};

// A compressed sparse column matrix in its owner's memory (the matrix
// library's sparse matrix, or the host's, whose 32-bit indices have the
// layout of arma::uword): the non-zeros of column j are values[k] at rows
// row_indices[k] for k from col_ptrs[j] to col_ptrs[j + 1] - 1.
struct Sparse_View {
  Sparse_View() = default;
  explicit Sparse_View(const arma::sp_mat& x) {
    x.sync();  // the compressed form, before its arrays are read
    n_rows = x.n_rows;
    n_cols = x.n_cols;
    col_ptrs = x.col_ptrs;
    row_indices = x.row_indices;
    values = x.values;
  }
  arma::uword n_rows = 0, n_cols = 0;
  const arma::uword* col_ptrs = nullptr;  // null: no matrix
  const arma::uword* row_indices = nullptr;
  const double* values = nullptr;
};

// A sparse x (compressed sparse columns, the caller's, never copied)
// standardised on the fly: column j stands for (x_j - means[j]) /
// scales[j], and row i counts with weight row_weights[i] (0 leaves the row
// out of the fit, as the held-out rows of a fold; the weights sum to
// `count`, the n of the fit). Columns marked in `left_out` (may be empty)
// are not fitted: their coefficients stay zero.
struct Standardised_Sparse {
  Sparse_View x;
  arma::vec means, scales;  // p
  arma::vec row_weights;    // n
  double count = 0;
  std::vector<unsigned char> left_out;
  bool Left_Out(const arma::uword j) const { return !left_out.empty() && left_out[j] != 0; }
};

// sum_i w_i z_ij (r_i + offset), z_j the standardised column j, given
// total = sum_i w_i (r_i + offset): only the non-zeros of x_j are read.
inline double Standardised_Inner_Product(const Standardised_Sparse& design, const arma::uword j,
                                         const double* residual, const double offset,
                                         const double total) {
  const Sparse_View& x = design.x;
  const double* weights = design.row_weights.memptr();
  double sum = 0.0;
  for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k) {
    const arma::uword i = x.row_indices[k];
    sum += weights[i] * x.values[k] * (residual[i] + offset);
  }
  return (sum - design.means[j] * total) / design.scales[j];
}

// Dense columns shared by several fits (the folds of a cross-validation),
// each standardised on the fly: column j of the fit is scales[j] * (c_j -
// shifts[j] * row_roots), c_j the n_rows values from columns[j] in two
// runs, the first `split` of them and then the rest after a gap of `gap`
// values (the held-out rows). The values must outlive the view; nothing is
// copied.
struct Standardised_View {
  std::vector<const double*> columns;  // p
  arma::uword n_rows = 0, split = 0, gap = 0;
  arma::vec scales, shifts;  // p
  arma::vec row_roots;       // n_rows (the roots of the row weights, or 1)
  bool finite = true;        // the values, scales and shifts are finite
};

// Fits of one standardised data set (x: n x p, columns of mean 0 and mean
// square 1; y: n) at a sequence of penalty pairs, each from the coefficients
// and residuals of the last, in the sweep mode of settings.mode. x, y and
// the settings' control and trace must outlive the solver.
class Point_Solver {
 public:
  // From all-zero coefficients of settings.num_models models (every residual
  // column is y); fails as the matrix library does when y has not n rows.
  // `factors` (may be null: all 1) must outlive the solver; fits with
  // factors take the plain, vector or screened sweep.
  Point_Solver(const arma::mat& x, const arma::vec& y, const Solver_Settings& settings,
               const Penalty_Factors* factors = nullptr);
  // The same fits of data given by their products (which must outlive the
  // solver), always in the cached mode, which then takes penalty factors
  // too; it never overflows, so it never needs the rows.
  Point_Solver(const Standardised_Products& products, const Solver_Settings& settings,
               const Penalty_Factors* factors = nullptr);
  // The same on a sparse x standardised on the fly (`x` must outlive the
  // solver): the plain sweep over its non-zeros, whatever settings.mode
  // says; the residuals are those of every row, held-out rows included.
  Point_Solver(const Standardised_Sparse& x, const arma::vec& y, const Solver_Settings& settings,
               const Penalty_Factors* factors = nullptr);
  // The same on dense columns standardised on the fly (`x` must outlive the
  // solver): always the screened sweep, so the caller takes this only for
  // finite data and sane penalties (Start(true)).
  Point_Solver(const Standardised_View& x, const arma::vec& y, const Solver_Settings& settings,
               const Penalty_Factors* factors = nullptr);
  ~Point_Solver();
  Point_Solver(const Point_Solver&) = delete;
  Point_Solver& operator=(const Point_Solver&) = delete;

  // Chooses the sweep mode before the first fit. `sane`: the data are finite
  // and every penalty to come is finite and >= 0, with alpha in [0, 1];
  // otherwise only the residual sweeps (plain, vector) are used.
  void Start(const bool& sane);
  // The fit at one pair; returns the cycles run. A cached fit that overflows
  // its cache is made again from the same start along the residuals (the
  // screened sweep when the data allow it), and so are the later fits.
  arma::uword Fit(const double& lambda_sparsity, const double& lambda_diversity);
  // p x G coefficients of the last fit, on the standardised scale.
  const arma::mat& Betas() const { return betas_; }
  // n x G residuals of the last fit, on the standardised scale.
  const arma::mat& Residuals() const { return current_res_; }
  // Adds the cross-products the cached fits computed to the trace.
  void Finish();

 private:
  const arma::mat* x_;                  // dense data, or null
  const Standardised_Sparse* sparse_ = nullptr;   // sparse data, or null
  const Standardised_View* view_ = nullptr;       // shared dense data, or null
  const arma::vec* y_;                  // null for data given by their products
  const Standardised_Products* products_ = nullptr;
  const Solver_Settings settings_;
  const Penalty_Factors* factors_;
  bool sane_ = false;
  arma::mat betas_, current_res_, betas_start_;
  std::unique_ptr<Solver_State> state_;
};

#endif
