// The driver: the complete fit (complete_fit.cpp). It builds the sparsity
// grid and the folds, chooses both penalties, and refits along the sparsity
// grid at the chosen diversity penalty. The package's cv.quorvex chooses by
// the tuned search (Tuned_Search in tuned_search.cpp, with the rules of
// search_rules.cpp); the registered routine by its alternation of
// cross-validations along the sparsity grid and along diversity grids
// (Choose_Penalties, Proposal_Rule::Specified). Built on the paths (paths.h).
#ifndef QUORVEX_DRIVER_H
#define QUORVEX_DRIVER_H

#include "host.h"
#include "paths.h"
#include "settings.h"

#include <cstdint>
#include <functional>
#include <vector>

// The complete fit handed back to the host as a named list, in this order.
struct Quorvex_Fit {
  arma::cube betas;             // final refit along lambdas_sparsity
  double index_opt;             // 1-based position of lambda_sparsity_opt
  double lambda_sparsity_opt;
  double lambda_diversity_opt;
  arma::vec lambdas_sparsity;
  arma::vec lambdas_diversity;
  double cv_mse_opt;
};

// The ratio of the smallest to the largest sparsity penalty: the given one
// when it lies in (0, 1), else 1e-4 with more rows than columns, 1e-2 without.
double Sparsity_Grid_Ratio(const arma::uword& n, const arma::uword& p,
                           const double& lambda_min_ratio);

// The sparsity grid of a logistic complete fit: `given` as it is, or
// num_lambdas log-spaced values up to Binomial_Sparsity_Top, cut where the
// path of one model without diversity penalty on the whole data ends
// early (Binomial_Path_End), as glmnet's own grid ends.
arma::vec Binomial_Sparsity_Grid(const Design& x, const arma::vec& y,
                                 const Solver_Settings& solver, const arma::uword num_lambdas,
                                 const double ratio, const arma::vec& given);

// The sparsity grid of the complete fit: num_lambdas values, ascending and
// log-spaced, up to the smallest penalty that keeps every coefficient of a
// cold start at zero. Also hands back the standardised data when asked
// (only without data options). With data options the upper end is the
// largest |x_j' y| / (n alpha f_j) of the standardised data over the
// variables whose sparsity factor f_j is positive (the variables without
// sparsity penalty do not set it).
arma::vec Sparsity_Grid(const arma::mat& x, const arma::vec& y, const double& alpha,
                        const arma::uword& num_lambdas, const double& lambda_min_ratio,
                        arma::mat* x_std_out = nullptr, arma::vec* y_std_out = nullptr,
                        const Data_Options& options = Data_Options());
// The same for either kind of data; a sparse x takes the rule of the data
// options (the standardised inner products from its non-zeros).
arma::vec Sparsity_Grid(const Design& x, const arma::vec& y, const double& alpha,
                        const arma::uword& num_lambdas, const double& lambda_min_ratio,
                        const Data_Options& options);

// The rules of the tuned search (search_rules.cpp). All of them work on
// the fold errors of cross-validations over the same folds: L x F matrices
// whose column f sums the scaled squared errors of fold f (F = K folds of
// each of R splits, split after split), so that a column sum over one split
// is that split's mean squared error.

// Which diversity penalty a diversity step proposes: the position of its
// minimum (Min) or the largest penalty within one standard error of it
// (One_Se). Specified: the alternation of the registered routine, no tuned
// search. A proposal is kept when its sparsity curve beats the current one
// on paired fold errors (Choice_Settings::margin).
enum class Proposal_Rule { Specified, Min, One_Se };

// The rule at a position of setting_rule_names ("min" first).
constexpr Proposal_Rule Proposal_Rule_Named(const double position) {
  return static_cast<Proposal_Rule>(position + 1);
}

// Standard errors of cross-validated errors, as cv.glmnet forms them: the
// spread of the per-fold mean squared errors about `errors`, weighted by
// the fold sizes, over the number of folds less one, square-rooted (n rows
// in each split).
arma::vec CV_Standard_Errors(const arma::mat& fold_errors, const arma::vec& errors,
                             const arma::vec& fold_sizes, const arma::uword& n);

// Error of curve a at position at_a less that of curve b at at_b, from the
// differences fold by fold (the same folds), and its standard error: the
// differences' standard deviation times sqrt(F) / R.
struct Paired_Difference {
  double gain = 0;
  double se = 0;
};
Paired_Difference Paired_Fold_Difference(const arma::mat& fold_errors_a, const arma::uword& at_a,
                                         const arma::mat& fold_errors_b, const arma::uword& at_b,
                                         const arma::uword& num_splits);

