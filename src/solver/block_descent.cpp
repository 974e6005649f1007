// Block coordinate descent over the models of the ensemble for one pair of
// penalties, from the warm start the caller passes in.
#include "fast_paths.h"
#include "solver.h"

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

// The cycles and the convergence test, shared by every mode. `cycle()` runs
// one cycle over the models and returns false when a sweep had to give up;
// `start()` records the row means after the first cycle and `change()`
// measures the largest squared change of the row means since the last
// measure (the convergence measure, judged on the ensemble average of each
// variable, so that models trading a variable between them count as
// converged). Returns the number of cycles run, 0 after a sweep gave up.
template <typename Cycle, typename Start, typename Change>
arma::uword Iterate(const Solver_Settings& settings, const arma::mat& betas, Cycle cycle,
                    Start start, Change change) {
  if (!cycle()) return 0;
  start();
  arma::uword iteration = 1;
  double max_change = 1;
  while (iteration <= settings.max_iter && max_change > settings.tolerance) {
    ++iteration;
    if (!cycle()) return 0;
    if (betas.n_rows == 0 || betas.n_cols == 0) max_change = arma::max(arma::vec());  // fails
    max_change = change();
  }
  return iteration;
}

// The reference modes: levels from the diversity weights of every model,
// means of every row. `sweep(thresholds, denominator, g)` runs one sweep
// over model g and returns false when it had to give up.
template <typename Sweep>
arma::uword Block_Descent(const double& lambda_sparsity, const double& lambda_diversity,
                          const Solver_Settings& settings, arma::mat& betas, Sweep sweep) {
  const double alpha = settings.alpha;
  const arma::uword num_models = settings.num_models;
  const double denominator = (1 - alpha) * lambda_sparsity + 1;
  const double sparsity_level = lambda_sparsity * alpha;
  arma::mat thresholds, weights;

  // One cycle: every model in turn gets one sweep, charged for the variables
  // the other models use at that moment.
  const auto cycle = [&]() {
    Check_Run(settings.control);
    for (arma::uword g = 0; g < num_models; ++g) {
      Diversity_Weights(betas, g, weights);
      thresholds.set_size(weights.n_rows, 1);
      for (arma::uword j = 0; j < weights.n_rows; ++j)
        thresholds[j] = lambda_diversity * weights[j] + sparsity_level;
      if (!sweep(thresholds, denominator, g)) return false;
    }
    return true;
  };
  // The means of the previous cycle are kept rather than its coefficients.
  arma::vec mean_old, mean_new;
  return Iterate(
      settings, betas, cycle, [&]() { Row_Means(betas, mean_old); },
      [&]() {
        Row_Means(betas, mean_new);
        // The largest squared change; a NaN term never replaces the maximum.
        double largest = -arma::datum::inf;
        for (arma::uword j = 0; j < mean_new.n_elem; ++j) {
          const double change = mean_old[j] - mean_new[j];
          if (change * change > largest) largest = change * change;
        }
        mean_old.swap(mean_new);
        return largest;
      });
}

// The same cycles and test with levels and means from the row tracker: the
// sweep `sweep(g)` notes its changes there, and only changed rows are
// measured. For finite data and penalties, where it gives the same values.
//
// With `replicated`, every model starts from the same coefficients and
// residuals and no diversity penalty: every sweep then repeats the sweep of
// model 0 bit for bit, so only model 0 is swept and its changed rows are
// copied to the other models.
template <typename Sweep>
arma::uword Tracked_Descent(const Solver_Settings& settings, arma::mat& betas,
                            Row_Tracker& rows, const bool replicated, Sweep sweep) {
  const auto cycle = [&]() {
    Check_Run(settings.control);
    if (replicated) {
      if (!sweep(0)) return false;
      for (const arma::uword j : rows.changed)
        for (arma::uword h = 1; h < betas.n_cols; ++h) {
          betas.at(j, h) = betas.at(j, 0);
          rows.by_row.at(h, j) = betas.at(j, 0);
        }
      return true;
    }
    for (arma::uword g = 0; g < settings.num_models; ++g)
      if (!sweep(g)) return false;
    return true;
  };
  return Iterate(
      settings, betas, cycle, [&]() { Update_Means(betas, rows); },
      [&]() { return Largest_Mean_Change(betas, rows); });
}

// True when every column of m holds the bits of the first.
bool Columns_Alike(const arma::mat& m) {
  for (arma::uword h = 1; h < m.n_cols; ++h)
    if (std::memcmp(m.colptr(h), m.colptr(0), m.n_rows * sizeof(double)) != 0) return false;
  return true;
}

// True when every column of m equals the first (+0 and -0 alike: a sweep's
// result does not depend on the sign of a zero coefficient).
bool Columns_Equal(const arma::mat& m) {
  for (arma::uword h = 1; h < m.n_cols; ++h)
    for (arma::uword j = 0; j < m.n_rows; ++j)
      if (!(m.at(j, h) == m.at(j, 0))) return false;
  return true;
}

