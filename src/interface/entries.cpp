// The five .Call routines. Each lists its arguments in call order and makes
// exactly one model call; everything else is the shared frame.
#include "entry_frame.h"
#include "selection.h"
#include "solver.h"

#include <chrono>
#include <cmath>
#include <vector>

using quorvex::Argument;
using quorvex::Count_Argument;
using quorvex::Entry_Frame;

// Connects R's .Call interface to the model functions. Every routine converts its SEXP arguments
// inside an Entry_Frame body, runs the model code and returns an R object. Most routines pass
// their arguments straight on. The fit driven by a named list first fills Complete_Fit_Settings
// through the small option readers, which supply a fallback or throw, and then installs callbacks
// that write the refit coefficients into R arrays. In that routine the settings hold pointers to
// local objects and the callbacks capture locals by reference, so all of them must be in place
// before Complete_Fit starts and stay alive until it returns.
extern "C" SEXP _Quorvex_Quorvex_Objective(SEXP current_resSEXP, SEXP betasSEXP,
                                           SEXP lambda_sparsitySEXP,
                                           SEXP lambda_diversitySEXP, SEXP alphaSEXP) {
  // The conversions sit inside the body rather than before it, so one that throws does so within
  // the frame and reaches R as an error condition instead of leaving an extern "C" function as a
  // C++ exception.
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> current_res(current_resSEXP);
    Argument<const arma::mat&> betas(betasSEXP);
    Argument<const double&> lambda_sparsity(lambda_sparsitySEXP);
    Argument<const double&> lambda_diversity(lambda_diversitySEXP);
    Argument<const double&> alpha(alphaSEXP);
    return Rcpp::wrap(
        Quorvex_Objective(current_res, betas, lambda_sparsity, lambda_diversity, alpha));
  });
}

extern "C" SEXP _Quorvex_Prediction_Grid(SEXP x_testSEXP, SEXP x_trainSEXP,
                                         SEXP y_trainSEXP, SEXP betas_gridSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x_test(x_testSEXP);
    Argument<const arma::mat&> x_train(x_trainSEXP);
    Argument<const arma::vec&> y_train(y_trainSEXP);
    // The cube is built from an R array with three dimensions; a plain matrix does not convert.
    Argument<const arma::cube&> betas_grid(betas_gridSEXP);
    return Rcpp::wrap(Prediction_Grid(x_test, x_train, y_train, betas_grid));
  });
}

extern "C" SEXP _Quorvex_Quorvex_Grid(SEXP xSEXP, SEXP ySEXP, SEXP which_lambdaSEXP,
                                      SEXP lambdas_gridSEXP, SEXP lambda_fixedSEXP,
                                      SEXP alphaSEXP, SEXP num_modelsSEXP,
                                      SEXP toleranceSEXP, SEXP max_iterSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x(xSEXP);
    Argument<const arma::vec&> y(ySEXP);
    // Read as a plain int, so a negative value gets through to Quorvex_Grid, whereas the
    // cross-validation routine below reads its which_lambda as a count and throws on -1 before any
    // model call.
    Argument<const int&> which_lambda(which_lambdaSEXP);
    Argument<const arma::vec&> lambdas_grid(lambdas_gridSEXP);
    Argument<const double&> lambda_fixed(lambda_fixedSEXP);
    Argument<const double&> alpha(alphaSEXP);
    // A fraction is cut off here: 2.7 counts as 2 and -0.5 as 0, while -1 and NaN throw with the
    // quoted name in the message. The name should therefore match the argument as the R caller
    // knows it.
    Count_Argument num_models(num_modelsSEXP, "num_models");
    Argument<const double&> tolerance(toleranceSEXP);
    Count_Argument max_iter(max_iterSEXP, "max_iter");
    return Rcpp::wrap(Quorvex_Grid(x, y, which_lambda, lambdas_grid, lambda_fixed, alpha,
                                   num_models, tolerance, max_iter));
  });
}

