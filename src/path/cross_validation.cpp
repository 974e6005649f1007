// K-fold cross-validation over one penalty grid. The registered routine
// forms contiguous folds of rows in the order given; callers who want random
// folds permute the rows, or hand CV_Fold_Errors folds of their own.
#include "fold_errors.h"
#include "fold_products.h"
#include "fold_view.h"
#include "paths.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// first, first + 1, ..., end - 1 (empty when end <= first).
arma::uvec Index_Range(const arma::uword first, const arma::uword end) {
  arma::uvec range(end > first ? end - first : 0);
  for (arma::uword i = 0; i < range.n_elem; ++i) range(i) = first + i;
  return range;
}

}  // namespace

// The even and odd positions in two partial sums, added at the end, as the
// matrix library's accu sums an expression.
double Fold_Error(const arma::vec& y_test, const double* fitted, const double scale) {
  const arma::uword n_k = y_test.n_elem;
  double even = 0.0, odd = 0.0;
  arma::uword r = 0;
  for (; r + 1 < n_k; r += 2) {
    const double a = y_test(r) / scale - fitted[r] / scale;
    const double b = y_test(r + 1) / scale - fitted[r + 1] / scale;
    even += a * a;
    odd += b * b;
  }
  if (r < n_k) {
    const double a = y_test(r) / scale - fitted[r] / scale;
    even += a * a;
  }
  return even + odd;
}

// Fold_Error with data options: sum of w_i (y_i / s - yhat_i / s)^2, or of
// w_i |y_i - yhat_i| / s^2 for the absolute error (weights may be null: 1).
double Weighted_Fold_Error(const arma::vec& y_test, const double* fitted, const double scale,
                           const double* weights, const Error_Measure measure) {
  double total = 0.0;
  for (arma::uword r = 0; r < y_test.n_elem; ++r) {
    const double w = weights != nullptr ? weights[r] : 1.0;
    if (measure == Error_Measure::Absolute) {
      total += w * std::abs(y_test(r) - fitted[r]) / (scale * scale);
    } else {
      const double a = y_test(r) / scale - fitted[r] / scale;
      total += w * (a * a);
    }
  }
  return total;
}

// Folds that advance in lockstep each have a thread: at most this many.
constexpr arma::uword max_lockstep_folds = 64;

// Folds can go to threads only when no fold can fail on the data (a
// failure on a worker is raised afterwards, but the arithmetic must not
// depend on which folds ran).
bool Folds_Can_Run_Apart(const Design& x, const arma::vec& y,
                         const std::vector<arma::uvec>& folds,
                         const Solver_Settings& settings) {
  if (folds.size() < 2) return false;
  if (y.n_elem != x.n_rows || x.n_cols == 0 || settings.num_models == 0) return false;
  for (const arma::uvec& fold : folds)
    if (fold.n_elem == 0 || fold.n_elem >= x.n_rows) return false;
  return true;
}

