// Paths: standardisation and fitting along one penalty grid, prediction,
// cross-validation over a grid, the diversity grid, and the task runner
// that puts folds on threads. Built on the point solver (solver.h).
#ifndef QUORVEX_PATHS_H
#define QUORVEX_PATHS_H

#include "host.h"
#include "settings.h"
#include "solver.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The sums of every row of the data that the folds of the cached mode share
// (private to the path room).
struct Shared_Products;

// Column means and standard deviations (normalised by n) of x as 1 x p rows,
// and x centred then divided by them, column by column.
void Standardise_Columns(const arma::mat& x, arma::mat& x_std, arma::mat& mu_x,
                         arma::mat& sd_x);

// exp(linspace(log(eps * upper), log(upper), num)); one value (upper, up to
// rounding) when num < 2.
arma::vec Log_Spaced_Grid(const double& upper, const double& eps,
                          const arma::uword& num);

// The data of a fit, by reference: a dense matrix or a sparse one
// (compressed sparse columns). The paths and the driver take either; a
// sparse x is standardised on the fly and never copied.
struct Design {
  Design(const arma::mat& x) : dense(&x), n_rows(x.n_rows), n_cols(x.n_cols) {}  // NOLINT
  Design(const arma::sp_mat& x) : Design(Sparse_View(x)) {}  // NOLINT
  explicit Design(const Sparse_View& x) : sparse(x), n_rows(x.n_rows), n_cols(x.n_cols) {}
  const arma::mat* dense = nullptr;  // null for sparse data
  Sparse_View sparse;
  arma::uword n_rows = 0, n_cols = 0;
};

// The standardised data of a grid fit, in the representation chosen for it
// (a copy of the rows, a sparse x, products or shared rows), and what takes
// its coefficients back to the data's scale and rebuilds intercepts.
struct Grid_Data {
  Standardised_Data standardised;  // x, y and the penalty factors
  arma::mat mu_x;       // 1 x p column means of x (zeros without intercept)
  double y_mean = 0;
  arma::vec sd_ratio;   // p: sd_x / sd_y
  double y_sd = 1;      // the scale of the standardised y
};

// The data options against x (n x p): weights one per row, finite, >= 0 and
// not all zero; penalty factors one per column, finite and >= 0; column
// exponents one per column and finite (the errors name the option). The
// public functions of the paths check once, on entry; what they call
// trusts the options.
void Check_Data_Options(const Data_Options& options, const arma::uword n, const arma::uword p);

// The penalty factors on the standardised scale (see Penalty_Factors) for
// columns scaled by sd_x, whose penalties the options state on the
// caller's coefficients (without standardisation) or on the standard
// deviations `centred_sd` (without intercept); empty when every factor is 1.
Penalty_Factors Stated_Penalty_Factors(const Data_Options& options, const arma::rowvec& sd_x,
                                       const arma::rowvec& centred_sd);

// Standardises x (taken over, centred and scaled in place) and y, with the
// checks and errors of the grid fit, in its order. With data options:
// weighted means (none without intercept) and scales (root mean squares
// about them, the weights rescaled to sum to n), every row then multiplied
// by the square root of its weight, so that the fit's residual sum of
// squares is the weighted one; the penalty factors, and without
// standardisation the column scales, go into `factors`.
Grid_Data Standardise_Grid_Data(arma::mat&& x, const arma::vec& y,
                                const Data_Options& options = Data_Options());
// The same for either kind of data (a dense x is copied, a sparse one is
// not: its statistics and the weights go into Grid_Data::sparse).
Grid_Data Standardise_Grid_Data(const Design& x, const arma::vec& y,
                                const Data_Options& options = Data_Options());

// The standardisation of a sparse x on the rows of positive weight: weighted
// means (none without intercept) and scales as Standardise_Grid_Data's,
// with `row_weights` (n values >= 0 summing to `count`, the rows the fit
// has) in place of the options' weights; y is standardised on every row.
// Columns marked in `left_out` (p values or empty) are not fitted.
Grid_Data Standardise_Sparse_Data(const Sparse_View& x, const arma::vec& y,
                                  arma::vec row_weights, const double count,
                                  const Data_Options& options,
                                  std::vector<unsigned char> left_out = {});

// The standardised data of a logistic fit (settings.family binomial): x as
// Standardise_Grid_Data standardises it with data options (weighted means,
// none without intercept, and scales; the penalty factors likewise), but
// its rows are not multiplied by the roots of their weights, which the fit
// keeps (Standardised_Data::weights, or a sparse x's row weights) for the
// working weights; y (proportions of successes in [0, 1]) as it is.
// Grid_Data::sd_ratio is then sd_x, y_mean 0 and y_sd 1.
Grid_Data Standardise_Binomial_Data(const Design& x, const arma::vec& y,
                                    const Data_Options& options = Data_Options());