extern "C" SEXP _Quorvex_CV_Quorvex(SEXP xSEXP, SEXP ySEXP, SEXP which_lambdaSEXP,
                                    SEXP lambdas_gridSEXP, SEXP lambda_fixedSEXP,
                                    SEXP alphaSEXP, SEXP num_modelsSEXP,
                                    SEXP num_foldsSEXP, SEXP toleranceSEXP,
                                    SEXP max_iterSEXP, SEXP spare_countSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x(xSEXP);
    Argument<const arma::vec&> y(ySEXP);
    Count_Argument which_lambda(which_lambdaSEXP, "which_lambda");
    Argument<const arma::vec&> lambdas_grid(lambdas_gridSEXP);
    Argument<const double&> lambda_fixed(lambda_fixedSEXP);
    Argument<const double&> alpha(alphaSEXP);
    Count_Argument num_models(num_modelsSEXP, "num_models");
    Count_Argument num_folds(num_foldsSEXP, "num_folds");
    Argument<const double&> tolerance(toleranceSEXP);
    Count_Argument max_iter(max_iterSEXP, "max_iter");
    Count_Argument spare_count(spare_countSEXP, "spare_count");
    return Rcpp::wrap(CV_Quorvex(x, y, which_lambda, lambdas_grid, lambda_fixed, alpha,
                                 num_models, num_folds, tolerance, max_iter, spare_count));
  });
}

// Here num_folds follows max_iter, while the cross-validation routine takes it before tolerance.
// .Call matches by position, so each R caller has to keep to the order of the routine it calls.
extern "C" SEXP _Quorvex_Main_Quorvex(SEXP xSEXP, SEXP ySEXP,
                                      SEXP num_lambdas_sparsitySEXP,
                                      SEXP num_lambdas_diversitySEXP, SEXP alphaSEXP,
                                      SEXP num_modelsSEXP, SEXP toleranceSEXP,
                                      SEXP max_iterSEXP, SEXP num_foldsSEXP,
                                      SEXP spare_countSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x(xSEXP);
    Argument<const arma::vec&> y(ySEXP);
    Count_Argument num_lambdas_sparsity(num_lambdas_sparsitySEXP, "num_lambdas_sparsity");
    Count_Argument num_lambdas_diversity(num_lambdas_diversitySEXP, "num_lambdas_diversity");
    Argument<const double&> alpha(alphaSEXP);
    Count_Argument num_models(num_modelsSEXP, "num_models");
    Argument<const double&> tolerance(toleranceSEXP);
    Count_Argument max_iter(max_iterSEXP, "max_iter");
    Count_Argument num_folds(num_foldsSEXP, "num_folds");
    Count_Argument spare_count(spare_countSEXP, "spare_count");
    const Quorvex_Fit fit =
        Main_Quorvex(x, y, num_lambdas_sparsity, num_lambdas_diversity, alpha, num_models,
                     tolerance, max_iter, num_folds, spare_count);
    // Assigning to a name the list does not have yet appends an element, so the order of the lines
    // below is the order of the elements in R.
    Rcpp::List result;
    result["betas"] = fit.betas;
    result["index_opt"] = fit.index_opt;
    result["lambda_sparsity_opt"] = fit.lambda_sparsity_opt;
    result["lambda_diversity_opt"] = fit.lambda_diversity_opt;
    result["lambdas_sparsity"] = fit.lambdas_sparsity;
    result["lambdas_diversity"] = fit.lambdas_diversity;
    result["cv_mse_opt"] = fit.cv_mse_opt;
    return result;
  });
}

