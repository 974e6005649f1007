// The routines of the package's own R functions, registered after the five:
// the complete fit with everything cv.quorvex needs, the fold ids and the
// default sparsity grid (so that each rule exists once, here).
#include "driver.h"
#include "entry_frame.h"
#include "paths.h"
#include "settings_table.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using quorvex::Argument;
using quorvex::Count_Argument;
using quorvex::Entry_Frame;

namespace {

// The x of the package's routines: a numeric matrix or a "dgCMatrix", both
// viewed in R's memory.
class Data_Argument {
 public:
  explicit Data_Argument(SEXP x) {
    if (quorvex::Sparse_Argument::Is_Sparse(x))
      sparse_ = std::make_unique<quorvex::Sparse_Argument>(x, "x");
    else
      dense_ = std::make_unique<Argument<const arma::mat&>>(x);
  }
  Design View() const {
    if (sparse_ != nullptr) return Design(sparse_->View());
    const arma::mat& dense = *dense_;
    return Design(dense);
  }

 private:
  std::unique_ptr<quorvex::Sparse_Argument> sparse_;
  std::unique_ptr<Argument<const arma::mat&>> dense_;
};

// Fold ids, one column per split, values 1..K (0 columns: contiguous folds).
std::vector<std::vector<arma::uvec>> Splits_From_Ids(const arma::mat& fold_ids,
                                                     const arma::uword n) {
  std::vector<std::vector<arma::uvec>> splits;
  if (fold_ids.n_cols == 0) return splits;
  if (fold_ids.n_rows != n)
    throw std::invalid_argument("foldid must have one row per row of x");
  for (arma::uword r = 0; r < fold_ids.n_cols; ++r) {
    const arma::vec ids = fold_ids.col(r);
    const double K = ids.max();
    if (!(ids.min() >= 1) || !(K <= n) || arma::any(ids != arma::floor(ids)))
      throw std::invalid_argument("foldid must hold whole numbers from 1 to the number of folds");
    std::vector<arma::uvec> folds(static_cast<arma::uword>(K));
    for (arma::uword k = 0; k < folds.size(); ++k) {
      folds[k] = arma::find(ids == static_cast<double>(k + 1));
      if (folds[k].n_elem == 0) throw std::invalid_argument("foldid leaves a fold without rows");
    }
    splits.push_back(std::move(folds));
  }
  return splits;
}

Rcpp::List Step_List(const CV_Step& step) {
  return Rcpp::List::create(
      Rcpp::Named("along") = step.along == Penalty_Path::Sparsity ? "sparsity" : "diversity",
      Rcpp::Named("lambda_fixed") = step.lambda_fixed,
      Rcpp::Named("grid") = Rcpp::NumericVector(step.grid.begin(), step.grid.end()),
      Rcpp::Named("fold_errors") = step.fold_errors,
      Rcpp::Named("errors") = Rcpp::NumericVector(step.errors.begin(), step.errors.end()),
      Rcpp::Named("standard_errors") =
          Rcpp::NumericVector(step.standard_errors.begin(), step.standard_errors.end()),
      Rcpp::Named("pass") = static_cast<double>(step.pass),
      Rcpp::Named("reused") = step.reused);
}

Rcpp::NumericVector Trace_Vector(const Trace& trace) {
  return Rcpp::NumericVector::create(
      Rcpp::Named("solves") = trace.solves, Rcpp::Named("cycles") = trace.cycles,
      Rcpp::Named("visits") = trace.visits, Rcpp::Named("skipped_visits") = trace.skipped_visits,
      Rcpp::Named("candidate_visits") = trace.candidate_visits,
      Rcpp::Named("active_cycles") = trace.active_cycles,
      Rcpp::Named("refreshes") = trace.refreshes, Rcpp::Named("cached_points") = trace.cached_points,
      Rcpp::Named("cross_products") = trace.cross_products,
      Rcpp::Named("grid_fits") = trace.grid_fits,
      Rcpp::Named("product_folds") = trace.product_folds,
      Rcpp::Named("shared_row_folds") = trace.shared_row_folds,
      Rcpp::Named("cv_calls") = trace.cv_calls,
      Rcpp::Named("cv_reused") = trace.cv_reused, Rcpp::Named("passes") = trace.passes,
      Rcpp::Named("cv_seconds") = trace.cv_seconds,
      Rcpp::Named("search_seconds") = trace.search_seconds,
      Rcpp::Named("refit_seconds") = trace.refit_seconds);
}

// The coefficients of the grid points of a fit, on the scale they are
// handed over, kept model by model as the columns of a compressed sparse
// column matrix (p x L): only the non-zero ones are stored.
class Sparse_Path {
 public:
  // For G models along a grid of L points.
  void Start(const arma::uword G, const arma::uword L) {
    rows_.assign(G, std::vector<std::vector<int>>(L));
    values_.assign(G, std::vector<std::vector<double>>(L));
  }
  // Point l: p x G coefficients.
  void Add(const arma::uword l, const arma::mat& point) {
    for (arma::uword g = 0; g < point.n_cols; ++g)
      for (arma::uword j = 0; j < point.n_rows; ++j)
        if (point(j, g) != 0) {
          rows_[g][l].push_back(static_cast<int>(j));
          values_[g][l].push_back(point(j, g));
        }
  }
  // One list per model: 0-based rows `i`, column starts `p` (one more than
  // the grid points), values `x`.
  Rcpp::List Result() const {
    Rcpp::List models(rows_.size());
    for (std::size_t g = 0; g < rows_.size(); ++g) models[g] = Model(rows_[g], values_[g]);
    return models;
  }