// Whether a curve whose paired gain over the current one is `difference`
// replaces it: a gain of more than `margin` standard errors (any gain for a
// margin of 0).
bool Replaces_Current(const Paired_Difference& difference, const double& margin);

// The position the rule proposes on a diversity step (errors and standard
// errors along an ascending grid): the first minimum, or, for One_Se, the
// largest position whose error is within one standard error of the
// minimum.
arma::uword Diversity_Candidate(const arma::vec& errors, const arma::vec& standard_errors,
                                const Proposal_Rule& rule);

// Whether a curve fitted from its last position down, `errors` and
// `standard_errors` from the position fitted last (0) up, has risen clearly
// past its minimum: its `points` positions fitted last all lie more than
// `rise` standard errors (of the minimum) above the minimum, which lies
// beyond them. Never for a rise that is not > 0 or no points.
bool Risen_Past_Minimum(const arma::vec& errors, const arma::vec& standard_errors,
                        const arma::uword& points, const double& rise);

struct Choice_Settings {
  Proposal_Rule rule = Proposal_Rule_Named(setting_defaults::diversity_rule);
  // Standard errors of the paired differences a gain must exceed.
  double margin = setting_defaults::diversity_margin;
  // Another pass follows a kept curve only when its gain exceeds this many
  // standard errors: a gain within the noise of the folds ends the search.
  double continue_margin = 1.0;
  // When the chosen sparsity penalty is the smallest of the default grid
  // (no grid or ratio given),
  // the grid is extended downward at the same spacing by half its first
  // length and cross-validated again, at most this many times.
  arma::uword max_floor_extensions = 2;
  // Passes of the tuned search (a diversity step and its candidate's
  // curve each). More than one changed the held-out error of a few fits in
  // the study of the choice rules, within its noise, at a third more time
  // or more where they ran.
  arma::uword max_passes = 1;
  // A diversity step is fitted from diversity 0 (the lasso, every model
  // alike) up, and stops once its curve has risen past its minimum
  // (Risen_Past_Minimum with these; a rise of 0 never stops it). Where the
  // models collapse to the lasso the curve rises at once, so the step ends
  // after a few cheap points; fitted from the largest penalty down it ran to
  // its costly end (see docs/design.md).
  Grid_Order step_order = Grid_Order::Smallest_First;
  // ... except, for least squares, after a curve whose folds' fits took more
  // than `slow_cycles` cycles per point: its columns are nearly collinear
  // (spectra), the models can trade a variable for its neighbour at almost
  // no cost, and they leave the lasso only slowly at small diversity
  // penalties, so that the first diverse points cost more than the whole
  // step fitted from its top down (whose last point, the lasso, is one
  // model's fit). The benchmarks' spectra took 80-110 cycles per point,
  // their block and independent designs 3-13.
  double slow_cycles = 50;
  Grid_Order slow_step_order = Grid_Order::Largest_First;
  // A diverse curve of least squares (the sparsity grid at a candidate's
  // diversity penalty) stops, by the same rule asked at every point, once
  // its error has risen past its minimum: its smallest penalties, where the
  // models are densest and cost the most, are fitted only while they might
  // hold its minimum. A curve that stopped and is chosen ends the fit's
  // grid there.
  bool stop_curves = true;
  // ... on data of at least this many values (n x p), or where the current
  // curve would have stopped by the rule: ten folds on 7 threads fitted the
  // diverse curve of gasoline (60 x 401) in strict lockstep (no slack) a
  // fifth slower than apart, its points costing little more than the waits.
  double stop_curves_min_values = 1e5;
  // ... its folds running up to this many points ahead of the slowest
  // (CV_Early_Stop::slack), since folds ahead fill the threads the slowest
  // leaves idle; where it stops they fit up to this many points less one
  // each for nothing. A diversity step's folds run none ahead: where it
  // stops it does so within its first few points. Ten folds on 7 threads
  // fitted the curve of 100 x 5000 blocks (which did not stop) in 0.26 s at
  // 1, 0.19 s at 2 and 0.18 s at 3, against 0.205 s with the folds apart;
  // on one or two threads the folds take turns, and a fold's data leave the
  // cache at every turn: there they ran better further apart (50 x 5000
  // blocks on one thread, a curve that did not stop: 0.59 s at 3, 0.54 s at
  // 10, 0.50 s apart; 100 x 2000 blocks, which stops: 0.15, 0.16 and
  // 1.02 s). On 8 threads 10 against 3 took gasoline's diverse curve from
  // 33 to 28 ms, 100 x 5000 blocks from 0.31 to 0.29 s, and left the fits of
  // 100 x 2000 to 100 x 20000 blocks, 500 x 5000 blocks and 100 x 2000
  // independent columns as they were (within their noise, two rounds).
  arma::uword curve_slack = 10;
  // The lasso curve of a default grid on dense least squares and its first
  // floor extension are one cross-validation on data of at most this many
  // values (n x p; its folds are all in memory at once there), on two
  // threads or more: the folds fit the old grid's points once, not again
  // on the extended grid; on fewer threads than folds each runs at most
  // curve_slack points ahead of the slowest, so that the last folds do not
  // fit alone. Gasoline's two curves took 8 and 28 ms one after the other
  // on 8 threads, in one cross-validation 29 ms with the folds apart, 36,
  // 29, 26, 25 and 26 ms at 2, 6, 10, 20 and 40 points.
  double extension_in_lockstep_max_values = 1e6;
  // The refit at a diverse curve's penalty runs beside the curve's folds, in
  // case that curve is chosen, on a thread the folds leave free: with more
  // threads than folds, or where their last round leaves at least this many
  // threads idle (ten folds on 7 threads: 4). There it cost no time when
  // the curve was not chosen and took the refit out of the serial end when
  // it was (gasoline on 7 threads, 0.152 s to 0.139 s); with fewer free
  // threads it competed with the folds (3 threads, 2 idle: up to a tenth
  // slower).
  arma::uword refit_beside_idle = 3;
  // The lasso's refit runs beside the first diversity-grid search (which
  // uses one thread) and is abandoned when the search ends first: the
  // search does not wait for it. With this set it does (the refit is then
  // always made; for tests, since which ends first is the threads' timing).
  bool search_waits_for_refit = false;
  double stop_rise = 1.0;
  arma::uword stop_points = 3;
  // The rule is asked at the first this many points of the step only: the
  // folds wait for each other at every point it is asked at (the slowest
  // fold sets the pace), and a curve that collapses rises at once.
  arma::uword stop_window = 8;
  // A diversity-grid search ends an attempt after fits in a row that share
  // a variable, as many as this share of its values (rounded up; 0: it fits
  // the whole trial grid). In default fits of the study's data sets the
  // kill value never lay below a longer run than 2 of 10, 5 of 25 or 15 of
  // 100 values; the fits below the runs were 15-25% of the search's cycles.
  double search_stop_share = 0.24;
  // A given diversity penalty: the sparsity grid is cross-validated at it,
  // and nothing is searched.
  bool fixed_diversity = false;
  double lambda_diversity = 0;
};

