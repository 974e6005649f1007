// The point solver: the fit of the ensemble at one pair of penalties, warm
// started from the previous pair, and the objective it minimises. Everything
// else of the solver (the coordinate update, the sweep modes and their
// state, the reference functions of the method) is private to src/solver.
#ifndef QUORVEX_SOLVER_H
#define QUORVEX_SOLVER_H

#include "host.h"
#include "settings.h"

#include <memory>
#include <variant>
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

// The logistic loss of one model: (1 / n) sum_i w_i (log(1 + exp(eta_i)) -
// y_i eta_i), y the proportions of successes in [0, 1], weights empty for
// all 1.
double Logistic_Loss(const arma::vec& y, const arma::vec& weights, const arma::vec& eta);
// The objective of the logistic fit (uniform penalty factors): the sum over
// the models (the columns of eta, n x G) of Logistic_Loss plus EN_penalty
// and Diversity_Penalty.
double Logistic_Objective(const arma::vec& y, const arma::vec& weights, const arma::mat& eta,
                          const arma::mat& betas, const double lambda_sparsity,
                          const double lambda_diversity, const double alpha);
// log p_i and log(1 - p_i) of the average p_i of the models' probabilities,
// from their linear predictors (n x G), without overflow or cancellation.
void Average_Log_Probabilities(const arma::mat& eta, arma::vec& log_p, arma::vec& log_q);
// 2 sum_i w_i (y_i log(y_i / p_i) + (1 - y_i) log((1 - y_i) / (1 - p_i))),
// given log p and log(1 - p); weights empty for all 1.
double Binomial_Deviance(const arma::vec& y, const arma::vec& weights, const arma::vec& log_p,
                         const arma::vec& log_q);
// The deviance of the intercept-only fit (p the weighted mean of y), or of
// p = 1/2 without intercept.
double Binomial_Null_Deviance(const arma::vec& y, const arma::vec& weights, const bool intercept);

struct Solver_State;
struct Logistic_Memory;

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

// How the standardised data of one fit are held (the alternatives of
// Standardised_Data, in this order).
enum class Representation {
  Dense,        // a standardised copy of the rows
  Sparse,       // a sparse x standardised on the fly, rows weighted
  Products,     // the cross-products alone (the cached sweep)
  Shared_Rows   // dense columns shared by several fits, standardised on the fly
};

// What the fit minimises: the mean squared residual of every model, or the
// mean (weighted) negative log-likelihood of the logistic model of each.
enum class Loss { Squared, Logistic };
// Which coordinates the cycles of a solve visit: every coordinate of every
// model in every cycle (Full_Cycles), or, between full cycles, only the
// coefficients in use until they settle (Active_Set). Either ends on a full
// cycle whose change is within the tolerance.
enum class Schedule { Full_Cycles, Active_Set };

// The standardised data of one fit (x: n x p, columns of mean 0 and mean
// square 1; y: n, empty for data given by their products) and the factors
// of their penalties (empty: all 1).
struct Standardised_Data {
  std::variant<arma::mat, Standardised_Sparse, Standardised_Products, Standardised_View> x;
  arma::vec y;
  Penalty_Factors factors;
  // The logistic loss of dense rows: the observation weights, summing to n
  // (empty: all 1). Its rows are not multiplied by their roots: the working
  // weights change with every quadratic approximation. (Sparse rows carry
  // theirs in Standardised_Sparse::row_weights.)
  arma::vec weights;

  Representation Kind() const { return static_cast<Representation>(x.index()); }
  template <typename Form>
  const Form& As() const { return std::get<Form>(x); }
  arma::uword Rows() const;
  arma::uword Columns() const;
  // The values the fit reads are finite (for sparse data: y).
  bool Finite() const;
};

// What the plan of a fit is decided from.
struct Fit_Facts {
  Representation representation = Representation::Dense;
  arma::uword rows = 0, columns = 0;
  // The data, and for a dense fit its starting point, are finite.
  bool finite = true;
  // Every penalty to come is finite and >= 0, alpha lies in [0, 1], and
  // the data are finite: the bounds of the screened sweep and the levels
  // of the row tracker hold.
  bool sane = false;
  const Penalty_Factors* factors = nullptr;  // null or empty: all 1
};
Fit_Facts Facts_Of(const Standardised_Data& data, const bool sane);

