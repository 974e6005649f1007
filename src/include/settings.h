// What every fit is told (one settings object instead of positional lists)
// and what it reports back (a trace of the work done), plus the cooperative
// stop that lets a host interrupt a long fit. Shared by every room of the
// core; it names the solver's choices (sweep mode, kernel) without knowing
// how they are implemented.
#ifndef QUORVEX_SETTINGS_H
#define QUORVEX_SETTINGS_H

#include "host.h"
#include "setting_table.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

// Which penalty runs along a grid; the other stays at its fixed value.
enum class Penalty_Path { Sparsity, Diversity };

// The order a grid is fitted in, each fit warm-starting the next: from its
// largest penalty down (a path from the empty or most diverse models), or
// from its smallest up (a diversity path that leaves the lasso).
enum class Grid_Order { Largest_First, Smallest_First };

// The index of the grid point fitted `step`-th (from 0) of a grid of L
// points fitted in `order`.
inline arma::uword Grid_Index(const Grid_Order order, const arma::uword step,
                              const arma::uword L) {
  return order == Grid_Order::Smallest_First ? step : L - 1 - step;
}

// How a sweep obtains the inner products x_j' r_g / n. Every mode computes
// the iterates of the plain sweep (same order, levels, convergence test):
// - Plain: one running sum per inner product; the reference.
// - Vector: the multi-accumulator kernels, residual updates fused with the
//   next inner product.
// - Cached: kept gradients updated from cached cross-products x' x_k / n.
// - Screened: the vector sweep that skips the inner product of a zero
//   coefficient whenever a bound proves it stays zero.
// - Automatic: Cached when p <= n, Screened when p > n.
// This is what a caller asks for; the plan of each fit (Plan_Fit in
// solver.h) decides what runs, e.g. Vector where the cached or screened
// sweep cannot serve the data or the penalties.
enum class Sweep_Mode { Plain, Vector, Cached, Screened, Automatic };

// The mode at a position of setting_mode_names ("automatic" first).
constexpr Sweep_Mode Sweep_Mode_Named(const double position) {
  return position == 0 ? Sweep_Mode::Automatic : static_cast<Sweep_Mode>(position - 1);
}

// Which inner-product kernels the sweeps use: the fastest this CPU runs,
// the portable one (four scalar accumulators), or AVX2 + FMA on x86-64.
enum class Kernel { Fastest, Portable, Avx2 };

// Counters of the work a fit did, for tests and benchmarks. Folds fitted on
// threads keep their own trace; the traces are added up afterwards.
struct Trace {
  std::uint64_t solves = 0;          // penalty pairs fitted (grid points)
  std::uint64_t cycles = 0;          // cycles over all models
  std::uint64_t active_cycles = 0;   // of which over the coefficients in use only
  std::uint64_t visits = 0;          // coordinate visits
  std::uint64_t skipped_visits = 0;  // visits whose inner product a bound made unnecessary
  std::uint64_t candidate_visits = 0;  // screened visits that had to be looked at one by one
  std::uint64_t refreshes = 0;       // screening references recomputed (one pass over x each)
  std::uint64_t cached_points = 0;   // grid points fitted along cached cross-products
  std::uint64_t cross_products = 0;  // cached cross-product columns computed
  std::uint64_t grid_fits = 0;       // grid fits started
  std::uint64_t product_folds = 0;   // CV folds fitted from the shared products, without a copy
  std::uint64_t shared_row_folds = 0;  // CV folds fitted on the shared rows, without a copy
  std::uint64_t cv_calls = 0;        // cross-validations over a grid
  std::uint64_t cv_reused = 0;       // cross-validations answered from an identical earlier one
  std::uint64_t passes = 0;          // passes of the alternation of the complete fit
  // Wall-clock seconds of the parts of a complete fit (host's thread).
  double cv_seconds = 0, search_seconds = 0, refit_seconds = 0;

  void Add(const Trace& other);
};

// Raised when the host asked the fit to stop. The entry frame turns it into
// the host's own interrupt.
class Fit_Interrupted : public std::runtime_error {
 public:
  Fit_Interrupted() : std::runtime_error("the fit was interrupted") {}
};

// A cooperative stop shared by the threads of one call. Only the thread that
// made it (the host's thread) asks the host, at most every `poll_interval`;
// the others only read the flag.
struct Run_Control {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> points_done{0};  // grid points fitted (folds, searches, refits)
  // The fit's estimate of all the grid points it will fit (0: none), set
  // anew whenever its plan changes (a grid extended, another pass).
  std::atomic<std::uint64_t> points_expected{0};
  // Called on the host's thread at every poll (may be empty), e.g. to show
  // progress; an exception from it stops the fit and reaches the caller.
  std::function<void(const Run_Control&)> on_poll;
  // The fit's own reading of its progress, (done, expected) in one unit,
  // on the host's thread; empty: (points_done, points_expected).
  std::function<std::pair<double, double>()> progress;
  std::thread::id host_thread = std::this_thread::get_id();
  std::chrono::steady_clock::time_point last_poll = std::chrono::steady_clock::now();
  std::chrono::milliseconds poll_interval{100};
};