namespace {

// A named element of the settings list as a double, or `fallback` when absent.
double Setting(const Rcpp::List& settings, const char* name, const double fallback) {
  // Only a missing element gives the fallback. One that is present but does not convert to a
  // single number, NULL included, makes Rcpp throw.
  if (!settings.containsElementNamed(name)) return fallback;
  return Rcpp::as<double>(settings[name]);
}

// The list counterpart of Count_Argument, with the same range, truncation and message; the
// fallback passes through the same check as a given value.
arma::uword Count_Setting(const Rcpp::List& settings, const char* name,
                          const double fallback) {
  const double value = Setting(settings, name, fallback);
  // The test is a negated conjunction so that NaN, which fails both comparisons, is rejected too.
  // The open lower bound lets -0.5 through, which the cast turns into 0, and the upper one keeps
  // the cast within 32 bits.
  if (!(value > -1.0 && value < 4294967296.0))
    throw std::invalid_argument(std::string(name) +
                                " must be a whole number from 0 to 4294967295, got " +
                                std::to_string(value));
  return static_cast<arma::uword>(value);
}

// Matches the name exactly, case included. A misspelt mode throws instead of silently falling back
// to Automatic, which is what a missing one gives.
Sweep_Mode Mode_Setting(const Rcpp::List& settings) {
  if (!settings.containsElementNamed("mode")) return Sweep_Mode::Automatic;
  const std::string mode = Rcpp::as<std::string>(settings["mode"]);
  if (mode == "automatic") return Sweep_Mode::Automatic;
  if (mode == "plain") return Sweep_Mode::Plain;
  if (mode == "vector") return Sweep_Mode::Vector;
  if (mode == "cached") return Sweep_Mode::Cached;
  if (mode == "screened") return Sweep_Mode::Screened;
  throw std::invalid_argument("mode must be one of automatic, plain, vector, cached, screened");
}

// The choice rule by name; the registered routine's alternation when absent.
Choice_Rule Rule_Setting(const Rcpp::List& settings) {
  // Specified is reached only by leaving the option out; no string selects it.
  if (!settings.containsElementNamed("diversity_rule")) return Choice_Rule::Specified;
  const std::string rule = Rcpp::as<std::string>(settings["diversity_rule"]);
  if (rule == "min") return Choice_Rule::Min;
  if (rule == "1se") return Choice_Rule::One_Se;
  throw std::invalid_argument("diversity_rule must be one of min, 1se");
}

// Fold ids, one column per split, values 1..K (0 columns: contiguous folds).
std::vector<std::vector<arma::uvec>> Splits_From_Ids(const arma::mat& fold_ids,
                                                     const arma::uword n) {
  std::vector<std::vector<arma::uvec>> splits;
  // Returned before the row check, so a matrix without columns is accepted whatever its number of
  // rows.
  if (fold_ids.n_cols == 0) return splits;
  if (fold_ids.n_rows != n)
    throw std::invalid_argument("foldid must have one row per row of x");
  for (arma::uword r = 0; r < fold_ids.n_cols; ++r) {
    const arma::vec ids = fold_ids.col(r);
    const double K = ids.max();
    // A missing id is caught by the last test, because NaN differs even from itself. The bound K
    // <= n also limits the vector allocated below: K non-empty folds need at least K rows.
    if (!(ids.min() >= 1) || !(K <= n) || arma::any(ids != arma::floor(ids)))
      throw std::invalid_argument("foldid must hold whole numbers from 1 to the number of folds");
    std::vector<arma::uvec> folds(static_cast<arma::uword>(K));
    for (arma::uword k = 0; k < folds.size(); ++k) {
      // Collects the zero-based rows of fold k + 1 in ascending order. The ids 1, 2, 1, 3 give the
      // folds {0, 2}, {1} and {3}.
      folds[k] = arma::find(ids == static_cast<double>(k + 1));
      // The range check cannot see gaps. The ids 1, 1, 3 pass it with K = 3, but no row has id 2,
      // so k = 1 throws here.
      if (folds[k].n_elem == 0) throw std::invalid_argument("foldid leaves a fold without rows");
    }
    splits.push_back(std::move(folds));
  }
  return splits;
}

// The grid and the two error vectors are rebuilt from their iterators so that R receives plain
// vectors without a dim attribute; an Armadillo column wrapped as it is would by default arrive as
// a one-column matrix.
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

// Counts and seconds share one numeric vector, so the counts travel as doubles and can exceed the
// range of R's integers. R code finds the entries by these names.
Rcpp::NumericVector Trace_Vector(const Trace& trace) {
  return Rcpp::NumericVector::create(
      Rcpp::Named("solves") = trace.solves, Rcpp::Named("cycles") = trace.cycles,
      Rcpp::Named("visits") = trace.visits, Rcpp::Named("skipped_visits") = trace.skipped_visits,
      Rcpp::Named("candidate_visits") = trace.candidate_visits,
      Rcpp::Named("refreshes") = trace.refreshes, Rcpp::Named("cached_points") = trace.cached_points,
      Rcpp::Named("cross_products") = trace.cross_products,
      Rcpp::Named("grid_fits") = trace.grid_fits, Rcpp::Named("cv_calls") = trace.cv_calls,
      Rcpp::Named("cv_reused") = trace.cv_reused, Rcpp::Named("passes") = trace.passes,
      Rcpp::Named("cv_seconds") = trace.cv_seconds,
      Rcpp::Named("search_seconds") = trace.search_seconds,
      Rcpp::Named("refit_seconds") = trace.refit_seconds);
}

}  // namespace