// The complete fit with everything it can be told; the defaults are those
// of the settings table (cv.quorvex's), the registered routine states its
// own (Routine_Fit_Settings).
struct Complete_Fit_Settings {
  Solver_Settings solver;  // alpha, models, tolerance, iterations, mode, threads, stop, trace
  arma::uword num_lambdas_sparsity =
      static_cast<arma::uword>(setting_defaults::num_lambdas_sparsity);
  arma::uword num_lambdas_diversity =
      static_cast<arma::uword>(setting_defaults::num_lambdas_diversity);
  // Ratio of the smallest to the largest value of the sparsity grid; 0 (or
  // anything not in (0, 1)) for 1e-4 when there are more rows than
  // columns and 1e-2 otherwise. The diversity grids keep that rule.
  double lambda_min_ratio = setting_defaults::lambda_min_ratio;
  // The test rows of every fold of every split (each ascending); empty for
  // num_folds contiguous folds of the rows in the given order. splits[r][k]
  // is fold k of split r; the errors of the splits are averaged.
  std::vector<std::vector<arma::uvec>> splits;
  arma::uword num_folds = static_cast<arma::uword>(setting_defaults::num_folds);
  // The registered routine's rule (Proposal_Rule::Specified,
  // Choose_Penalties): at most this many passes of the alternation; a pass
  // after the first runs only while the previous one lowered the error by
  // more than solver.tolerance (relative).
  arma::uword max_passes = 11;
  // Cross-validate along the sparsity grid at the chosen diversity penalty
  // when the alternation ended on a diversity step (for the CV curve).
  bool final_sparsity_cv = setting_defaults::final_sparsity_cv != 0;
  // The given sparsity grid (ascending) instead of the default one; never
  // extended.
  arma::vec lambdas_sparsity;
  // The tuned search ends the default sparsity grid (and bounds its floor
  // extensions) where the lasso path of the whole data stops (Path_Start
  // with path_stop): the folds and the refit fit no smaller penalty.
  bool stop_path = setting_defaults::stop_path != 0;
  Path_Stop_Rule path_stop;
  Choice_Settings choice;
  // Told the final sparsity grid before the refit (it may have been
  // extended), e.g. to allocate the host's memory for on_final_point.
  std::function<void(const arma::vec&)> on_final_grid;
  // Receives every point of the final refit (its position in the grid and
  // its p x G coefficients on the data's scale) instead of the result's
  // fit.betas, e.g. to write them into the host's own memory.
  std::function<void(arma::uword, const arma::mat&)> on_final_point;
  // Receives the intercepts (1 x G, the data's scale) of every point of a
  // logistic final refit (may be empty).
  std::function<void(arma::uword, const arma::rowvec&)> on_final_intercepts;
};