// After a replicated solve: model 0's residuals and working state for all.
void Copy_Model_Zero(Solver_State& state, arma::mat& current_res, const arma::mat& betas) {
  for (arma::uword h = 1; h < current_res.n_cols; ++h) current_res.col(h) = current_res.col(0);
  if (state.mode == Sweep_Mode::Cached) {
    for (arma::uword h = 1; h < state.gradients.n_cols; ++h)
      state.gradients.col(h) = state.gradients.col(0);
  } else {
    Screening& s = state.screening;
    for (arma::uword h = 1; h < s.reference.n_cols; ++h) {
      s.reference.col(h) = s.reference.col(0);
      s.last.col(h) = s.last.col(0);
      s.last_sum.col(h) = s.last_sum.col(0);
      s.nonzero_bits[h] = s.nonzero_bits[0];
      s.unsafe_bits[h] = s.unsafe_bits[0];
      for (arma::vec* v : {&s.change_sum, &s.change_terms, &s.drift, &s.drift_error,
                           &s.reference_norm, &s.update_slack, &s.largest_norm, &s.marked_cut})
        (*v)[h] = (*v)[0];
      s.wasted[h] = s.wasted[0];
    }
  }
  Reset_Row_Tracker(state.rows, betas);  // the counts of models using each variable
}

}  // namespace

void Start_Solver_State(Solver_State& state, const Solver_Settings& settings,
                        const arma::mat& x, const arma::mat& current_res,
                        const arma::mat& betas, const bool& sane) {
  const arma::uword n = x.n_rows, p = x.n_cols;
  Sweep_Mode mode = settings.mode;
  if (mode == Sweep_Mode::Automatic) mode = p <= n ? Sweep_Mode::Cached : Sweep_Mode::Screened;
  // The cached mode needs finite data (non-finite values spread through the
  // gradients differently than through the residuals); the screened mode
  // needs finite, non-negative levels for its bounds.
  const bool finite = x.is_finite() && current_res.is_finite() && betas.is_finite();
  if (mode == Sweep_Mode::Cached && (!finite || p == 0 || betas.n_cols == 0))
    mode = Sweep_Mode::Vector;
  if (mode == Sweep_Mode::Screened && !(sane && finite)) mode = Sweep_Mode::Vector;
  state.mode = mode;
  state.tracked = sane && finite && (mode == Sweep_Mode::Cached || mode == Sweep_Mode::Screened);
  if (mode == Sweep_Mode::Cached) {
    state.cache = Make_Cross_Product_Cache(p, std::min(n, p));
    state.gradients = Gradients_From_Residuals(settings.kernel, x, current_res);
  }
  if (mode == Sweep_Mode::Screened) Reset_Screening(state.screening, settings.kernel, x, current_res, betas);
  if (state.tracked) Reset_Row_Tracker(state.rows, betas);
}

arma::uword Solve(const arma::mat& x, const arma::vec& y, const double& lambda_sparsity,
                  const double& lambda_diversity, const Solver_Settings& settings,
                  Solver_State& state, arma::mat& current_res, arma::mat& betas) {
  const Kernel& kernel = settings.kernel;
  Trace* trace = settings.trace;
  arma::uword cycles = 0;
  if (state.tracked) {
    const double denominator = (1 - settings.alpha) * lambda_sparsity + 1;
    const double sparsity_level = lambda_sparsity * settings.alpha;
    const bool replicated =
        lambda_diversity == 0 && betas.n_cols > 1 && Columns_Equal(betas) &&
        (state.mode == Sweep_Mode::Cached ? Columns_Alike(state.gradients)
                                          : Columns_Alike(current_res));
    if (state.mode == Sweep_Mode::Screened) {
      cycles = Tracked_Descent(settings, betas, state.rows, replicated, [&](const arma::uword g) {
        Cycling_Screened(kernel, x, lambda_diversity, sparsity_level, denominator, g,
                         current_res, betas, state.screening, state.rows, trace);
        return true;
      });
    } else {
      cycles = Tracked_Descent(settings, betas, state.rows, replicated, [&](const arma::uword g) {
        if (trace != nullptr) trace->visits += x.n_cols;
        return Cycling_Cached_Tracked(kernel, x, lambda_diversity, sparsity_level, denominator,
                                      g, state.gradients, betas, state.cache, state.rows);
      });
    }
    if (replicated && cycles > 0) Copy_Model_Zero(state, current_res, betas);
  } else {
    cycles = Block_Descent(
        lambda_sparsity, lambda_diversity, settings, betas,
        [&](const arma::mat& thresholds, const double& denominator, const arma::uword& g) {
          if (trace != nullptr) trace->visits += x.n_cols;
          switch (state.mode) {
            case Sweep_Mode::Plain:
              Cycling_Plain(x, y, thresholds, denominator, g, current_res, betas);
              return true;
            case Sweep_Mode::Cached:
              return Cycling_Cached(kernel, x, thresholds, denominator, g, state.gradients,
                                    betas, state.cache);
            default:
              Cycling_Kernel(kernel, x, y, thresholds, denominator, g, current_res, betas);
              return true;
          }
        });
  }
  if (trace != nullptr) {
    ++trace->solves;
    trace->cycles += cycles;
  }
  return cycles;
}

void Quorvex_Solver(const arma::mat& x, const arma::vec& y,
                    const double& lambda_sparsity, const double& lambda_diversity,
                    const double& alpha, const arma::uword& num_models,
                    const double& tolerance, const arma::uword& max_iter,
                    arma::mat& current_res, arma::mat& betas) {
  Solver_Settings settings = Routine_Settings(alpha, num_models, tolerance, max_iter);
  settings.mode = Sweep_Mode::Vector;
  Solver_State state;
  state.mode = Sweep_Mode::Vector;
  Solve(x, y, lambda_sparsity, lambda_diversity, settings, state, current_res, betas);
}