// The same for a sparse x on the rows of positive weight (see
// Standardise_Sparse_Data).
Grid_Data Standardise_Binomial_Sparse(const Sparse_View& x, const arma::vec& y,
                                      arma::vec row_weights, const double count,
                                      const Data_Options& options,
                                      std::vector<unsigned char> left_out = {});
// The smallest sparsity penalty that keeps every coefficient of a logistic
// fit at zero given its intercept-only fit (p = the weighted mean of y, or
// 1/2 without intercept): max_j |(1/n) sum_i w_i (y_i - p) z_ij| / (alpha
// factor_j) over the variables of positive factor.
double Binomial_Sparsity_Top(const Grid_Data& data, const double alpha, const bool intercept);

// The early end of a logistic sparsity path, fed the deviance explained
// (Grid_Point::deviance_ratio) point by point: after at least five points,
// when it reaches 0.999 or grows by less than 1e-5 from the last point (the
// classes are separated, or the smaller penalties fit nothing more). The
// default grid of a logistic fit ends there (the folds of its
// cross-validation then fit the whole of that grid, as given grids are).
constexpr double binomial_path_deviance_explained = 0.999;
constexpr double binomial_path_least_gain = 1e-5;
constexpr arma::uword binomial_path_least_points = 5;
class Binomial_Path_End {
 public:
  // True when the path ends at a point that explains `ratio`.
  bool Ends(const double ratio);

 private:
  double previous_ = 0;
  arma::uword points_ = 0;
};

// One fitted grid point, on the data's scale.
struct Grid_Point {
  arma::uword index;     // position in the grid
  arma::uword cycles;    // cycles the solver ran
  const arma::mat& betas;  // p x G, as the grid cube's slice would hold it
  bool* stop;            // set *stop to fit no further grid point
  // n x G residuals of the standardised fit, as the solver keeps them (the
  // cached sweep does not: read them only for sparse data); for a logistic
  // fit the models' linear predictors.
  const arma::mat& residuals;
  // A logistic fit's intercepts on the data's scale (1 x G; null for least
  // squares, whose intercepts follow from the means) and the fraction of
  // the null deviance its models' average probability explains.
  const arma::rowvec* intercepts = nullptr;
  double deviance_ratio = 0;
};
using Grid_Visitor = std::function<void(const Grid_Point&)>;

// Fits every grid value, from the last to the first with warm starts, and
// hands each fit to `visit`. Cached mode falls back to the residuals (the
// screened sweep when the data allow it) for good after an overflow.
// With data_scale_betas false the visitor reads only the residuals and
// point.betas is empty (no p x G copy per point).
void Fit_Grid_Points(const Grid_Data& data, const Penalty_Path& along,
                     const arma::vec& lambdas_grid, const double& lambda_fixed,
                     const Solver_Settings& settings, const Grid_Visitor& visit,
                     const bool data_scale_betas = true);

// When a sparsity path is done: once at least `min_points` are fitted, at
// the first point whose share of the deviance explained reaches
// `max_explained`, or grew by less than `min_gain` of itself since the point
// before.
struct Path_Stop_Rule {
  double max_explained = 0.999;
  double min_gain = 1e-5;
  arma::uword min_points = 5;
};

// The index of the smallest value of the ascending sparsity grid that the
// lasso path of `data` (one model, no diversity, with the settings' alpha,
// tolerance, options and threads' trace) reaches before `rule` stops it: 0
// when it runs to the floor (or the data are given by their products).
// `at_floor` (may be null): whether the rule stopped it at the floor itself,
// where it would stop on any grid continued below it. `give_up` (may be
// empty) is asked after each point the rule did not stop at (its grid
// index): true ends the path there, unfinished (its index is returned).
arma::uword Path_Start(const Grid_Data& data, const arma::vec& grid,
                       const Solver_Settings& settings, const Path_Stop_Rule& rule,
                       bool* at_floor = nullptr,
                       const std::function<bool(arma::uword)>& give_up = {});

// Quorvex_Grid with settings; `visit` (may be null) also sees every point.
arma::cube Fit_Grid(const Design& x, const arma::vec& y, const Penalty_Path& along,
                    const arma::vec& lambdas_grid, const double& lambda_fixed,
                    const Solver_Settings& settings, const Grid_Visitor* visit = nullptr);