namespace {

// Columns of x whose values are not all equal on the rows `rows` (on those
// of positive weight when `weights`, one per entry of `rows`, is not null).
arma::uvec Varying_Columns(const arma::mat& x, const arma::uvec& rows, const arma::vec* weights) {
  std::vector<arma::uword> varying;
  arma::uword first = 0;
  const arma::uword m = rows.n_elem;
  if (weights != nullptr)
    while (first < m && !((*weights)[first] > 0)) ++first;
  for (arma::uword j = 0; j < x.n_cols && first < m; ++j) {
    const double* column = x.colptr(j);
    for (arma::uword i = first + 1; i < m; ++i)
      if (column[rows[i]] != column[rows[first]] && (weights == nullptr || (*weights)[i] > 0)) {
        varying.push_back(j);
        break;
      }
  }
  return arma::uvec(varying);
}

// Folds that advance through the grid together, so that an early stop can
// look at every fold's errors at the same points: every fold has its own
// thread, at most `slots` of them fit at a time, and while the rule is asked
// a fold runs at most stop.slack points ahead of the slowest (1: after each
// point it waits until all have fitted it); before the first point it is
// asked at (stop.first_asked) and past the last, stop.slack_elsewhere points
// (or apart). No fold fits past the first point asked before the rule is
// asked there. Once all folds have fitted a
// point the rule is asked there, point after point in the order fitted, so
// the point where they stop depends only on the errors, not on the threads
// (a fold ahead of it has fitted the points past it for nothing). A free
// slot goes to the waiting fold furthest behind, which alone is woken
// (waking every fold at every change cost more than the points of small
// data).
class Lockstep {
 public:
  Lockstep(const arma::uword folds, const unsigned slots, CV_Early_Stop& stop,
           const arma::mat& errors, const Grid_Order order, const arma::uword L)
      : free_(std::max(1u, slots)), done_(folds, 0), holding_(folds, false),
        waiting_(folds, false), woken_(folds), order_(order), L_(L),
        first_asked_(stop.first_asked),
        ask_limit_(L == 0 ? 0
                   : stop.window > 0 ? std::min(stop.first_asked + stop.window, L - 1)
                                     : L - 1),
        slack_(std::max<arma::uword>(1, stop.slack)),
        slack_elsewhere_(stop.slack_elsewhere > 0 ? stop.slack_elsewhere : L + 1),
        asked_(first_asked_), stop_(stop), errors_(errors) {}

  // Takes a slot for fold k; false when the cross-validation failed.
  bool Enter(const arma::uword k) {
    std::unique_lock<std::mutex> lock(mutex_);
    return Take(k, lock);
  }

  // Fold k fitted its next point in the order: says whether the
  // folds stop here; else fold k goes on, after waiting for the others when
  // it is too far ahead of them.
  bool Arrive(const arma::uword k) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++done_[k];
    Advance();
    if (ended_) {  // stopped, or another fold failed
      Release(k);
      return true;
    }
    if (May_Go_On(k)) return false;  // it keeps its slot and runs on
    Release(k);
    return !Take(k, lock);
  }

  // Fold k ended (its grid done, or failing).
  void Leave(const arma::uword k, const bool failed) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_[k] = std::max(done_[k], L_);
    Release(k);
    if (failed) End();
    Advance();
    Dispatch();
  }

 private:
  // Never past a first point asked (at a later position) before it is
  // asked there; else within the slack in force of the slowest.
  bool May_Go_On(const arma::uword k) const {
    if (first_asked_ > 0 && done_[k] > first_asked_ && asked_ <= first_asked_ &&
        first_asked_ < ask_limit_)
      return false;
    const bool asking = asked_ < ask_limit_ && (first_asked_ == 0 || done_[k] > first_asked_);
    return done_[k] - min_done_ < (asking ? slack_ : slack_elsewhere_);
  }

  // Waits until fold k is given a slot; false when the folds failed or
  // stopped meanwhile.
  bool Take(const arma::uword k, std::unique_lock<std::mutex>& lock) {
    waiting_[k] = true;
    Dispatch();
    woken_[k].wait(lock, [&] { return holding_[k] || ended_; });
    waiting_[k] = false;
    if (ended_ && holding_[k]) Release(k);
    return !ended_;
  }
  void Release(const arma::uword k) {
    if (!holding_[k]) return;
    holding_[k] = false;
    ++free_;
    Dispatch();
  }
  // Gives the free slots to the waiting folds furthest behind that may go
  // on, and wakes them.
  void Dispatch() {
    while (free_ > 0 && !ended_) {
      arma::uword best = done_.size();
      for (arma::uword j = 0; j < done_.size(); ++j)
        if (waiting_[j] && !holding_[j] && May_Go_On(j) &&
            (best == done_.size() || done_[j] < done_[best]))
          best = j;
      if (best == done_.size()) return;
      --free_;
      holding_[best] = true;
      woken_[best].notify_one();
    }
  }
  // The folds stopped or failed: every waiting fold returns.
  void End() {
    ended_ = true;
    for (std::condition_variable& woken : woken_) woken.notify_one();
  }
  // Asks the rule at the points every fold has fitted since it was asked
  // last; past the points it is asked at, the folds no longer wait.
  void Advance() {
    const arma::uword before = min_done_;
    min_done_ = *std::min_element(done_.begin(), done_.end());
    if (min_done_ == before) return;
    while (!ended_ && asked_ < min_done_ && asked_ < ask_limit_) {
      const arma::uword index = Grid_Index(order_, asked_, L_);
      ++asked_;
      if (stop_.rule(errors_, index)) {
        stop_.stopped = true;
        stop_.stopped_at = index;
        stop_.halted.store(true);
        End();
      }
    }
    Dispatch();
  }

  unsigned free_;
  std::vector<arma::uword> done_;  // points each fold has fitted
  std::vector<bool> holding_, waiting_;
  std::vector<std::condition_variable> woken_;  // one per fold
  const Grid_Order order_;
  const arma::uword L_, first_asked_, ask_limit_;
  const arma::uword slack_, slack_elsewhere_;
  arma::uword asked_;  // the position the rule is asked at next
  arma::uword min_done_ = 0;
  bool ended_ = false;  // stopped, or a fold failed
  CV_Early_Stop& stop_;
  const arma::mat& errors_;
  std::mutex mutex_;
};

}  // namespace