 private:
  static Rcpp::List Model(const std::vector<std::vector<int>>& rows,
                          const std::vector<std::vector<double>>& values) {
    std::size_t total = 0;
    for (const auto& column : rows) total += column.size();
    Rcpp::IntegerVector i(total), p(rows.size() + 1);
    Rcpp::NumericVector x(total);
    std::size_t at = 0;
    for (std::size_t l = 0; l < rows.size(); ++l) {
      p[l] = static_cast<int>(at);
      for (std::size_t k = 0; k < rows[l].size(); ++k, ++at) {
        i[at] = rows[l][k];
        x[at] = values[l][k];
      }
    }
    p[rows.size()] = static_cast<int>(at);
    return Rcpp::List::create(Rcpp::Named("i") = i, Rcpp::Named("p") = p, Rcpp::Named("x") = x);
  }

  std::vector<std::vector<std::vector<int>>> rows_;
  std::vector<std::vector<std::vector<double>>> values_;
};

// How often R's thread checks for an interrupt and reports progress: every
// `poll_seconds`, calling `progress` (NULL or an R function) with the work
// done so far and the work expected: the fit's own reading when it has one
// (seconds, for the complete fit), else grid points.
void Watch_Host(Run_Control& control, const double poll_seconds, SEXP progress_sexp) {
  control.poll_interval = std::chrono::milliseconds(static_cast<long>(1000 * poll_seconds));
  if (Rf_isNull(progress_sexp)) return;
  Rcpp::Function progress(progress_sexp);
  control.on_poll = [progress](const Run_Control& c) {
    const std::pair<double, double> reading =
        c.progress ? c.progress()
                   : std::make_pair(static_cast<double>(c.points_done.load()),
                                    static_cast<double>(c.points_expected.load()));
    progress(reading.first, reading.second);
  };
}

}  // namespace