// One cross-validation of the alternation.
struct CV_Step {
  Penalty_Path along;
  Grid_Order order = Grid_Order::Largest_First;  // the fits' warm starts
  double lambda_fixed;
  arma::vec grid;
  arma::mat fold_errors;  // L x (folds of all splits), as CV_Fold_Errors gives them
  arma::vec errors;       // L: the summed errors, averaged over the splits
  arma::vec standard_errors;  // L: CV_Standard_Errors of the fold errors
  arma::uword pass;       // 1-based pass of the alternation; 0 for the final curve
  bool reused;            // answered from an identical earlier step
  std::uint64_t cycles = 0;  // the cycles its folds' fits ran, over all its points
  // With the lasso path of the whole data fitted beside its folds: the path
  // stopped at the step's floor, as it would on any grid extended below it.
  bool path_at_floor = false;
};

struct Complete_Fit_Result {
  Quorvex_Fit fit;
  std::vector<CV_Step> steps;
  double eps = 0;          // ratio of the sparsity grid (after any extension)
  bool diversity_warned = false;
  // Tuned search: the step whose curve the choice and cv_mse_opt come from,
  // how often the floor was extended, and the paired gain of the best
  // diverse curve over the lasso (0 and 0 when no diverse curve was tried).
  arma::uword chosen_step = 0;
  arma::uword floor_extensions = 0;
  // The default grid ends above its floor where the lasso path stopped.
  bool path_stopped = false;
  // The chosen curve (a diverse one) stopped once its error had risen past
  // its minimum: the grid, and the fit along it, end where it stopped.
  bool curve_stopped = false;
  Paired_Difference diversity_gain;
  bool diversity_tried = false;
  // The returned models are the refit made beside the folds of the chosen
  // curve (on a thread they leave free), or the lasso's made beside the
  // diversity-grid search, not one made after the search.
  bool refit_beside_kept = false;
  bool refit_beside_search_kept = false;
};

// x dense or sparse (see Design).
Complete_Fit_Result Complete_Fit(const Design& x, const arma::vec& y,
                                 const Complete_Fit_Settings& settings);

// The settings of the registered routine's contract: Routine_Settings for
// the fits, its alternation (Proposal_Rule::Specified, at most max_passes
// passes), contiguous folds, the default grid ratio, no final curve.
Complete_Fit_Settings Routine_Fit_Settings(const double alpha, const arma::uword num_models,
                                           const double tolerance, const arma::uword max_iter,
                                           const arma::uword num_lambdas_sparsity,
                                           const arma::uword num_lambdas_diversity,
                                           const arma::uword num_folds);

// The complete fit of the registered routine, with its arguments in its
// order (the routine's spare_count, which nothing reads, is not passed on).
Quorvex_Fit Main_Quorvex(const arma::mat& x, const arma::vec& y,
                         arma::uword num_lambdas_sparsity,
                         arma::uword num_lambdas_diversity, const double& alpha,
                         const arma::uword& num_models, const double& tolerance,
                         const arma::uword& max_iter, const arma::uword& num_folds);

#endif