// The complete fit for the package's R functions: settings by name, fold ids
// of one or more splits, threads, interrupts and progress, and everything the
// alternation computed. `progress` is NULL or an R function called on R's
// thread, at every poll, with the number of grid points fitted so far (on
// the folds, in the diversity searches and in the final refit).
extern "C" SEXP _Quorvex_Fit_Ensemble(SEXP xSEXP, SEXP ySEXP, SEXP settingsSEXP,
                                      SEXP fold_idsSEXP, SEXP progressSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x_argument(xSEXP);
    Argument<const arma::vec&> y_argument(ySEXP);
    const Rcpp::List options(settingsSEXP);
    Argument<const arma::mat&> fold_ids_argument(fold_idsSEXP);
    // These references point into the argument objects above, which must therefore stay in scope
    // for the whole fit.
    const arma::mat& x = x_argument;
    const arma::vec& y = y_argument;
    const arma::mat& fold_ids = fold_ids_argument;

    Complete_Fit_Settings settings;
    // An alias, not a copy: whatever is set through solver lands in the settings handed to
    // Complete_Fit.
    Solver_Settings& solver = settings.solver;
    solver.alpha = Setting(options, "alpha", 1.0);
    solver.num_models = Count_Setting(options, "num_models", 10);
    solver.tolerance = Setting(options, "tolerance", 1e-8);
    solver.max_iter = Count_Setting(options, "max_iter", 1e5);
    solver.mode = Mode_Setting(options);
    // A request for 0 threads is raised to 1.
    solver.num_threads = static_cast<unsigned>(std::max<arma::uword>(1, Count_Setting(options, "num_threads", 1)));
    settings.num_lambdas_sparsity = Count_Setting(options, "num_lambdas_sparsity", 100);
    settings.num_lambdas_diversity = Count_Setting(options, "num_lambdas_diversity", 100);
    settings.lambda_min_ratio = Setting(options, "lambda_min_ratio", 0.0);
    settings.num_folds = Count_Setting(options, "num_folds", 10);
    // Flags are read as numbers and any non-zero value switches them on, so R's TRUE, which
    // converts to 1, works as well as a plain 1.
    settings.final_sparsity_cv = Setting(options, "final_sparsity_cv", 0.0) != 0;
    solver.drop_constant_columns = Setting(options, "drop_constant_columns", 0.0) != 0;
    settings.splits = Splits_From_Ids(fold_ids, x.n_rows);
    settings.choice.rule = Rule_Setting(options);
    settings.choice.margin = Setting(options, "diversity_margin", 0.0);
    if (options.containsElementNamed("lambdas_sparsity"))
      settings.lambdas_sparsity = Rcpp::as<arma::vec>(options["lambdas_sparsity"]);
    // The presence of the element, not its value, fixes the diversity penalty: a list with
    // lambda_diversity = 0 fixes it at 0, and leaving it out is the only way to have it chosen.
    if (options.containsElementNamed("lambda_diversity")) {
      settings.choice.fixed_diversity = true;
      settings.choice.lambda_diversity = Setting(options, "lambda_diversity", 0.0);
    }

    // The solver settings keep bare pointers to trace and control, so both live in this body,
    // beyond the end of the fit. The trace is read again when the result is built.
    Trace trace;
    solver.trace = &trace;
    Run_Control control;
    solver.control = &control;
    // How often R's thread checks for an interrupt and reports progress.
    const double poll_seconds = Setting(options, "poll_interval", 0.1);
    // Written so that NaN fails as well. The upper limit also keeps the conversion below small:
    // 3600 seconds become 3600000 milliseconds.
    if (!(poll_seconds >= 0 && poll_seconds <= 3600))
      throw std::invalid_argument("poll_interval must be from 0 to 3600 seconds");
    // Fractions of a millisecond are dropped, so 0.1 gives 100 and 0.0004 gives 0.
    control.poll_interval = std::chrono::milliseconds(static_cast<long>(1000 * poll_seconds));
    if (!Rf_isNull(progressSEXP)) {
      Rcpp::Function progress(progressSEXP);
      // The R function is captured by value, because the local progress ends with this block while
      // the callback is used during the fit. The copy keeps the function protected from R's
      // garbage collector.
      control.on_poll = [progress](const Run_Control& c) {
        progress(static_cast<double>(c.points_done.load()));
      };
    }

    // The final refit is written straight into the R array of the result,
    // on the scale of the caller's data when it says how its data were
    // scaled: row keep[j] (1-based, of `rows` rows) holds column j times
    // 2^(y_exponent - x_exponents[j]), other rows are zero.
    const arma::uword G = solver.num_models;
    const bool restore = options.containsElementNamed("keep");
    // With keep given but rows left out, rows is 0 and the range check below rejects the first
    // entry of keep.
    const arma::uword rows = restore ? Count_Setting(options, "rows", 0) : x.n_cols;
    std::vector<arma::uword> keep(x.n_cols);
    std::vector<int> shift(x.n_cols, 0);
    if (restore) {
      const Rcpp::NumericVector kept = options["keep"], exponents = options["x_exponents"];
      const double y_exponent = Setting(options, "y_exponent", 0.0);
      if (static_cast<arma::uword>(kept.size()) != x.n_cols ||
          static_cast<arma::uword>(exponents.size()) != x.n_cols)
        throw std::invalid_argument("keep and x_exponents must have one value per column of x");
      for (arma::uword j = 0; j < x.n_cols; ++j) {
        // NaN fails this test too. It guards the raw writes in on_final_point, where keep[j]
        // becomes an offset into the result array. The rows should also be distinct, since two
        // columns sent to the same row would leave only the later coefficient.
        if (!(kept[j] >= 1 && kept[j] <= rows))
          throw std::invalid_argument("keep must hold rows from 1 to rows");
        keep[j] = static_cast<arma::uword>(kept[j]) - 1;
        // With y_exponent 3 and a column exponent of 5 the shift is -2, so a fitted coefficient of
        // 0.8 is stored as 0.2.
        shift[j] = static_cast<int>(y_exponent - exponents[j]);
      }
    } else {
      // Without keep every column stays in its own row and the shifts remain 0, so the same
      // writing code serves both cases.
      for (arma::uword j = 0; j < x.n_cols; ++j) keep[j] = j;
    }
    // Both are allocated once the final grid is known (the search may have
    // extended it), on the host's thread before the refit.
    Rcpp::NumericVector betas;
    // And the average over the models of every point, on the scale of x and
    // y as given (summed in model order, then divided by G), for the
    // deviance along the grid without a pass over the whole array.
    Rcpp::NumericMatrix averaged;
    // Stays null until on_final_grid has allocated betas; on_final_point writes through it and so
    // depends on that call having come first.
    double* out = nullptr;
    settings.on_final_grid = [&](const arma::vec& grid) {
      const arma::uword L = grid.n_elem;
      // The new array is filled with zeros, which is what leaves the rows that no column maps to
      // at zero; on_final_point never touches them.
      betas = Rcpp::NumericVector(Rcpp::Dimension(rows, G, L));
      if (options.containsElementNamed("variable_names")) {
        Rcpp::CharacterVector models(G), slices(L);
        for (arma::uword g = 0; g < G; ++g) models[g] = "model_" + std::to_string(g + 1);
        for (arma::uword l = 0; l < L; ++l) slices[l] = "s" + std::to_string(l + 1);
        // R requires each set of names to match its dimension, so variable_names needs one entry
        // for each of the rows of the array, not for each column of x.
        betas.attr("dimnames") = Rcpp::List::create(options["variable_names"], models, slices);
      }
      averaged = Rcpp::NumericMatrix(x.n_cols, L);
      // Taken after the assignment to betas, which replaces its storage; a pointer obtained
      // earlier would refer to the old, empty vector.
      out = betas.begin();
    };
    settings.on_final_point = [&](const arma::uword l, const arma::mat& point) {
      // Follows R's column-major layout of rows x G x L. With rows = 5, G = 3 and keep[j] = 2,
      // model g = 1 of point l = 2 goes to 2 + 5 * (1 + 3 * 2) = 37. Each point fills a slice of
      // its own, so the points may arrive in any order.
      for (arma::uword g = 0; g < G; ++g)
        for (arma::uword j = 0; j < x.n_cols; ++j)
          out[keep[j] + rows * (g + G * l)] = std::ldexp(point(j, g), shift[j]);
      // Indexed by the column j of x and not by keep[j], and without the shift, so averaged has
      // x.n_cols rows even when betas has more. Two models with 0.4 and 0 average to 0.2.
      for (arma::uword j = 0; j < x.n_cols; ++j) {
        double sum = 0.0;
        for (arma::uword g = 0; g < G; ++g) sum += point(j, g);
        averaged(j, l) = sum / static_cast<double>(G);
      }
    };

    // The refit coefficients reach R through the two callbacks while this call runs; the returned
    // value supplies the penalties, the errors and the steps.
    const Complete_Fit_Result result = Complete_Fit(x, y, settings);
    Rcpp::List steps(result.steps.size());
    for (std::size_t i = 0; i < result.steps.size(); ++i) steps[i] = Step_List(result.steps[i]);
    const Quorvex_Fit& fit = result.fit;
    // The chosen step is raised by one because R counts from 1. The diversity gain keeps its two
    // names even when no diversity was tried, with NA in both, so R code can read it without
    // testing for its presence.
    return Rcpp::List::create(
        Rcpp::Named("betas") = betas, Rcpp::Named("averaged") = averaged,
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
        Rcpp::Named("diversity_gain") =
            result.diversity_tried
                ? Rcpp::NumericVector::create(Rcpp::Named("gain") = result.diversity_gain.gain,
                                              Rcpp::Named("se") = result.diversity_gain.se)
                : Rcpp::NumericVector::create(Rcpp::Named("gain") = NA_REAL,
                                              Rcpp::Named("se") = NA_REAL),
        Rcpp::Named("trace") = Trace_Vector(trace));
  });
}