// Fits the ensemble at every value of `lambdas_grid`, from the last value to
// the first with warm starts. which_lambda == 1: the grid is the sparsity
// penalty and lambda_fixed the diversity penalty; otherwise the reverse.
// Result: p x G x L cube on the scale of x and y, without intercepts.
arma::cube Quorvex_Grid(const arma::mat& x, const arma::vec& y,
                        const int& which_lambda, const arma::vec& lambdas_grid,
                        const double& lambda_fixed, const double& alpha,
                        const arma::uword& num_models, const double& tolerance,
                        const arma::uword& max_iter);

// m x G x L predictions: (mean(y_train) + x_test * B) - mean(x_train) * B.
arma::cube Prediction_Grid(const arma::mat& x_test, const arma::mat& x_train,
                           const arma::vec& y_train, const arma::cube& betas_grid);

// Runs task(0), ..., task(count - 1) on up to num_threads worker threads
// (on the calling thread when that is 1), with the outcome of running them
// in order: the first failure in task order is raised after all workers
// stopped, its error text printed on the calling thread. The calling thread
// polls the host meanwhile (control may be null). With `together` every
// task gets its own thread at once, whatever num_threads says (tasks that
// wait for each other; they limit their own work), and none runs when not
// all threads can be started.
void Run_Tasks(const arma::uword& count, const unsigned& num_threads, Run_Control* control,
               const std::function<void(arma::uword)>& task, bool together = false);

// One grid fit's predictions: (y_bar + x_test * B) - x_bar * B.
void Predict_Slice(const arma::mat& x_test, const arma::mat& x_bar, const double& y_bar,
                   const arma::mat& coefficients, arma::mat& out);

// The test rows of K contiguous folds of n rows in the given order.
std::vector<arma::uvec> Contiguous_Folds(const arma::uword& n, const arma::uword& num_folds);

// An early stop of a cross-validation. After every fold has fitted grid
// point `index` (in the order of settings.order), `rule` is asked with the
// fold errors, whose rows of the points fitted so far are filled (index ..
// L-1 largest penalty first, 0 .. index smallest first); true ends every
// fold there, except at the last point of the order, where it is not asked.
// The cross-validation then sets `stopped` and `stopped_at` (the last index
// fitted) and the rows not fitted to NaN. For the rule to see every fold at
// the same point the folds
// advance in lockstep: each has its own thread (at most num_threads fit at
// a time) and keeps its data until the end, so the folds stop at the same
// point whatever the number of threads. (Without a stop when a fold could
// fail on the data, or for more than 64 folds.)
struct CV_Early_Stop {
  std::function<bool(const arma::mat& fold_errors, arma::uword index)> rule;
  // The rule is asked from the point at this position of the order on
  // (see slack_elsewhere for the points before it) ...
  arma::uword first_asked = 0;
  // ... at `window` points only (0: at every point); past them the folds
  // run to the end as slack_elsewhere says.
  arma::uword window = 0;
  // While the rule is asked, a fold runs at most this many points ahead of
  // the slowest (1: none ahead; more, less waiting for the slowest fold, and
  // up to this many points less one per fold fitted past the stop).
  arma::uword slack = 1;
  // Past the points the rule is asked at (and before them, when it is first
  // asked later in the order) a fold runs at most this many points ahead of
  // the slowest (0: the folds run apart): on fewer threads than folds they
  // then share the threads a few points at a time instead of the last ones
  // fitting alone.
  arma::uword slack_elsewhere = 0;
  bool stopped = false;
  arma::uword stopped_at = 0;
  // Set as the folds stop early, for a task beside them to read.
  std::atomic<bool> halted{false};
  // A bound the task beside the folds sets while they run (0 until then):
  // folds fitted from the grid's largest value down fit no point below this
  // grid index, whose errors are NaN. With `bounded` (dense data only) the
  // folds' traces count the points down to it alone.
  bool bounded = false;
  std::atomic<arma::uword> lowest{0};
  // Out, with `bounded`: the folds' traces summed over their points up to
  // the one at position first_asked (those it counts when the folds fitted
  // no further).
  Trace traced_to_first_asked;
};