// The complete fit for the package's R functions: settings by name, fold ids
// of one or more splits, threads, interrupts and progress, and everything the
// alternation computed. `progress` is NULL or an R function called on R's
// thread, at every poll, with the seconds the search has run and those it
// expects in all (the grid points fitted and expected before its plan).
extern "C" SEXP _Quorvex_Fit_Ensemble(SEXP xSEXP, SEXP ySEXP, SEXP settingsSEXP,
                                      SEXP fold_idsSEXP, SEXP progressSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    const Data_Argument x_argument(xSEXP);
    Argument<const arma::vec&> y_argument(ySEXP);
    const quorvex::Fit_Request request = quorvex::Read_Fit_Request(settingsSEXP);
    Argument<const arma::mat&> fold_ids_argument(fold_idsSEXP);
    const Design x = x_argument.View();
    const arma::vec& y = y_argument;
    const arma::mat& fold_ids = fold_ids_argument;

    Complete_Fit_Settings settings;
    Solver_Settings& solver = settings.solver;
    solver = quorvex::Solver_Settings_Of(request);
    settings.num_lambdas_sparsity = request.num_lambdas_sparsity;
    settings.num_lambdas_diversity = request.num_lambdas_diversity;
    settings.lambda_min_ratio = request.lambda_min_ratio;
    settings.stop_path = request.stop_path;
    settings.num_folds = request.num_folds;
    settings.final_sparsity_cv = request.final_sparsity_cv;
    settings.splits = Splits_From_Ids(fold_ids, x.n_rows);
    settings.choice.rule = request.diversity_rule;
    settings.choice.margin = request.diversity_margin;
    if (request.lambdas_sparsity) settings.lambdas_sparsity = *request.lambdas_sparsity;
    if (request.lambda_diversity) {
      settings.choice.fixed_diversity = true;
      settings.choice.lambda_diversity = *request.lambda_diversity;
    }

    Trace trace;
    solver.trace = &trace;
    Run_Control control;
    solver.control = &control;
    Watch_Host(control, request.poll_interval, progressSEXP);

    // The final refit comes back sparse, on the scale of x and y as given:
    // for every model, the non-zero coefficients of the grid points as the
    // columns of a compressed sparse column matrix (x.n_cols x L, L known
    // once the search has settled the final grid).
    Sparse_Path path;
    settings.on_final_grid = [&](const arma::vec& grid) { path.Start(solver.num_models, grid.n_elem); };
    settings.on_final_point = [&](const arma::uword l, const arma::mat& point) { path.Add(l, point); };
    // A logistic fit's intercepts: G x L on the data's scale.
    arma::mat intercepts;
    settings.on_final_intercepts = [&](const arma::uword l, const arma::rowvec& point) {
      if (intercepts.n_cols <= l) intercepts.zeros(point.n_elem, l + 1);
      intercepts.col(l) = point.t();
    };

    const Complete_Fit_Result result = Complete_Fit(x, y, settings);
    Rcpp::List steps(result.steps.size());
    for (std::size_t i = 0; i < result.steps.size(); ++i) steps[i] = Step_List(result.steps[i]);
    const Quorvex_Fit& fit = result.fit;
    return Rcpp::List::create(
        Rcpp::Named("betas") = path.Result(),
        Rcpp::Named("index_opt") = fit.index_opt,
        Rcpp::Named("lambda_sparsity_opt") = fit.lambda_sparsity_opt,
        Rcpp::Named("lambda_diversity_opt") = fit.lambda_diversity_opt,
        Rcpp::Named("lambdas_sparsity") = fit.lambdas_sparsity,
        Rcpp::Named("lambdas_diversity") = fit.lambdas_diversity,
        Rcpp::Named("cv_mse_opt") = fit.cv_mse_opt, Rcpp::Named("steps") = steps,
        Rcpp::Named("eps") = result.eps,
        Rcpp::Named("diversity_warned") = result.diversity_warned,
        Rcpp::Named("chosen_step") = static_cast<double>(result.chosen_step + 1),
        Rcpp::Named("floor_extensions") = static_cast<double>(result.floor_extensions),
        Rcpp::Named("path_stopped") = result.path_stopped,
        Rcpp::Named("curve_stopped") = result.curve_stopped,
        Rcpp::Named("diversity_gain") =
            result.diversity_tried
                ? Rcpp::NumericVector::create(Rcpp::Named("gain") = result.diversity_gain.gain,
                                              Rcpp::Named("se") = result.diversity_gain.se)
                : Rcpp::NumericVector::create(Rcpp::Named("gain") = NA_REAL,
                                              Rcpp::Named("se") = NA_REAL),
        Rcpp::Named("trace") = Trace_Vector(trace),
        Rcpp::Named("intercepts") = solver.family == Family::Binomial
                                        ? Rcpp::RObject(Rcpp::wrap(intercepts))
                                        : Rcpp::RObject(R_NilValue));
  });
}

// The paired comparison of two curves on the same folds, as the tuned search
// makes it (Paired_Fold_Difference at positions at_a and at_b, 1-based, of
// their fold errors), and whether curve b replaces curve a with `margin`
// (Replaces_Current): c(gain, se, replaces).
extern "C" SEXP _Quorvex_Paired_Choice(SEXP fold_errors_aSEXP, SEXP at_aSEXP,
                                       SEXP fold_errors_bSEXP, SEXP at_bSEXP,
                                       SEXP num_splitsSEXP, SEXP marginSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> fold_errors_a(fold_errors_aSEXP);
    Count_Argument at_a(at_aSEXP, "at_a");
    Argument<const arma::mat&> fold_errors_b(fold_errors_bSEXP);
    Count_Argument at_b(at_bSEXP, "at_b");
    Count_Argument num_splits(num_splitsSEXP, "num_splits");
    Argument<const double&> margin(marginSEXP);
    const arma::mat& a = fold_errors_a;
    const arma::mat& b = fold_errors_b;
    if (at_a < 1 || at_a > a.n_rows || at_b < 1 || at_b > b.n_rows)
      throw std::invalid_argument("at_a and at_b must be rows of their fold errors");
    const Paired_Difference difference = Paired_Fold_Difference(a, at_a - 1, b, at_b - 1, num_splits);
    return Rcpp::NumericVector::create(
        Rcpp::Named("gain") = difference.gain, Rcpp::Named("se") = difference.se,
        Rcpp::Named("replaces") = Replaces_Current(difference, margin) ? 1.0 : 0.0);
  });
}

