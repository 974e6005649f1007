// Block coordinate descent over the models of the ensemble for one pair of
// penalties, from the warm start the caller passes in: the cycles and the
// convergence test, with the levels in either form, around the state's sweep.
#include "cached.h"
#include "reference.h"
#include "state.h"

#include <cmath>
#include <cstring>

namespace {

// The row means of betas into `means` (p entries) with the operations of
// the matrix library's mean along rows: column sums in model order, one
// division by G, and its running mean for a row whose quotient is not finite.
void Row_Means(const arma::mat& betas, arma::vec& means) {
  const arma::uword p = betas.n_rows, G = betas.n_cols;
  means.zeros(p);
  if (G == 0) return;
  double* __restrict m = means.memptr();
  for (arma::uword h = 0; h < G; ++h) {
    const double* __restrict column = betas.colptr(h);
    for (arma::uword j = 0; j < p; ++j) m[j] += column[j];
  }
  const double count = static_cast<double>(G);
  for (arma::uword j = 0; j < p; ++j) m[j] /= count;
  for (arma::uword j = 0; j < p; ++j) {
    if (std::isfinite(m[j])) continue;
    double running = 0.0;
    for (arma::uword h = 0; h < G; ++h)
      running = running + (betas.at(j, h) - running) / static_cast<double>(h + 1);
    m[j] = running;
  }
}

// The cycles and the convergence test, shared by every mode. `cycle(in_use)`
// runs one cycle over the models (over their coefficients in use alone when
// `in_use`) and returns false when a sweep had to give up; `start()` records
// the row means after the first cycle and `change()` measures the largest
// squared change of the row means since the last measure (the convergence
// measure, judged on the ensemble average of each variable, so that models
// trading a variable between them count as converged). Returns the number
// of cycles run, 0 after a sweep gave up.
//
// The Full_Cycles schedule runs full cycles until the change is within the
// tolerance. The Active_Set schedule, after each full cycle, cycles over the
// coefficients in use until their change is within the tolerance, then runs
// a full cycle, which may bring in coefficients or move those in use again;
// it stops after a full cycle whose change is within the tolerance, with
// every cycle counted against max_iter. Models that keep trading a variable
// may never settle: a full cycle comes at least every `in_use_run` cycles,
// so that no coefficient at zero goes unchecked for long.
constexpr arma::uword in_use_run = 64;

template <typename Cycle, typename Start, typename Change>
arma::uword Iterate(const Solver_Settings& settings, const Schedule schedule,
                    const arma::mat& betas, Cycle cycle, Start start, Change change) {
  if (!cycle(false)) return 0;
  start();
  arma::uword iteration = 1;
  double max_change = 1;
  while (iteration <= settings.max_iter && max_change > settings.tolerance) {
    if (schedule == Schedule::Active_Set) {
      for (arma::uword run = 0; run < in_use_run && iteration <= settings.max_iter; ++run) {
        ++iteration;
        if (!cycle(true)) return 0;
        if (!(change() > settings.tolerance)) break;
      }
      if (iteration > settings.max_iter) break;
    }
    ++iteration;
    if (!cycle(false)) return 0;
    // The reference cycles of an empty problem fail as the matrix library's
    // maximum of nothing does.
    if (schedule == Schedule::Full_Cycles && (betas.n_rows == 0 || betas.n_cols == 0))
      max_change = arma::max(arma::vec());
    max_change = change();
  }
  return iteration;
}

// The reference modes: levels from the diversity weights of every model,
// means of every row. `sweep(thresholds, denominator, g)` runs one sweep
// over model g and returns false when it had to give up.
// With penalty factors, coordinate j has the level
// lambda_diversity * square(j) * weight + sparsity_level * sparsity(j) and
// the denominator (1 - alpha) * lambda_sparsity * square(j) + 1, passed to
// `sweep` as the vector `denominators` (empty without factors).
// The denominator of each coordinate with penalty factors:
// (1 - alpha) * lambda_sparsity * square(j) + 1.
arma::vec Factor_Denominators(const double& lambda_sparsity, const double& alpha,
                              const Penalty_Factors& factors) {
  return (1 - alpha) * lambda_sparsity * factors.square + 1;
}

template <typename Sweep>
arma::uword Block_Descent(const double& lambda_sparsity, const double& lambda_diversity,
                          const Solver_Settings& settings, const Penalty_Factors* factors,
                          const Schedule schedule, arma::mat& betas, Sweep sweep) {
  const double alpha = settings.alpha;
  const arma::uword num_models = settings.num_models;
  const double denominator = (1 - alpha) * lambda_sparsity + 1;
  const double sparsity_level = lambda_sparsity * alpha;
  arma::mat thresholds, weights;
  arma::vec denominators;
  if (factors != nullptr) denominators = Factor_Denominators(lambda_sparsity, alpha, *factors);

  // One cycle: every model in turn gets one sweep, charged for the variables
  // the other models use at that moment (over its coefficients in use alone
  // when `in_use`).
  const auto cycle_of = [&](const bool in_use) {
    Check_Run(settings.control);
    for (arma::uword g = 0; g < num_models; ++g) {
      Diversity_Weights(betas, g, weights);
      thresholds.set_size(weights.n_rows, 1);
      if (factors == nullptr) {
        for (arma::uword j = 0; j < weights.n_rows; ++j)
          thresholds[j] = lambda_diversity * weights[j] + sparsity_level;
      } else {
        for (arma::uword j = 0; j < weights.n_rows; ++j)
          thresholds[j] = lambda_diversity * factors->square[j] * weights[j] +
                          sparsity_level * factors->sparsity[j];
      }
      if (!sweep(thresholds, denominator, denominators, g, in_use)) return false;
    }
    return true;
  };
  // The means of the previous cycle are kept rather than its coefficients.
  arma::vec mean_old, mean_new;
  const auto start = [&]() { Row_Means(betas, mean_old); };
  const auto change = [&]() {
    Row_Means(betas, mean_new);
    // The largest squared change; a NaN term never replaces the maximum.
    double largest = -arma::datum::inf;
    for (arma::uword j = 0; j < mean_new.n_elem; ++j) {
      const double step = mean_old[j] - mean_new[j];
      if (step * step > largest) largest = step * step;
    }
    mean_old.swap(mean_new);
    return largest;
  };
  return Iterate(settings, schedule, betas, cycle_of, start, change);
}

// The same cycles and test with levels and means from the row tracker: the
// sweep `sweep(g)` notes its changes there, and only changed rows are
// measured. For finite data and penalties, where it gives the same values.
//
// With `replicated`, every model starts from the same coefficients and
// residuals and no diversity penalty: every sweep then repeats the sweep of
// model 0 bit for bit, so only model 0 is swept and its changed rows are
// copied to the other models.
//
// `sweep(g, in_use)` sweeps model g, over its coefficients in use alone when
// `in_use`; with the Active_Set schedule the cycles between full ones take
// those.
template <typename Sweep>
arma::uword Tracked_Descent(const Solver_Settings& settings, arma::mat& betas,
                            Row_Tracker& rows, const bool replicated, const Schedule schedule,
                            Sweep sweep) {
  const auto cycle_of = [&](const bool in_use) {
    Check_Run(settings.control);
    if (replicated) {
      if (!sweep(0, in_use)) return false;
      for (const arma::uword j : rows.changed)
        for (arma::uword h = 1; h < betas.n_cols; ++h) {
          betas.at(j, h) = betas.at(j, 0);
          rows.by_row.at(h, j) = betas.at(j, 0);
        }
      return true;
    }
    for (arma::uword g = 0; g < settings.num_models; ++g)
      if (!sweep(g, in_use)) return false;
    return true;
  };
  const auto start = [&]() { Update_Means(betas, rows); };
  const auto change = [&]() { return Largest_Mean_Change(betas, rows); };
  return Iterate(settings, schedule, betas, cycle_of, start, change);
}

// True when every column of m equals the first (+0 and -0 alike: a sweep's
// result does not depend on the sign of a zero coefficient).
bool Columns_Equal(const arma::mat& m) {
  for (arma::uword h = 1; h < m.n_cols; ++h)
    for (arma::uword j = 0; j < m.n_rows; ++j)
      if (!(m.at(j, h) == m.at(j, 0))) return false;
  return true;
}

}  // namespace