namespace {

bool All_Finite_And_Non_Negative(const arma::vec& values) {
  for (const double value : values)
    if (!(value >= 0) || !std::isfinite(value)) return false;
  return true;
}

// The facts the folds of a dense x are planned from (finite_x: x is finite).
Folds_Facts Dense_Folds_Facts(const arma::mat& x, const bool finite_x, const arma::vec& y,
                              const std::vector<arma::uvec>& folds,
                              const arma::vec& lambdas_grid, const double lambda_fixed,
                              const Solver_Settings& settings) {
  const arma::uword n = x.n_rows;
  Folds_Facts facts;
  facts.rows = n;
  facts.columns = x.n_cols;
  facts.folds = folds.size();
  for (const arma::uvec& fold : folds)
    if (fold.n_elem < n) facts.largest_training = std::max(facts.largest_training, n - fold.n_elem);
  facts.sizes_agree = y.n_elem == n;
  // (The options were checked on entry: finite, weights and factors >= 0.)
  bool shareable = facts.sizes_agree && finite_x && y.is_finite() && settings.alpha >= 0 &&
                   settings.alpha <= 1 && All_Finite_And_Non_Negative(lambdas_grid) &&
                   All_Finite_And_Non_Negative(arma::vec{lambda_fixed});
  // A partition of the rows, every fold with rows on both sides.
  std::vector<unsigned char> seen(n, 0);
  for (const arma::uvec& fold : folds) {
    if (!shareable) break;
    if (fold.n_elem == 0 || fold.n_elem >= n) shareable = false;
    for (const arma::uword i : fold) {
      if (!shareable) break;
      if (i >= n || seen[i]) shareable = false;
      else seen[i] = 1;
    }
  }
  for (const unsigned char s : seen)
    if (!s) shareable = false;
  facts.shareable = shareable;
  return facts;
}

}  // namespace

void Run_Folds(const arma::uword K, const bool apart, const Solver_Settings& settings,
               const std::function<void(arma::uword)>& fit_fold,
               const std::function<void()>& beside, const std::vector<Trace>& traces) {
  const unsigned threads = apart ? settings.num_threads : 1;
  if (!beside) {
    Run_Tasks(K, threads, settings.control, fit_fold);
  } else {
    // The task beside the folds goes first: it is the longest, and started
    // last it would leave the other threads idle at the end.
    Run_Tasks(K + 1, threads, settings.control,
              [&](const arma::uword task) { task == 0 ? beside() : fit_fold(task - 1); });
  }
  if (settings.trace != nullptr) {
    for (const Trace& trace : traces) settings.trace->Add(trace);
    ++settings.trace->cv_calls;
  }
}