// The fold of every row (1 to K) for K contiguous folds of n rows, as the
// cross-validation forms them.
extern "C" SEXP _Quorvex_Fold_Ids(SEXP nSEXP, SEXP num_foldsSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Count_Argument n(nSEXP, "n");
    Count_Argument num_folds(num_foldsSEXP, "num_folds");
    // Checked before anything is allocated. With n = 0 no number of folds passes, since it would
    // have to be at least 1 and at most 0.
    if (num_folds < 1 || num_folds > n)
      throw std::invalid_argument("num_folds must be from 1 to the number of rows");
    Rcpp::IntegerVector ids(static_cast<R_xlen_t>(static_cast<arma::uword>(n)));
    const std::vector<arma::uvec> folds = Contiguous_Folds(n, num_folds);
    // Turns lists of rows into one id per row: if the first fold holds rows 0 and 1, ids[0] and
    // ids[1] become 1. The rows are zero-based, as is the indexing of an Rcpp vector, so only the
    // fold number is shifted.
    for (std::size_t k = 0; k < folds.size(); ++k)
      for (const arma::uword row : folds[k]) ids[row] = static_cast<int>(k + 1);
    return ids;
  });
}

// The default sparsity grid of the complete fit (ascending).
extern "C" SEXP _Quorvex_Sparsity_Grid(SEXP xSEXP, SEXP ySEXP, SEXP alphaSEXP,
                                       SEXP num_lambdasSEXP, SEXP lambda_min_ratioSEXP) {
  // Nothing has a fallback here: the caller passes all five values, whereas the complete fit
  // assumes 100 sparsity penalties and a ratio of 0 when its list lacks them. To get the same
  // grid, the caller must pass the same values to both.
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x(xSEXP);
    Argument<const arma::vec&> y(ySEXP);
    Argument<const double&> alpha(alphaSEXP);
    Count_Argument num_lambdas(num_lambdasSEXP, "num_lambdas");
    Argument<const double&> lambda_min_ratio(lambda_min_ratioSEXP);
    const arma::vec grid = Sparsity_Grid(x, y, alpha, num_lambdas, lambda_min_ratio);
    // Copied through the iterators so that R gets a plain vector rather than a one-column matrix.
    return Rcpp::NumericVector(grid.begin(), grid.end());
  });
}