void Start_Solver_State(Solver_State& state, const Fit_Plan& plan, const Kernel& kernel,
                        const arma::mat& x, const arma::mat& current_res,
                        const arma::mat& betas) {
  state.sweep = Make_Sweep(plan.mode, kernel, x, current_res, betas, state.factors);
  state.tracked = plan.tracked;
  state.schedule = plan.schedule;
  state.lasso_as_one = plan.lasso_as_one;
  if (state.tracked) Reset_Row_Tracker(state.rows, betas);
}

arma::uword Solve(const double& lambda_sparsity,
                  const double& lambda_diversity, const Solver_Settings& settings,
                  Solver_State& state, arma::mat& current_res, arma::mat& betas) {
  Sweep& sweep = *state.sweep;
  Trace* trace = settings.trace;
  const double denominator = (1 - settings.alpha) * lambda_sparsity + 1;
  arma::uword cycles = 0;
  if (state.tracked) {
    Sweep_Levels levels;
    levels.rows = &state.rows;
    levels.lambda_diversity = lambda_diversity;
    levels.sparsity_level = lambda_sparsity * settings.alpha;
    arma::vec denominators;
    if (state.factors != nullptr) {
      denominators = Factor_Denominators(lambda_sparsity, settings.alpha, *state.factors);
      levels.factors = state.factors;
      levels.denominators = &denominators;
    }
    bool replicated = lambda_diversity == 0 && betas.n_cols > 1 && Columns_Equal(betas) &&
                      sweep.Models_Alike(current_res);
    if (!replicated && state.lasso_as_one && lambda_diversity == 0 && betas.n_cols > 1) {
      // The models' fits all converge to the one lasso from any start:
      // the first model's is as good a start as any, and one model is
      // swept instead of G.
      for (arma::uword h = 1; h < betas.n_cols; ++h) betas.col(h) = betas.col(0);
      sweep.Replicate_Model_Zero(current_res);
      Reset_Row_Tracker(state.rows, betas);
      replicated = true;
    }
    arma::uword in_use_cycles = 0;
    cycles = Tracked_Descent(
        settings, betas, state.rows, replicated, state.schedule,
        [&](const arma::uword g, const bool in_use) {
          if (in_use && g == 0) ++in_use_cycles;
          return sweep.Run(g, levels, denominator, current_res, betas, trace, in_use);
        });
    if (trace != nullptr) trace->active_cycles += in_use_cycles;
    if (replicated && cycles > 0) {
      sweep.Replicate_Model_Zero(current_res);
      Reset_Row_Tracker(state.rows, betas);  // the counts of models using each variable
    }
  } else {
    arma::uword in_use_cycles = 0;
    cycles = Block_Descent(
        lambda_sparsity, lambda_diversity, settings, state.factors, state.schedule, betas,
        [&](const arma::mat& thresholds, const double& sweep_denominator,
            const arma::vec& denominators, const arma::uword& g, const bool in_use) {
          Sweep_Levels levels;
          levels.thresholds = &thresholds;
          if (state.factors != nullptr) levels.denominators = &denominators;
          if (in_use && g == 0) ++in_use_cycles;
          return sweep.Run(g, levels, sweep_denominator, current_res, betas, trace, in_use);
        });
    if (trace != nullptr) trace->active_cycles += in_use_cycles;
  }
  if (trace != nullptr) {
    ++trace->solves;
    trace->cycles += cycles;
  }
  return cycles;
}

void Quorvex_Solver(const arma::mat& x, const arma::vec& /* y */,
                    const double& lambda_sparsity, const double& lambda_diversity,
                    const double& alpha, const arma::uword& num_models,
                    const double& tolerance, const arma::uword& max_iter,
                    arma::mat& current_res, arma::mat& betas) {
  const Solver_Settings settings = Routine_Settings(alpha, num_models, tolerance, max_iter);
  // The vector sweep with levels of the reference form: the method's cycles.
  Fit_Plan plan;
  plan.mode = Sweep_Mode::Vector;
  Solver_State state;
  Start_Solver_State(state, plan, Resolved_Kernel(settings.kernel), x, current_res, betas);
  Solve(lambda_sparsity, lambda_diversity, settings, state, current_res, betas);
}