arma::uvec Set_Diff(const arma::uvec& full_idx, const arma::uvec& drop_idx) {
  arma::uvec marks(full_idx.n_elem, arma::fill::zeros);
  for (arma::uword k = 0; k < drop_idx.n_elem; ++k) marks(drop_idx(k)) = drop_idx(k);
  marks = full_idx - marks;  // zero exactly at the dropped values (and at 0)
  if (drop_idx(0) != 0) marks(0) = 1;
  return arma::find(marks);
}

std::vector<arma::uvec> Contiguous_Folds(const arma::uword& n, const arma::uword& num_folds) {
  const arma::uvec fold_bounds = arma::linspace<arma::uvec>(0, n, num_folds + 1);
  std::vector<arma::uvec> folds(num_folds);
  for (arma::uword k = 0; k < num_folds; ++k)
    folds[k] = Index_Range(fold_bounds(k), fold_bounds(k + 1));
  return folds;
}

void Set_Up_Fold(const arma::mat& x, const arma::uvec& test_idx, const arma::uvec& all_idx,
                 const Solver_Settings& settings, Fold_Setup& fold) {
  const Data_Options& options = settings.data;
  fold.train_idx = Set_Diff(all_idx, test_idx);
  fold.options = options;
  if (options.weights != nullptr) {
    fold.train_weights = options.weights->elem(fold.train_idx);
    fold.options.weights = &fold.train_weights;
  }
  fold.columns = Index_Range(0, x.n_cols);
  if (!settings.drop_constant_columns) return;
  const arma::uvec varying = Varying_Columns(x, fold.train_idx, fold.options.weights);
  if (varying.n_elem == x.n_cols) return;
  fold.columns = varying;
  if (options.penalty_factors != nullptr) {
    fold.factors = options.penalty_factors->elem(varying);
    fold.options.penalty_factors = &fold.factors;
  }
  if (options.column_exponents != nullptr) {
    fold.exponents = options.column_exponents->elem(varying);
    fold.options.column_exponents = &fold.exponents;
  }
}