// Throws Fit_Interrupted when a stop was asked for; on the host's thread,
// first asks the host when the interval has passed. A null control never
// stops.
void Check_Run(Run_Control* control);

// On the host's thread: asks the host now (whatever the interval) and sets
// the flag when it wants to stop. Returns the flag.
bool Poll_Host(Run_Control& control);

// What the cross-validation measures on the held-out rows: the squared or
// absolute error, and for the binomial family also the deviance, the
// misclassification rate and the area under the ROC curve (taken as its
// negative, so that every measure is minimised).
enum class Error_Measure { Squared, Absolute, Deviance, Misclassification, Auc };

// The model of the response: least squares, or the logistic model of a
// two-class response (y the proportion of successes in [0, 1]).
enum class Family { Gaussian, Binomial };

// The data options of the package's fits; the defaults are the registered
// routines' fit. The vectors are views owned by the caller.
struct Data_Options {
  // One non-negative weight per row of the data the fit is given (not all
  // zero), rescaled to sum to the number of rows; null: all 1.
  const arma::vec* weights = nullptr;
  // One non-negative factor per column of x: the sparsity and diversity
  // penalties of that variable are multiplied by it; null: all 1.
  const arma::vec* penalty_factors = nullptr;
  // Column j of x is the caller's column times 2^-column_exponents[j] (may
  // be null: 0); without standardisation the penalties apply to the
  // coefficients of the caller's columns.
  const arma::vec* column_exponents = nullptr;
  bool intercept = setting_defaults::intercept != 0;  // false: models through the origin
  // false: the penalties act on the coefficients of x as given
  bool standardize = setting_defaults::standardize != 0;
  Error_Measure measure =
      setting_defaults::absolute_error != 0 ? Error_Measure::Absolute : Error_Measure::Squared;
  bool Default() const {
    return weights == nullptr && penalty_factors == nullptr && intercept && standardize;
  }
};

// What a fit is told; the defaults are those of the settings table
// (cv.quorvex's), the registered routines state theirs (Routine_Settings).
struct Solver_Settings {
  double alpha = setting_defaults::alpha;
  arma::uword num_models = static_cast<arma::uword>(setting_defaults::num_models);
  double tolerance = setting_defaults::tolerance;
  arma::uword max_iter = static_cast<arma::uword>(setting_defaults::max_iter);
  Sweep_Mode mode = Sweep_Mode_Named(setting_defaults::mode);
  // Cycles over the coefficients in use between full cycles, where the
  // plan's sweep can make them (Plan_Fit); false: every cycle is full.
  bool active_set = setting_defaults::active_set != 0;
  Kernel kernel = Kernel::Fastest;
  // Folds of a cross-validation on threads.
  unsigned num_threads = static_cast<unsigned>(setting_defaults::num_threads);
  // Cross-validation: a column constant on the training rows of a fold is
  // left out of that fold's fit (a zero coefficient) instead of dividing by
  // its zero standard deviation.
  bool drop_constant_columns = setting_defaults::drop_constant_columns != 0;
  // Cross-validation in the cached mode: a fold whose training rows are at
  // least its variables is fitted from the cross-products of the whole data
  // less those of its held-out rows, without a copy of its rows (results
  // then agree with the copy's to rounding, not bit for bit).
  bool folds_from_products = setting_defaults::folds_from_products != 0;
  // Cross-validation in the screened mode: the folds read one copy of x,
  // shared by all and standardised per fold on the fly, instead of a copy
  // of their own rows each (results agree with the copy's to rounding).
  bool folds_share_rows = setting_defaults::folds_share_rows != 0;
  // ... but only when x holds at least this many values (n x p): below it
  // the copies are small, and their plain columns sweep faster than the
  // shared ones standardised on the fly. It depends on the shape of x
  // alone, so the choice is the same on any number of threads.
  arma::uword shared_rows_min_values =
      static_cast<arma::uword>(setting_defaults::shared_rows_min_values);
  Data_Options data;               // weights, penalty factors, centring, scaling, error
  Family family = Family::Gaussian;
  Grid_Order order = Grid_Order::Largest_First;  // of the points of a grid fit
  Run_Control* control = nullptr;  // may be null: no interrupts
  Trace* trace = nullptr;          // may be null: nothing recorded
};

// The settings of the registered routines' contract: one thread, every
// fold a copy of its rows, no column left out; the rest as above.
inline Solver_Settings Routine_Settings(const double alpha, const arma::uword num_models,
                                        const double tolerance, const arma::uword max_iter) {
  Solver_Settings settings;
  settings.alpha = alpha;
  settings.num_models = num_models;
  settings.tolerance = tolerance;
  settings.max_iter = max_iter;
  settings.mode = Sweep_Mode::Automatic;
  settings.active_set = false;
  settings.num_threads = 1;
  settings.drop_constant_columns = false;
  settings.folds_from_products = false;
  settings.folds_share_rows = false;
  settings.shared_rows_min_values = 0;
  settings.data = Data_Options();
  settings.data.intercept = true;
  settings.data.standardize = true;
  settings.data.measure = Error_Measure::Squared;
  return settings;
}

#endif