// The fold of every row (1 to K) for K contiguous folds of n rows, as the
// cross-validation forms them.
extern "C" SEXP _Quorvex_Fold_Ids(SEXP nSEXP, SEXP num_foldsSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Count_Argument n(nSEXP, "n");
    Count_Argument num_folds(num_foldsSEXP, "num_folds");
    if (num_folds < 1 || num_folds > n)
      throw std::invalid_argument("num_folds must be from 1 to the number of rows");
    Rcpp::IntegerVector ids(static_cast<R_xlen_t>(static_cast<arma::uword>(n)));
    const std::vector<arma::uvec> folds = Contiguous_Folds(n, num_folds);
    for (std::size_t k = 0; k < folds.size(); ++k)
      for (const arma::uword row : folds[k]) ids[row] = static_cast<int>(k + 1);
    return ids;
  });
}

// The default sparsity grid of the complete fit (ascending), with the data
// options of `settings` (a named list as for Fit_Ensemble).
extern "C" SEXP _Quorvex_Sparsity_Grid(SEXP xSEXP, SEXP ySEXP, SEXP alphaSEXP,
                                       SEXP num_lambdasSEXP, SEXP lambda_min_ratioSEXP,
                                       SEXP settingsSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    const Data_Argument x(xSEXP);
    Argument<const arma::vec&> y(ySEXP);
    Argument<const double&> alpha(alphaSEXP);
    Count_Argument num_lambdas(num_lambdasSEXP, "num_lambdas");
    Argument<const double&> lambda_min_ratio(lambda_min_ratioSEXP);
    const quorvex::Fit_Request request = quorvex::Read_Fit_Request(settingsSEXP);
    const Data_Options data = quorvex::Data_Options_Of(request);
    Solver_Settings solver = quorvex::Solver_Settings_Of(request);
    solver.alpha = alpha;
    solver.data = data;
    const arma::vec grid =
        request.binomial
            ? Binomial_Sparsity_Grid(x.View(), y, solver, num_lambdas,
                                     Sparsity_Grid_Ratio(x.View().n_rows, x.View().n_cols,
                                                         lambda_min_ratio),
                                     arma::vec())
            : Sparsity_Grid(x.View(), y, alpha, num_lambdas, lambda_min_ratio, data);
    return Rcpp::NumericVector(grid.begin(), grid.end());
  });
}

// The fit along one grid (as Quorvex_Grid, on the scale of x and y) with the
// settings of `settings` (alpha, num_models, tolerance, max_iter, mode, active_set,
// poll_interval and the data options), returned sparse as the complete fit's
// betas: one list of compressed sparse columns (p x L) per model. along: 1
// for the sparsity penalty. R's interrupt stops it; `progress` is NULL or an
// R function called, at every poll, with the grid points fitted and L.
extern "C" SEXP _Quorvex_Fit_Path(SEXP xSEXP, SEXP ySEXP, SEXP settingsSEXP, SEXP alongSEXP,
                                  SEXP gridSEXP, SEXP fixedSEXP, SEXP progressSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    const Data_Argument x(xSEXP);
    Argument<const arma::vec&> y(ySEXP);
    const quorvex::Fit_Request request = quorvex::Read_Fit_Request(settingsSEXP);
    Argument<const double&> along(alongSEXP);
    Argument<const arma::vec&> grid(gridSEXP);
    Argument<const double&> fixed(fixedSEXP);
    // One path on the whole data: no folds, one thread.
    Solver_Settings solver = Routine_Settings(request.alpha, request.num_models,
                                              request.tolerance, request.max_iter);
    solver.mode = request.mode;
    solver.active_set = request.active_set;
    solver.data = quorvex::Data_Options_Of(request);
    solver.family = request.binomial ? Family::Binomial : Family::Gaussian;
    const bool binomial = solver.family == Family::Binomial;
    const arma::vec& lambdas = grid;
    Run_Control control;
    Watch_Host(control, request.poll_interval, progressSEXP);
    control.points_expected = lambdas.n_elem;
    solver.control = &control;
    Sparse_Path path;
    path.Start(solver.num_models, lambdas.n_elem);
    arma::mat intercepts(solver.num_models, lambdas.n_elem, arma::fill::zeros);
    Fit_Grid_Points(binomial ? Standardise_Binomial_Data(x.View(), y, solver.data)
                             : Standardise_Grid_Data(x.View(), y, solver.data),
                    along == 1 ? Penalty_Path::Sparsity : Penalty_Path::Diversity, lambdas, fixed,
                    solver, [&](const Grid_Point& point) {
                      path.Add(point.index, point.betas);
                      if (point.intercepts != nullptr)
                        intercepts.col(point.index) = point.intercepts->t();
                    });
    Rcpp::List result = path.Result();
    if (binomial) {
      // The models' intercepts (G x L).
      result.attr("intercepts") = Rcpp::wrap(intercepts);
    }
    return result;
  });
}

// The table of the settings above, for R's tests and help: one list of
// columns (name, type, default, lower, upper, unit, doc).
extern "C" SEXP _Quorvex_Setting_Table() {
  return Entry_Frame([&]() -> Rcpp::RObject { return quorvex::Setting_Table_List(); });
}