namespace {

// Adds the folds' traces to the settings' trace and counts the call: a
// fold's trace after the first `kept` points it fitted where it fitted more
// and traced each point (`points_traced`, one per fold, or empty).
void Add_Traces_Kept(const Solver_Settings& settings, std::vector<Trace>& traces,
                     const std::vector<std::vector<Trace>>& points_traced,
                     const arma::uword kept) {
  if (settings.trace == nullptr) return;
  for (std::size_t k = 0; k < traces.size(); ++k) {
    if (kept > 0 && !points_traced.empty() && points_traced[k].size() > kept)
      traces[k] = points_traced[k][kept - 1];
    settings.trace->Add(traces[k]);
  }
  ++settings.trace->cv_calls;
}

// Runs fit_fold(0 .. K - 1) in lockstep, every fold on its own thread, and
// `beside` (may be empty) on one more, outside the lockstep.
void Run_In_Lockstep(const arma::uword K, const Solver_Settings& settings, Lockstep& lockstep,
                     const std::function<void(arma::uword)>& fit_fold,
                     const std::function<void()>& beside) {
  const arma::uword first_fold = beside ? 1 : 0;
  Run_Tasks(K + first_fold, settings.num_threads, settings.control, [&](const arma::uword task) {
    if (task < first_fold) {
      beside();
      return;
    }
    const arma::uword k = task - first_fold;
    if (!lockstep.Enter(k)) return;
    try {
      fit_fold(k);
    } catch (...) {
      lockstep.Leave(k, true);
      throw;
    }
    lockstep.Leave(k, false);
  }, true);
}

// What the folds of one cross-validation share, as the fold plan asks.
struct Shared_Folds {
  Fold_Plan plan;
  const arma::vec* weights = nullptr;           // of every row (may be null)
  std::shared_ptr<const Shared_Products> sums;  // Products
  Shared_Fold_Rows rows;                        // Shared_Rows
};

// The standardised data of fold k in the representation the plan gives
// it, or its standardised copy where that cannot serve it; `form` is the
// representation made.
Grid_Data Fold_Data(const arma::mat& x, const arma::vec& y, const std::vector<arma::uvec>& folds,
                    const arma::uword k, const Fold_Setup& fold, const Shared_Folds& shared,
                    Representation& form) {
  Grid_Data data;
  form = shared.plan.For_Fold(fold.columns.n_elem, fold.train_idx.n_elem);
  if (form == Representation::Products &&
      Fold_From_Products(x, y, shared.weights, *shared.sums, folds[k], fold.columns,
                         fold.options, data))
    return data;
  if (form == Representation::Shared_Rows &&
      Fold_From_Shared_Rows(shared.rows, y, k, fold.columns, fold.options, data))
    return data;
  // The fold's standardised copy is made in place: one copy of its rows.
  form = Representation::Dense;
  const bool all_columns = fold.columns.n_elem == x.n_cols;
  return Standardise_Grid_Data(all_columns ? arma::mat(x.rows(fold.train_idx))
                                           : arma::mat(x.submat(fold.train_idx, fold.columns)),
                               y.elem(fold.train_idx), fold.options);
}

// The errors of fold k when every column is constant on its training rows
// (and so dropped): its models are empty at every grid point and predict
// the training mean of y (weighted; 0 without intercept), as the grid fit
// of the fold's data would. The points are visited in the grid fit's
// order, with the lockstep's early stop.
void Fit_Fold_Without_Columns(const arma::vec& y, const arma::uvec& test_idx,
                              const Fold_Setup& fold, const double scale,
                              const arma::vec* error_weights, const Solver_Settings& settings,
                              Lockstep* lockstep, const arma::uword k, const arma::uword L,
                              double* errors) {
  const Grid_Data data = Standardise_Grid_Data(arma::mat(fold.train_idx.n_elem, 0),
                                               y.elem(fold.train_idx), fold.options);
  const arma::vec y_test = y.elem(test_idx);
  const arma::vec average(y_test.n_elem, arma::fill::value(data.y_mean));
  arma::vec test_weights;
  if (error_weights != nullptr) test_weights = error_weights->elem(test_idx);
  for (arma::uword step = 0; step < L; ++step) {
    const arma::uword j = Grid_Index(settings.order, step, L);
    errors[j] = Held_Out_Error(y_test, average.memptr(), scale,
                               error_weights != nullptr ? test_weights.memptr() : nullptr,
                               settings.data);
    if (settings.control != nullptr) ++settings.control->points_done;
    if (lockstep != nullptr && lockstep->Arrive(k)) break;
  }
}

}  // namespace

