// The search's memory: the steps of one complete fit, shared by the
// registered routine's alternation and the tuned search:
// cross-validations and diversity searches, remembered so that a step
// identical to an earlier one is answered from memory. Private to the
// driver room.
#ifndef QUORVEX_DRIVER_SEARCH_MEMORY_H
#define QUORVEX_DRIVER_SEARCH_MEMORY_H

#include "driver.h"
#include "paths.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline double Seconds_Since(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline bool Same_Values(const arma::vec& a, const arma::vec& b) {
  return a.n_elem == b.n_elem &&
         (a.n_elem == 0 || std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(double)) == 0);
}

inline bool Same_Value(const double a, const double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Whether a cross-validation stops once its curve has risen past its
// minimum, and where the rule is asked: never, at the first points of the
// settings' window, or at every point.
enum class Stop_Early { Never, In_Window, Anywhere };

// Cross-validations and diversity searches of one complete fit. The fits are
// deterministic, so a step identical to an earlier one (same grid, same
// fixed penalty, bit for bit) has the same errors: it is answered from
// memory. A remembered search that failed warns again, as it would have.
struct Search_Memory {
  const Design x;
  const arma::vec& y;
  const Complete_Fit_Settings& settings;
  std::vector<arma::uvec> folds;  // of all splits, split after split
  arma::uword num_splits = 1;
  Complete_Fit_Result result;
  std::vector<std::pair<double, Diversity_Search>> searches;
  // The sums of x and y every cross-validation's folds of the cached mode share.
  std::shared_ptr<const Shared_Products> shared_products;

  // The final refit, when it was made beside the folds of a sparsity step
  // (the pair it was made at, and what it raised, if anything).
  struct Refit_Beside {
    bool made = false;
    arma::vec grid;
    double lambda_diversity = 0;
    std::exception_ptr failure;
    std::string failure_text;
    // Its work, counted when it is the fit's refit, as the refit after the
    // search would be (a refit abandoned where its curve stopped did as
    // much as the threads' timing let it).
    Trace trace;
    // True when it was made at this grid and diversity penalty.
    bool Made_At(const arma::vec& at_grid, const double at_diversity) const {
      return made && Same_Values(grid, at_grid) && Same_Value(lambda_diversity, at_diversity);
    }
  };
  Refit_Beside refit_beside;

  // The lasso's refit, made beside the diversity-grid search (which runs on
  // one thread) in case the lasso is chosen: its points, in the order they
  // were fitted, handed on as the refit's when it is (Use_Kept_Refit). Kept
  // sparse, a point's zeros are handed on without their sign (the host
  // keeps only its non-zeros).
  struct Kept_Refit {
    bool made = false;
    arma::vec grid;
    std::vector<std::pair<arma::uword, arma::sp_mat>> points;  // with on_final_point
    std::vector<arma::rowvec> intercepts;                      // of a logistic fit, likewise
    arma::cube betas;                                          // without
    Trace trace;  // its work, counted when it is used (as the refit after would be)
    std::exception_ptr failure;
    std::string failure_text;
    bool Made_At(const arma::vec& at_grid, const double at_diversity) const {
      return made && Same_Values(grid, at_grid) && Same_Value(0.0, at_diversity);
    }
  };
  Kept_Refit kept_refit;

  // Whether the refit at this grid and diversity penalty was made beside
  // other work (and only its outcome remains to be taken).
  bool Refit_Made_At(const arma::vec& grid, const double lambda_diversity) const {
    return refit_beside.Made_At(grid, lambda_diversity) ||
           kept_refit.Made_At(grid, lambda_diversity);
  }

  // The refit along the sparsity grid at the chosen diversity penalty, into
  // result.fit.betas or through settings.on_final_grid / on_final_point.
  // A refit beside folds that may stop early is abandoned after the point
  // it is fitting when they do (`abandon` set): false then, and what it
  // wrote is incomplete.
  bool Refit(const arma::vec& grid, const double lambda_diversity, Trace* trace,
             const std::atomic<bool>* abandon = nullptr) {
    Solver_Settings solver = settings.solver;
    solver.trace = trace;
    const auto start = std::chrono::steady_clock::now();
    bool abandoned = false;
    if (settings.on_final_grid) settings.on_final_grid(grid);
    result.fit.betas = Fit_Refit(grid, lambda_diversity, solver, [&](const Grid_Point& point) {
      if (settings.on_final_point) {
        settings.on_final_point(point.index, point.betas);
        if (point.intercepts != nullptr && settings.on_final_intercepts)
          settings.on_final_intercepts(point.index, *point.intercepts);
      }
      if (abandon != nullptr && abandon->load()) *point.stop = abandoned = true;
    });
    if (trace != nullptr) trace->refit_seconds += Seconds_Since(start);
    return !abandoned;
  }

  // The refit's fits along `grid`, every point handed to `visit`: the cube
  // of them without settings.on_final_point, else none (the points go to
  // the host).
  arma::cube Fit_Refit(const arma::vec& grid, const double lambda_diversity,
                       const Solver_Settings& solver, const Grid_Visitor& visit) const {
    if (!settings.on_final_point)
      return Fit_Grid(x, y, Penalty_Path::Sparsity, grid, lambda_diversity, solver, &visit);
    Fit_Grid_Points(solver.family == Family::Binomial
                        ? Standardise_Binomial_Data(x, y, solver.data)
                        : Standardise_Grid_Data(x, y, solver.data),
                    Penalty_Path::Sparsity, grid, lambda_diversity, solver, visit);
    return arma::cube();
  }

  // The lasso's refit along `grid` into kept_refit, its trace into
  // kept_refit.trace; on any thread (it calls nothing of the host), and what it
  // raises is kept, to be raised if it is the refit used. It is abandoned
  // after the point it is fitting once `abandon` is set (not made then).
  void Keep_Lasso_Refit(const arma::vec& grid, const std::atomic<bool>& abandon) {
    kept_refit = Kept_Refit{};
    kept_refit.grid = grid;
    Solver_Settings solver = settings.solver;
    Trace* const trace = settings.solver.trace != nullptr ? &kept_refit.trace : nullptr;
    solver.trace = trace;
    const auto start = std::chrono::steady_clock::now();
    arma::uword fitted = 0;
    try {
      kept_refit.betas = Fit_Refit(grid, 0.0, solver, [&](const Grid_Point& point) {
        if (settings.on_final_point) {
          kept_refit.points.emplace_back(point.index, arma::sp_mat(point.betas));
          if (point.intercepts != nullptr) kept_refit.intercepts.push_back(*point.intercepts);
        }
        ++fitted;
        if (abandon.load()) *point.stop = true;
      });
    } catch (...) {
      kept_refit.failure = std::current_exception();
      kept_refit.failure_text = Take_Thread_Error_Text();
    }
    kept_refit.made = kept_refit.failure || fitted == grid.n_elem;
    if (trace != nullptr) trace->refit_seconds += Seconds_Since(start);
  }

  // Hands the kept refit on as the fit's, as Refit would have (on the
  // host's thread), or raises what it raised.
  void Use_Kept_Refit() {
    if (settings.solver.trace != nullptr) settings.solver.trace->Add(kept_refit.trace);
    if (kept_refit.failure) {
      Host_Print_Error_Text(kept_refit.failure_text);
      std::rethrow_exception(kept_refit.failure);
    }
    if (!settings.on_final_point) {
      result.fit.betas = std::move(kept_refit.betas);
      return;
    }
    if (settings.on_final_grid) settings.on_final_grid(kept_refit.grid);
    for (std::size_t i = 0; i < kept_refit.points.size(); ++i) {
      const arma::uword index = kept_refit.points[i].first;
      settings.on_final_point(index, arma::mat(kept_refit.points[i].second));
      if (i < kept_refit.intercepts.size() && settings.on_final_intercepts)
        settings.on_final_intercepts(index, kept_refit.intercepts[i]);
    }
  }

  // A cross-validation, its grid fitted in `order`; with
  // `refit_beside_folds` (a sparsity step) the refit at its diversity
  // penalty runs as one more task beside its folds, in case its curve is the
  // one chosen. With `stop` the folds stop once the curve has risen past its
  // minimum as settings.choice asks (Risen_Past_Minimum), the rule asked at
  // the first choice.stop_window points or at every point; the step then
  // holds the points fitted. With `path_beside` (a lasso curve on dense
  // least-squares data, fitted from the top down) the lasso path of the whole data runs beside the folds (Stopped_Grid): they
  // fit no point below where it stops, once it has, and the step holds the
  // grid down to there.
  const CV_Step& Cross_Validate(const Penalty_Path along, const arma::vec& grid,
                                const double lambda_fixed, const arma::uword pass,
                                const bool refit_beside_folds = false,
                                const Stop_Early stop = Stop_Early::Never,
                                const Grid_Order order = Grid_Order::Largest_First,
                                const bool path_beside = false) {
    const bool stop_early = stop != Stop_Early::Never;
    for (const CV_Step& step : result.steps)
      if (step.along == along && step.order == order && Same_Value(step.lambda_fixed, lambda_fixed) &&
          Same_Values(step.grid, grid)) {
        CV_Step again = step;
        again.pass = pass;
        again.reused = true;
        if (settings.solver.trace != nullptr) ++settings.solver.trace->cv_reused;
        result.steps.push_back(again);
        return result.steps.back();
      }
    CV_Step step;
    step.along = along;
    step.order = order;
    step.lambda_fixed = lambda_fixed;
    step.grid = grid;
    step.pass = pass;
    step.reused = false;
    const auto start = std::chrono::steady_clock::now();
    Trace* const trace = settings.solver.trace;
    std::function<void()> beside;
    CV_Early_Stop early;
    if (refit_beside_folds && along == Penalty_Path::Sparsity) {
      refit_beside = Refit_Beside{true, grid, lambda_fixed, nullptr, {}};
      beside = [&]() {
        try {
          refit_beside.made = Refit(grid, lambda_fixed,
                                    trace != nullptr ? &refit_beside.trace : nullptr,
                                    stop_early ? &early.halted : nullptr);
        } catch (...) {
          // Raised only if this refit is the one kept.
          refit_beside.failure = std::current_exception();
          refit_beside.failure_text = Take_Thread_Error_Text();
        }
      };
    }
    bool path_at_floor = false;
    if (path_beside) {
      // (First in the task beside the folds, before any refit there.)
      early.bounded = true;
      const std::function<void()> then = beside;
      beside = [&, then]() {
        early.lowest.store(Path_Start_Index(grid, &path_at_floor));
        if (then) then();
      };
    }
    const bool smallest_first = order == Grid_Order::Smallest_First;
    const arma::uword L = grid.n_elem;
    early.window = stop == Stop_Early::In_Window ? settings.choice.stop_window : 0;
    // (How far the folds run apart changes when they end, not where.)
    early.slack = stop != Stop_Early::Anywhere ? 1 : settings.choice.curve_slack;
    if (stop_early)
      early.rule = [&](const arma::mat& fold_errors, const arma::uword index) {
        return Risen_At(fold_errors, index, order);
      };
    Solver_Settings solver = settings.solver;
    solver.order = order;
    Trace step_trace;  // (the step's cycles, whether or not a trace was asked for)
    solver.trace = &step_trace;
    step.fold_errors = CV_Fold_Errors(x, y, folds, along, grid, lambda_fixed, solver, beside,
                                      stop_early || path_beside ? &early : nullptr,
                                      &shared_products);
    step.cycles = step_trace.cycles;
    if (trace != nullptr) {
      trace->Add(step_trace);
      trace->cv_seconds += Seconds_Since(start);
    }
    // Folds that cannot stop early (a sparse x, the logistic loss) fit the
    // whole grid: the step ends where the rule would have stopped them, so
    // a sparse x and its dense copy make the same step.
    if (stop_early && !early.stopped) {
      const arma::uword at = Stop_Position(step.fold_errors, order, early.window);
      if (at < L) {
        early.stopped = true;
        early.stopped_at = Grid_Index(order, at, L);
      }
    }
    const arma::uword path_first = path_beside ? early.lowest.load() : 0;
    step.path_at_floor = path_at_floor;
    if (path_first > 0) {
      step.grid = grid.tail(L - path_first);
      step.fold_errors = arma::mat(step.fold_errors.tail_rows(L - path_first));
    }
    if (early.stopped) {
      // Stopped early: the step holds the points fitted.
      const arma::uword first = smallest_first ? 0 : early.stopped_at;
      const arma::uword last = smallest_first ? early.stopped_at : L - 1;
      step.grid = grid.subvec(first, last);
      step.fold_errors = arma::mat(step.fold_errors.rows(first, last));
    }
    Summarise(step.fold_errors, step.errors, step.standard_errors);
    result.steps.push_back(step);
    return result.steps.back();
  }

  // The lasso curve of a default grid on dense least-squares data and its
  // first floor extension, `extended` (that grid continued below its floor
  // by `added` values), in one cross-validation: its folds fit `extended`
  // from the top, with the lasso path of the whole data beside them
  // (Stopped_Grid), and go on below the old floor only when the curve above
  // it has its minimum there; else they stop at it, and so does the path
  // once past it. Pushes the step Cross_Validate along the old grid with
  // `path_beside` makes, then, when the curve goes on below its floor, the
  // step it makes along `extended`: the folds' fits from the top are the
  // same on either grid, so both are bit for bit those steps, with the old
  // grid's points fitted once. (For two threads or more: the path runs on
  // its own thread beside the folds' lockstep.)
  struct Lasso_Curves {
    std::size_t curve = 0;          // its step
    bool path_at_floor = false;     // the path stopped at the old floor itself
    bool extended = false;          // the extension's step follows it
  };
  Lasso_Curves Lasso_Curve_And_Extension(const arma::vec& extended, const arma::uword added) {
    const arma::uword L = extended.n_elem;
    const arma::uword floor_index = added;  // the old floor, in `extended`
    const auto start = std::chrono::steady_clock::now();
    CV_Early_Stop early;
    early.bounded = true;
    early.first_asked = L - 1 - floor_index;  // (its position from the top)
    early.window = 1;
    // On fewer threads than folds, they share the threads a few points at
    // a time, up to the old floor and below it.
    early.slack_elsewhere =
        settings.solver.num_threads >= folds.size() ? 0 : settings.choice.curve_slack;
    early.rule = [&](const arma::mat& fold_errors, const arma::uword index) {
      arma::vec errors, standard_errors;
      Summarise(fold_errors.rows(index, L - 1), errors, standard_errors);
      return arma::index_min(errors) != 0;
    };
    bool gave_up = false, at_extended_floor = false;
    arma::uword path_index = 0;
    // The path's work, and its work down to the old floor: what it did
    // below it counts only for an extension (else it is the threads' timing).
    Trace path_trace, path_trace_to_floor;
    bool traced_to_floor = false;
    const std::function<void()> path = [&]() {
      Solver_Settings traced = settings.solver;
      traced.trace = settings.solver.trace != nullptr ? &path_trace : nullptr;
      path_index = Path_Start(Standardise_Grid_Data(x, y, settings.solver.data), extended, traced,
                              settings.path_stop, &at_extended_floor,
                              [&](const arma::uword index) {
                                if (index == floor_index) {
                                  path_trace_to_floor = path_trace;
                                  traced_to_floor = true;
                                }
                                gave_up = index <= floor_index && early.halted.load();
                                return gave_up;
                              });
      early.lowest.store(path_index);
    };
    Solver_Settings solver = settings.solver;
    solver.order = Grid_Order::Largest_First;
    Trace step_trace;
    solver.trace = &step_trace;
    const arma::mat fold_errors = CV_Fold_Errors(x, y, folds, Penalty_Path::Sparsity, extended,
                                                 0.0, solver, path, &early, &shared_products);
    const auto push_step = [&](const arma::uword first, const std::uint64_t cycles,
                               const bool at_floor) {
      CV_Step step;
      step.along = Penalty_Path::Sparsity;
      step.order = Grid_Order::Largest_First;
      step.lambda_fixed = 0.0;
      step.grid = extended.tail(L - first);
      step.fold_errors = arma::mat(fold_errors.tail_rows(L - first));
      step.pass = 1;
      step.reused = false;
      step.cycles = cycles;
      step.path_at_floor = at_floor;
      Summarise(step.fold_errors, step.errors, step.standard_errors);
      result.steps.push_back(step);
      return result.steps.size() - 1;
    };
    // Above the old floor the path stopped where the rule stopped it
    // (path_index, past the floor when it ran on or gave up).
    Lasso_Curves curves;
    curves.path_at_floor = !gave_up && path_index == floor_index;
    const arma::uword lowest = early.lowest.load();
    const bool below = lowest < floor_index;
    curves.curve = push_step(std::max(lowest, floor_index),
                             below ? early.traced_to_first_asked.cycles : step_trace.cycles,
                             curves.path_at_floor);
    curves.extended = below && arma::index_min(result.steps[curves.curve].errors) == 0;
    if (curves.extended) push_step(lowest, step_trace.cycles, at_extended_floor);
    Trace* const trace = settings.solver.trace;
    if (trace != nullptr) {
      trace->Add(step_trace);
      trace->Add(curves.extended || !traced_to_floor ? path_trace : path_trace_to_floor);
      trace->cv_seconds += Seconds_Since(start);
    }
    return curves;
  }

  // Whether a curve fitted in `order` has risen past its minimum as
  // settings.choice asks (Risen_Past_Minimum) once it has fitted the point
  // at `index`: the rule reads the errors fitted so far, the last fitted
  // first.
  bool Risen_At(const arma::mat& fold_errors, const arma::uword index,
                const Grid_Order order) const {
    const Choice_Settings& choice = settings.choice;
    arma::vec errors, standard_errors;
    Summarise(order == Grid_Order::Smallest_First
                  ? arma::mat(arma::flipud(fold_errors.rows(0, index)))
                  : arma::mat(fold_errors.rows(index, fold_errors.n_rows - 1)),
              errors, standard_errors);
    return Risen_Past_Minimum(errors, standard_errors, choice.stop_points, choice.stop_rise);
  }

  // The position in `order` (0: the point fitted first) at which a curve of
  // these fold errors stops (Risen_At), asked at its first `window`
  // positions (0: at every one but the last); its length when it never
  // does.
  arma::uword Stop_Position(const arma::mat& fold_errors, const Grid_Order order,
                            const arma::uword window) const {
    const arma::uword L = fold_errors.n_rows;
    if (L == 0) return 0;
    const arma::uword asked = window > 0 ? std::min(window, L - 1) : L - 1;
    for (arma::uword i = 0; i < asked; ++i)
      if (Risen_At(fold_errors, Grid_Index(order, i, L), order)) return i;
    return L;
  }

  // The errors of a step from its fold errors: the registered routine's sum
  // over folds, split by split, then the mean over the splits (no folds:
  // errors of zero; sums of squares are never -0, so the zeros they are
  // added to change no bit), and their standard errors.
  void Summarise(const arma::mat& fold_errors, arma::vec& errors, arma::vec& standard_errors) const {
    const arma::uword K = folds.size() / num_splits;
    errors.zeros(fold_errors.n_rows);
    for (arma::uword r = 0; K > 0 && r < num_splits; ++r)
      errors += arma::sum(fold_errors.cols(r * K, (r + 1) * K - 1), 1);
    if (num_splits > 1) errors /= static_cast<double>(num_splits);
    standard_errors = CV_Standard_Errors(fold_errors, errors, Fold_Sizes(), x.n_rows);
  }

  // Rows per fold, or with observation weights (summing to n) the sum of
  // the fold's weights, as the weighted fold errors count them.
  arma::vec Fold_Sizes() const {
    const arma::vec* weights = settings.solver.data.weights;
    arma::vec sizes(folds.size());
    for (std::size_t k = 0; k < folds.size(); ++k)
      sizes(k) = weights == nullptr ? static_cast<double>(folds[k].n_elem)
                                    : arma::accu(weights->elem(folds[k]));
    return sizes;
  }

  // The sparsity grid (ascending) down to where the lasso path of the whole
  // data stops (Path_Start); the grid itself when it runs to its floor.
  // `at_floor` (may be null): Path_Start's.
  arma::vec Stopped_Grid(const arma::vec& grid, bool* at_floor = nullptr) const {
    const arma::uword first = Path_Start_Index(grid, at_floor);
    return first == 0 ? grid : arma::vec(grid.tail(grid.n_elem - first));
  }
  // The index in the grid of its smallest value there (Path_Start); on any
  // thread.
  arma::uword Path_Start_Index(const arma::vec& grid, bool* at_floor = nullptr,
                               const std::function<bool(arma::uword)>& give_up = {}) const {
    return Path_Start(Standardise_Grid_Data(x, y, settings.solver.data), grid, settings.solver,
                      settings.path_stop, at_floor, give_up);
  }

  // The diversity grid searched at `lambda_sparsity` (Search_Diversity_Grid
  // with `stop_after_shared`; a search is remembered by its sparsity
  // penalty, and one fit uses one value of stop_after_shared).
  // With `beside` (may be empty) that task runs on another thread while a
  // search is made (not for one remembered); `searched` is set once the
  // search is done, for it to read.
  arma::vec Diversity_Grid(const Design& x_std, const arma::vec& y_std,
                           const double lambda_sparsity, const double eps,
                           const arma::uword stop_after_shared = 0,
                           const std::function<void()>& beside = {},
                           std::atomic<bool>* searched_flag = nullptr) {
    for (const auto& known : searches)
      if (Same_Value(known.first, lambda_sparsity)) {
        if (known.second.failed) Host_Warning(diversity_warning);
        return known.second.grid;
      }
    const auto start = std::chrono::steady_clock::now();
    Diversity_Search search;
    const auto searched = [&]() {
      try {
        search = Search_Diversity_Grid(x_std, y_std, lambda_sparsity,
                                       settings.num_lambdas_diversity, eps, settings.solver,
                                       stop_after_shared);
      } catch (...) {
        if (searched_flag != nullptr) searched_flag->store(true);
        throw;
      }
      if (searched_flag != nullptr) searched_flag->store(true);
    };
    if (beside && settings.solver.num_threads > 1)
      Run_Tasks(2, settings.solver.num_threads, settings.solver.control,
                [&](const arma::uword task) { task == 0 ? searched() : beside(); });
    else
      searched();
    if (settings.solver.trace != nullptr)
      settings.solver.trace->search_seconds += Seconds_Since(start);
    if (search.failed) {
      result.diversity_warned = true;
      Host_Warning(diversity_warning);
    }
    searches.emplace_back(lambda_sparsity, search);
    return search.grid;
  }
};


// The tuned search (tuned_search.cpp): chooses both penalties from sparsity
// curves, the path the returned model is fitted along. `grid` is the
// sparsity grid, extended downward when the settings allow it.
struct Tuned_Outcome {
  arma::vec grid;
  arma::vec lambdas_diversity;  // the diversity grid searched last (or the given value)
  double lambda_sparsity_opt = 0;
  double lambda_diversity_opt = 0;
  double cv_mse_opt = 0;
  arma::uword passes = 0;
};
Tuned_Outcome Tuned_Search(Search_Memory& run, const Design& x_std, const arma::vec& y_std,
                           const arma::vec& grid, const double& diversity_eps);

#endif