// How one fit runs: decided once, by Plan_Fit, before its first point, and
// read by the point solver, which never decides again.
struct Fit_Plan {
  Representation representation = Representation::Dense;
  Sweep_Mode mode = Sweep_Mode::Vector;  // never Automatic
  // Levels and the convergence measure from the row tracker (else the
  // reference form, recomputed from every model each sweep).
  bool tracked = false;
  // A cached fit of dense rows whose cache overflows goes on in this mode.
  Sweep_Mode overflow_mode = Sweep_Mode::Vector;
  bool overflow_tracked = false;
  Schedule overflow_schedule = Schedule::Full_Cycles;
  Loss loss = Loss::Squared;
  Schedule schedule = Schedule::Full_Cycles;
  // At diversity 0 every model solves the same convex problem: a tracked
  // fit there whose models differ (a diversity path fitted down to 0)
  // restarts them all from the first model's fit and solves that one alone.
  bool lasso_as_one = false;
};

// The one place where a fit's sweep is chosen, from its facts and the
// requested settings.mode. Every mode computes the iterates of the plain
// sweep. Dense rows: Automatic is Cached when p <= n and Screened when
// p > n; Cached needs finite data, variables, models and no penalty factors
// (it knows one level and one denominator for all); Screened needs sane
// penalties and finite factors >= 0; both take Vector otherwise. Sparse
// data take the plain sweep over their non-zeros, products the cached
// sweep (which then takes penalty factors in the reference form of the
// levels), shared rows the screened sweep (only for sane fits). With
// settings.active_set, every fit of the squared loss takes the Active_Set
// schedule and fits a lasso as one model (lasso_as_one).
Fit_Plan Plan_Fit(const Fit_Facts& facts, const Solver_Settings& settings);

// How the folds of one cross-validation of dense data hold their data:
// each a copy of its training rows (Dense), the products of the whole data
// less those of the held-out rows (Products), or one shared copy of x in
// fold order (Shared_Rows). (The folds of a sparse x all share it, the
// held-out rows weighted 0.)
struct Fold_Plan {
  Representation folds = Representation::Dense;
  Sweep_Mode requested = Sweep_Mode::Automatic;
  // The representation of a fold of `columns` variables on `training_rows`
  // rows: the plan's own where it serves the fold, else a copy (Dense). A
  // fold whose products or shared rows turn out unsafe copies its rows too.
  Representation For_Fold(const arma::uword columns, const arma::uword training_rows) const;
};

// What the plan of the folds is decided from.
struct Folds_Facts {
  arma::uword rows = 0, columns = 0, folds = 0;
  // The most training rows of a fold (of those that hold rows out).
  arma::uword largest_training = 0;
  // y and the options fit the rows and columns of x.
  bool sizes_agree = true;
  // The folds partition the rows, each with rows on both sides; x, y and
  // the penalties are finite, the penalties >= 0, alpha in [0, 1] (the
  // options are checked on entry): every fold's fit on the shared rows is
  // sane.
  bool shareable = false;
};

// The one place where the folds' representation is chosen, from their facts
// and the settings (folds_from_products, folds_share_rows and its size
// threshold, the requested mode, the number of models).
Fold_Plan Plan_Folds(const Folds_Facts& facts, const Solver_Settings& settings);

// Fits of one standardised data set at a sequence of penalty pairs, each
// from the coefficients and residuals of the last, as the plan says. The
// data, the settings' control and trace must outlive the solver.
class Point_Solver {
 public:
  // From all-zero coefficients of settings.num_models models (every residual
  // column is y; for the logistic loss the intercept-only fit); fails as the
  // matrix library does when y has not n rows.
  Point_Solver(const Standardised_Data& data, const Fit_Plan& plan,
               const Solver_Settings& settings);
  ~Point_Solver();
  Point_Solver(const Point_Solver&) = delete;
  Point_Solver& operator=(const Point_Solver&) = delete;

  // Prepares the plan's sweep before the first fit.
  void Start();
  // The fit at one pair; returns the cycles run. A cached fit of dense rows
  // that overflows its cache is made again from the same start in the
  // plan's overflow mode, and so are the later fits.
  arma::uword Fit(const double& lambda_sparsity, const double& lambda_diversity);
  // p x G coefficients of the last fit, on the standardised scale.
  const arma::mat& Betas() const { return betas_; }
  // n x G residuals of the last fit, on the standardised scale (none for
  // data given by their products); for the logistic loss the models' linear
  // predictors.
  const arma::mat& Residuals() const { return current_res_; }
  // The models' intercepts of the logistic loss (1 x G; empty for the
  // squared loss, whose intercepts follow from the means).
  const arma::rowvec& Intercepts() const { return intercepts_; }
  // Adds the cross-products the cached fits computed to the trace.
  void Finish();

 private:
  const Standardised_Data& data_;
  const Fit_Plan plan_;
  const Solver_Settings settings_;
  const Penalty_Factors* factors_;  // null: all 1
  arma::mat betas_, current_res_, betas_start_;
  arma::rowvec intercepts_;
  std::unique_ptr<Solver_State> state_;
  std::unique_ptr<Logistic_Memory> logistic_;  // of the logistic loss
};

#endif