arma::mat CV_Fold_Errors(const arma::mat& x, const arma::vec& y,
                         const std::vector<arma::uvec>& folds, const Penalty_Path& along,
                         const arma::vec& lambdas_grid, const double& lambda_fixed,
                         const Solver_Settings& settings, const std::function<void()>& beside,
                         CV_Early_Stop* early_stop,
                         std::shared_ptr<const Shared_Products>* shared) {
  const arma::uword n = x.n_rows;
  const arma::uword L = lambdas_grid.n_elem;
  const arma::uword K = folds.size();
  const double scale = std::sqrt(static_cast<double>(n));
  const arma::uvec all_idx = Index_Range(0, n);
  arma::mat cv_errors(L, K, arma::fill::zeros);

  Check_Data_Options(settings.data, n, x.n_cols);
  const bool separable = Folds_Can_Run_Apart(x, y, folds, settings);
  const bool apart = separable && settings.num_threads > 1;
  std::vector<Trace> traces(K);
  const Data_Options& options = settings.data;
  // The weights of the held-out rows as those of the whole data, summing to n.
  arma::vec error_weights;
  if (options.weights != nullptr)
    error_weights = *options.weights * (static_cast<double>(n) / arma::accu(*options.weights));

  std::unique_ptr<Lockstep> lockstep;
  // (Not when a fold could fail, where the first failure in fold order
  // must be the one raised, nor for more folds than threads to wait on.)
  const bool smallest_first = settings.order == Grid_Order::Smallest_First;
  if (early_stop != nullptr) {
    early_stop->stopped = false;
    early_stop->halted.store(false);
  }
  if (early_stop != nullptr && early_stop->rule && L > 0 && separable &&
      K <= max_lockstep_folds) {
    // (The task beside the folds runs on a thread of its own, beside the
    // slots: with no more threads than folds it shares the cores with them,
    // which cost them less than a slot taken from them did: ten folds of 50 x
    // 5000 blocks on 7 threads, 0.241 s against 0.247 s.)
    lockstep = std::make_unique<Lockstep>(K, settings.num_threads, *early_stop, cv_errors,
                                          settings.order, L);
  }

  // A fold's trace after each point, when the folds may run past a stop.
  const bool bounded = early_stop != nullptr && early_stop->bounded && !smallest_first;
  std::vector<std::vector<Trace>> points_traced(
      settings.trace != nullptr && ((lockstep && early_stop->slack > 1) || bounded) ? K : 0);

  // The held-out predictions read x where it is and sum only the variables
  // in use (the values of the matrix product: its terms of a zero
  // coefficient add zeros), except on data that are not finite, where such
  // a term is NaN and the product of a copy of the rows gives it.
  const bool finite_x = x.is_finite();
  const bool predict_in_place = finite_x;
  Shared_Folds shared_folds;
  shared_folds.plan = Plan_Folds(
      Dense_Folds_Facts(x, finite_x, y, folds, lambdas_grid, lambda_fixed, settings), settings);
  shared_folds.weights = options.weights;

  // Folds from products read the shared sums and the rows of x where they
  // are; folds on shared rows one copy of x for all; the others copy their
  // rows.
  if (shared_folds.plan.folds == Representation::Products) {
    if (shared != nullptr) shared_folds.sums = *shared;
    if (shared_folds.sums == nullptr) {
      shared_folds.sums = std::make_shared<const Shared_Products>(
          Share_Products(x, y, options.weights, settings.num_threads, settings.control));
      if (shared != nullptr) *shared = shared_folds.sums;
    }
  }
  if (shared_folds.plan.folds == Representation::Shared_Rows)
    shared_folds.rows = Share_Fold_Rows(x, folds, options);

  const auto fit_fold = [&](const arma::uword k) {
    const arma::uvec& test_idx = folds[k];
    Fold_Setup fold;
    Set_Up_Fold(x, test_idx, all_idx, settings, fold);
    const arma::uvec& columns = fold.columns;
    double* errors = cv_errors.memptr() + k * L;  // (memptr: empty when the grid is)
    if (columns.n_elem == 0) {
      Fit_Fold_Without_Columns(y, test_idx, fold, scale,
                               options.weights != nullptr ? &error_weights : nullptr, settings,
                               lockstep.get(), k, lambdas_grid.n_elem, errors);
      return;
    }
    Representation form;
    const Grid_Data data = Fold_Data(x, y, folds, k, fold, shared_folds, form);
    const bool all_columns = columns.n_elem == x.n_cols;
    arma::mat x_test;
    if (!predict_in_place)
      x_test = all_columns ? arma::mat(x.rows(test_idx)) : arma::mat(x.submat(test_idx, columns));
    const arma::vec y_test = y.elem(test_idx);
    arma::vec test_weights;
    if (options.weights != nullptr) test_weights = error_weights.elem(test_idx);

    Solver_Settings fold_settings = settings;
    fold_settings.data = fold.options;
    fold_settings.trace = settings.trace != nullptr ? &traces[k] : nullptr;
    if (fold_settings.trace != nullptr) {
      if (form == Representation::Products) ++fold_settings.trace->product_folds;
      if (form == Representation::Shared_Rows) ++fold_settings.trace->shared_row_folds;
    }
    arma::mat predictions;
    // Only the held-out predictions of each grid point are kept.
    Fit_Grid_Points(data, along, lambdas_grid, lambda_fixed, fold_settings,
                    [&](const Grid_Point& point) {
                      if (predict_in_place)
                        Predict_Rows(x, test_idx, columns, data.mu_x, data.y_mean, point.betas,
                                     predictions);
                      else
                        Predict_Slice(x_test, data.mu_x, data.y_mean, point.betas, predictions);
                      // Without models (G = 0) the average has no column to
                      // read: raise the size error y_test - average would.
                      if (predictions.n_cols == 0)
                        (void)arma::accu(y_test - arma::mat(y_test.n_elem, 0));
                      const arma::vec average = arma::mean(predictions, 1);
                      errors[point.index] = Held_Out_Error(
                          y_test, average.memptr(), scale,
                          options.weights != nullptr ? test_weights.memptr() : nullptr, options);
                      if (!points_traced.empty()) points_traced[k].push_back(traces[k]);
                      if (lockstep && lockstep->Arrive(k)) *point.stop = true;
                      if (bounded && point.index <= early_stop->lowest.load()) *point.stop = true;
                    });
  };
  if (!lockstep && !bounded) {
    Run_Folds(K, apart, settings, fit_fold, beside, traces);
    return cv_errors;
  }
  if (lockstep) {
    Run_In_Lockstep(K, settings, *lockstep, fit_fold, beside);
  } else {
    Solver_Settings untraced = settings;
    untraced.trace = nullptr;
    Run_Folds(K, apart, untraced, fit_fold, beside, traces);
  }
  // The points kept, [first, end): down to the bound, and those fitted
  // before the stop. The traces are added once both are known: the work of
  // the points kept (a fold ahead of the stop, or below the bound before it
  // was set, fitted points past them for nothing, as many as the threads'
  // timing let it).
  arma::uword first = bounded ? std::min(early_stop->lowest.load(), L) : 0, end = L;
  if (lockstep && early_stop->stopped) {
    const arma::uword at = early_stop->stopped_at;
    if (smallest_first) end = std::min(end, at + 1);
    else first = std::max(first, at);
  }
  if (first > 0) cv_errors.rows(0, first - 1).fill(arma::datum::nan);
  if (end < L) cv_errors.rows(end, L - 1).fill(arma::datum::nan);
  if (bounded) {
    const arma::uword upto = std::min(early_stop->first_asked + 1, end - first);
    early_stop->traced_to_first_asked = Trace{};
    for (arma::uword k = 0; k < K && !points_traced.empty() && upto > 0; ++k)
      early_stop->traced_to_first_asked.Add(
          points_traced[k].size() >= upto ? points_traced[k][upto - 1] : traces[k]);
  }
  Add_Traces_Kept(settings, traces, points_traced, end > first ? end - first : 0);
  return cv_errors;
}

arma::vec CV_Quorvex(const arma::mat& x, const arma::vec& y,
                     const arma::uword& which_lambda, const arma::vec& lambdas_grid,
                     const double& lambda_fixed, const double& alpha,
                     const arma::uword& num_models, const arma::uword& num_folds,
                     const double& tolerance, const arma::uword& max_iter) {
  // A fold without rows has nothing to predict and nothing to fit on its own.
  if (num_folds > x.n_rows)
    throw std::invalid_argument("num_folds must not exceed the number of rows of x");
  const Solver_Settings settings = Routine_Settings(alpha, num_models, tolerance, max_iter);
  const arma::mat cv_errors = CV_Fold_Errors(
      x, y, Contiguous_Folds(x.n_rows, num_folds),
      which_lambda == 1 ? Penalty_Path::Sparsity : Penalty_Path::Diversity, lambdas_grid,
      lambda_fixed, settings);
  return arma::sum(cv_errors, 1);
}