// Fold errors of a cross-validation over one grid, L x K: column k sums
// (y_i / s - yhat_i / s)^2 over the rows of fold k (s = sqrt(n)), times the
// row's weight w_i (rescaled to sum to n) when settings.data has weights,
// or w_i |y_i - yhat_i| / n for the absolute error; yhat the
// ensemble average of the fit without fold k. Folds may run on threads
// (settings.num_threads); the result does not depend on it. `beside` (may
// be empty) is one more task run on the same threads as the folds, before
// them on one thread; it must write nothing the folds read. `early_stop`
// (may be null): see CV_Early_Stop. With
// settings.folds_share_rows the folds of the screened sweep read one shared
// copy of x (Plan_Folds says when) instead of copying their rows.
// With settings.folds_from_products the folds of the cached mode read the sums of
// every row instead of copying their own; `shared` (may be null) keeps those
// sums between calls on the same x, y and weights: empty, it receives them,
// set, they are used.
arma::mat CV_Fold_Errors(const arma::mat& x, const arma::vec& y,
                         const std::vector<arma::uvec>& folds, const Penalty_Path& along,
                         const arma::vec& lambdas_grid, const double& lambda_fixed,
                         const Solver_Settings& settings,
                         const std::function<void()>& beside = {},
                         CV_Early_Stop* early_stop = nullptr,
                         std::shared_ptr<const Shared_Products>* shared = nullptr);
// CV_Fold_Errors for either kind of data. With a sparse x every fold shares
// it: a fold is the fit with weight 0 on its held-out rows, whose
// predictions come from the residuals of every row; its folds are not
// stopped early (early_stop->stopped stays false) and `shared` is not read.
arma::mat CV_Fold_Errors(const Design& x, const arma::vec& y,
                         const std::vector<arma::uvec>& folds, const Penalty_Path& along,
                         const arma::vec& lambdas_grid, const double& lambda_fixed,
                         const Solver_Settings& settings,
                         const std::function<void()>& beside = {},
                         CV_Early_Stop* early_stop = nullptr,
                         std::shared_ptr<const Shared_Products>* shared = nullptr);

// Ascending values of full_idx (0 .. m-1) that are not in drop_idx.
arma::uvec Set_Diff(const arma::uvec& full_idx, const arma::uvec& drop_idx);

// K-fold (contiguous folds, row order) cross-validated mean squared error of
// the ensemble average, one value per element of lambdas_grid (the
// registered routine's spare_count, which nothing reads, is not passed on).
arma::vec CV_Quorvex(const arma::mat& x, const arma::vec& y,
                     const arma::uword& which_lambda, const arma::vec& lambdas_grid,
                     const double& lambda_fixed, const double& alpha,
                     const arma::uword& num_models, const arma::uword& num_folds,
                     const double& tolerance, const arma::uword& max_iter);

// True when some variable (row) has a non-zero coefficient in two models.
bool Check_Interactions_Beta(const arma::mat& betas);
// 1 for every slice that has an interaction, 0 otherwise (the method's
// function, kept for the tests: the search checks point by point).
arma::uvec Check_Interactions(const arma::cube& betas_grid);

// Diversity grid for a fixed sparsity penalty: doubles the upper end from G
// up to 64 G until the fit at the upper end shares no variable, then returns
// 0 followed by num_lambdas log-spaced values up to the smallest value of the
// successful trial grid without interactions. On failure: a warning, and the
// last trial grid without the leading 0. (The method's function with its
// arguments, kept for the tests; the driver calls Search_Diversity_Grid.)
arma::vec Lambdas_Diversity_Grid(const arma::mat& x, const arma::vec& y,
                                 const double& lambda_sparsity,
                                 const arma::uword& num_lambdas, const double& alpha,
                                 const double& eps, const arma::uword& num_models,
                                 const double& tolerance, const arma::uword& max_iter);

// The doubling search of Lambdas_Diversity_Grid with settings: the grid it
// returns, and whether the search failed (the caller warns, on the host's
// thread). A failing attempt stops after its first fit. With
// `stop_after_shared` > 0 an attempt also stops after that many fits in a
// row that share a variable (the smaller values are then taken to share
// too); 0 fits the whole trial grid, as Lambdas_Diversity_Grid does.
struct Diversity_Search {
  arma::vec grid;
  bool failed = false;
};
Diversity_Search Search_Diversity_Grid(const arma::mat& x, const arma::vec& y,
                                       const double& lambda_sparsity,
                                       const arma::uword& num_lambdas, const double& eps,
                                       const Solver_Settings& settings);
// The same search on standardised data, or on either kind of data.
Diversity_Search Search_Diversity_Grid(const Grid_Data& data, const double& lambda_sparsity,
                                       const arma::uword& num_lambdas, const double& eps,
                                       const Solver_Settings& settings,
                                       const arma::uword& stop_after_shared = 0);
Diversity_Search Search_Diversity_Grid(const Design& x, const arma::vec& y,
                                       const double& lambda_sparsity,
                                       const arma::uword& num_lambdas, const double& eps,
                                       const Solver_Settings& settings,
                                       const arma::uword& stop_after_shared = 0);

constexpr const char* diversity_warning =
    "Failure to find lambda_diversity that kills all interactions";

#endif
